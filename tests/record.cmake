# tamrix-record: its picture writers on their own, and the tool run on the
# real data (options, errors, the files it writes).
tamrix_test(record_test recordout)
add_test(NAME record_tool COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/record_tool_test.sh)
set_tests_properties(record_tool PROPERTIES
  ENVIRONMENT "TAMRIX_SOURCE_DIR=${PROJECT_SOURCE_DIR};TAMRIX_RUN_DIR=${TAMRIX_RUN_DIR}"
  TIMEOUT 600)
