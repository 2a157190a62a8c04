# tamrix-pack create at scale: runs the built program on files it generates.
tamrix_bench(pack lzrw3)
add_dependencies(bench_pack tamrix-pack)
target_compile_definitions(bench_pack PRIVATE TAMRIX_RUN_DIR="${TAMRIX_RUN_DIR}")
