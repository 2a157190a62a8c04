# What the music's load costs the start-up: the layer's load (with its check
# for a module that plays nothing) against libopenmpt's own load.
pkg_check_modules(BENCH_OPENMPT REQUIRED IMPORTED_TARGET libopenmpt)
tamrix_bench(music platform PkgConfig::BENCH_OPENMPT)
target_compile_definitions(bench_music PRIVATE TAMRIX_BENCH_RUN_DIR="${TAMRIX_RUN_DIR}")
