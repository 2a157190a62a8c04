# The program in a real window on its own X server.
tamrix_test(xrun_test drive)
target_link_libraries(xrun_test PRIVATE recordout)
add_dependencies(xrun_test tamrix)
set_tests_properties(xrun_test PROPERTIES TIMEOUT 300 RUN_SERIAL TRUE)
