# tamrix-pack is tested by running the built program.
add_executable(pack_test ${CMAKE_CURRENT_LIST_DIR}/pack_test.cpp)
target_link_libraries(pack_test PRIVATE resfs GTest::gtest GTest::gtest_main Threads::Threads)
add_dependencies(pack_test tamrix-pack)
add_test(NAME pack_test COMMAND pack_test)
set_tests_properties(pack_test PROPERTIES
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  ENVIRONMENT "TAMRIX_SOURCE_DIR=${PROJECT_SOURCE_DIR};TAMRIX_RUN_DIR=${TAMRIX_RUN_DIR}")
