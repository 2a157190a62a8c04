# The display engine on a real X server (its own Xvfb and openbox), through
# the SDL host: xdisplay_probe runs the engine, xdisplay_test drives it.
add_executable(xdisplay_probe ${CMAKE_CURRENT_LIST_DIR}/xdisplay_probe.cpp)
# The probe has its own main: keep gtest_main out of it.
set_property(TARGET xdisplay_probe PROPERTY LINK_LIBRARIES "")
target_link_libraries(xdisplay_probe PRIVATE app platform_sdl)
add_executable(xdisplay_test ${CMAKE_CURRENT_LIST_DIR}/xdisplay_test.cpp)
target_link_libraries(xdisplay_test PRIVATE GTest::gtest Threads::Threads)
add_dependencies(xdisplay_test xdisplay_probe)
add_test(NAME xdisplay_test COMMAND xdisplay_test)
set_tests_properties(xdisplay_test PROPERTIES
  ENVIRONMENT "TAMRIX_PROBE=$<TARGET_FILE:xdisplay_probe>;TAMRIX_SOURCE_DIR=${PROJECT_SOURCE_DIR};TAMRIX_RUN_DIR=${TAMRIX_RUN_DIR}"
  TIMEOUT 300 RUN_SERIAL TRUE)
