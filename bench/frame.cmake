# Frame, start-up and memory costs of the whole program on the headless host.
tamrix_bench(frame drive)
target_compile_definitions(bench_frame PRIVATE TAMRIX_BENCH_RUN_DIR="${TAMRIX_RUN_DIR}")
