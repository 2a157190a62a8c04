# tamrix-preview, run as built on the shipped data.
add_executable(preview_test ${CMAKE_CURRENT_LIST_DIR}/preview_test.cpp)
target_link_libraries(preview_test PRIVATE GTest::gtest GTest::gtest_main Threads::Threads)
add_dependencies(preview_test tamrix-preview assets)
add_test(NAME preview_test COMMAND preview_test)
set_tests_properties(preview_test PROPERTIES
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  ENVIRONMENT "TAMRIX_SOURCE_DIR=${PROJECT_SOURCE_DIR};TAMRIX_RUN_DIR=${TAMRIX_RUN_DIR}")
