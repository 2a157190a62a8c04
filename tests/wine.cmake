# The Windows program under Wine on its own X server: built here, run by the
# Windows tree's ctest (cmake/windows.cmake), which knows where tamrix.exe is.
find_package(PNG REQUIRED)
add_executable(wine_test ${CMAKE_CURRENT_LIST_DIR}/wine_test.cpp)
target_link_libraries(wine_test PRIVATE PNG::PNG GTest::gtest GTest::gtest_main Threads::Threads)
