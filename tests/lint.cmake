# tamrix-lint run as a user runs it, on page texts written by the test.
add_executable(lint_test lint_test.cpp)
target_link_libraries(lint_test PRIVATE resfs GTest::gtest Threads::Threads)
add_dependencies(lint_test tamrix-lint)
add_test(NAME lint_test COMMAND lint_test)
set_tests_properties(lint_test PROPERTIES
  WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
  ENVIRONMENT "TAMRIX_SOURCE_DIR=${PROJECT_SOURCE_DIR};TAMRIX_RUN_DIR=${TAMRIX_RUN_DIR}")
