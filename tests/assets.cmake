# The shipped data: pictures, page text, module and archive as built into the
# run folder, checked with the program's own loaders and outside readers.
find_package(PkgConfig REQUIRED)
pkg_check_modules(ASSETS_OPENMPT REQUIRED IMPORTED_TARGET libopenmpt)
add_executable(assets_test ${CMAKE_CURRENT_LIST_DIR}/assets_test.cpp)
target_link_libraries(assets_test PRIVATE render pagetext PkgConfig::ASSETS_OPENMPT
                      GTest::gtest GTest::gtest_main Threads::Threads)
add_dependencies(assets_test assets)
add_test(NAME assets_test COMMAND assets_test)
set_tests_properties(assets_test PROPERTIES
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  ENVIRONMENT "TAMRIX_SOURCE_DIR=${PROJECT_SOURCE_DIR};TAMRIX_RUN_DIR=${TAMRIX_RUN_DIR}"
  TIMEOUT 300)
# The page text must pass the checker the authors use.
add_test(NAME assets_page_lint COMMAND tamrix-lint ${TAMRIX_RUN_DIR}/tamrix.txt)
set_tests_properties(assets_page_lint PROPERTIES FAIL_REGULAR_EXPRESSION ".")
