# tamrix-assetgen logo-from-png, run as built, its output read back by the
# program's picture loader.
find_package(PNG REQUIRED)
add_executable(logopng_test ${CMAKE_CURRENT_LIST_DIR}/logopng_test.cpp)
target_link_libraries(logopng_test PRIVATE render resfs PNG::PNG GTest::gtest GTest::gtest_main Threads::Threads)
add_dependencies(logopng_test tamrix-assetgen)
add_test(NAME logopng_test COMMAND logopng_test)
set_tests_properties(logopng_test PROPERTIES
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  ENVIRONMENT "TAMRIX_SOURCE_DIR=${PROJECT_SOURCE_DIR};TAMRIX_RUN_DIR=${TAMRIX_RUN_DIR}")
