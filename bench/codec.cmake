# Codec throughput against LZ4 and zlib on a corpus built from system files
# and the program's own data (bench/make_corpus.sh).
find_library(TAMRIX_LZ4_LIBRARY lz4 REQUIRED)
find_package(ZLIB REQUIRED)
tamrix_bench(codec lzrw3 ${TAMRIX_LZ4_LIBRARY} ZLIB::ZLIB)
set(TAMRIX_CORPUS ${CMAKE_CURRENT_BINARY_DIR}/corpus)
# Cheap enough to redo on every build, and it picks up data files built since.
add_custom_target(bench_corpus
  COMMAND ${CMAKE_CURRENT_SOURCE_DIR}/make_corpus.sh ${TAMRIX_CORPUS} ${TAMRIX_RUN_DIR}
  VERBATIM)
add_dependencies(bench_codec bench_corpus)
target_compile_definitions(bench_codec PRIVATE TAMRIX_CORPUS_DIR="${TAMRIX_CORPUS}")
