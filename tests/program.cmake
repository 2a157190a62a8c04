# The program's exit statuses where it cannot run.
add_test(NAME program_test COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/program_test.sh)
set_tests_properties(program_test PROPERTIES
  ENVIRONMENT "TAMRIX_SOURCE_DIR=${PROJECT_SOURCE_DIR};TAMRIX_RUN_DIR=${TAMRIX_RUN_DIR}")
