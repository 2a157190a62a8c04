# The Windows tree (cmake/mingw-w64-x86_64.cmake, scripts/build-windows): the
# libraries that build there and their unit tests, run through Wine.

# The C library's printf as on Linux (%zu, %lld): MinGW's own stdio,
# not the system's older one.
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1)
# GCC checks format(printf) against the system's printf there; the formats
# are checked by the Linux trees.
add_compile_options(-Wno-format)
# ctest runs each test program under Wine in a prefix of its own.
set(CMAKE_CROSSCOMPILING_EMULATOR ${PROJECT_SOURCE_DIR}/scripts/wine-run)

foreach(dir lzrw3 resfs pagetext render pagelint)
  add_subdirectory(${dir})
endforeach()

# The package's name carries the version (scripts/build-windows).
file(WRITE ${CMAKE_BINARY_DIR}/tamrix-version "${TAMRIX_VERSION}\n")

# The tools an organiser on Windows needs: checking the text, packing it.
add_subdirectory(tools/lint)
target_compile_options(tamrix-lint PRIVATE -include ${CMAKE_CURRENT_LIST_DIR}/windows/posix_bridge.h)
add_subdirectory(tools/pack)
target_compile_options(tamrix-pack PRIVATE -include ${CMAKE_CURRENT_LIST_DIR}/windows/posix_bridge.h)

# GoogleTest from Debian's source, built for the target. Its own code is not
# held to our warning flags.
get_directory_property(tamrix_options COMPILE_OPTIONS)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "")
set(gtest_disable_pthreads ON CACHE BOOL "" FORCE)
set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
set(BUILD_GMOCK OFF CACHE BOOL "" FORCE)
add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
set_directory_properties(PROPERTIES COMPILE_OPTIONS "${tamrix_options}")

enable_testing()
# tamrix_windows_test(NAME LIBS...): tests/NAME.cpp linked to LIBS, run by
# ctest through the emulator (scripts/wine-run).
function(tamrix_windows_test name)
  tamrix_require_targets(${name} ${ARGN})
  add_executable(${name} tests/${name}.cpp)
  target_link_libraries(${name} PRIVATE ${ARGN} gtest gtest_main)
  add_test(NAME ${name} COMMAND ${name})
  set_tests_properties(${name} PROPERTIES
    WORKING_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}
    ENVIRONMENT "TAMRIX_SOURCE_DIR=${PROJECT_SOURCE_DIR};TAMRIX_RUN_DIR=${TAMRIX_RUN_DIR}"
    TIMEOUT 300)
endfunction()

tamrix_windows_test(lzrw3_test lzrw3)
tamrix_windows_test(resfs_test resfs)
tamrix_windows_test(pagetext_test pagetext)
tamrix_windows_test(render_test render pagelint)

# The program: display/ and app/ compiled against the system's own headers
# (platform/system.h), the audio library layer over libopenmpt (built by
# scripts/windows-deps) with its output through WinMM, the icon drawn by the
# Linux tree (packaging/, tamrix-ico).
set(TAMRIX_OPENMPT_PREFIX "" CACHE PATH "libopenmpt for Windows (scripts/windows-deps prints it)")
set(TAMRIX_LINUX_TREE "" CACHE PATH "the Linux Release tree (scripts/build-windows names it)")
if(TAMRIX_OPENMPT_PREFIX AND TAMRIX_LINUX_TREE)
  enable_language(RC)
  set(TAMRIX_ICON_FILE ${TAMRIX_LINUX_TREE}/packaging/tamrix.ico)
  add_library(openmpt STATIC IMPORTED)
  set_target_properties(openmpt PROPERTIES
    IMPORTED_LOCATION ${TAMRIX_OPENMPT_PREFIX}/lib/libopenmpt.a
    INTERFACE_INCLUDE_DIRECTORIES ${TAMRIX_OPENMPT_PREFIX}/include
    INTERFACE_LINK_LIBRARIES "ole32;rpcrt4")
  add_library(platform STATIC platform/bass.cpp platform/player_openmpt.cpp platform/modulefile.cpp
    platform/windows/musicout.cpp)
  target_include_directories(platform PUBLIC ${PROJECT_SOURCE_DIR})
  target_link_libraries(platform PUBLIC openmpt winmm)
  target_compile_options(platform PRIVATE -include ${CMAKE_CURRENT_LIST_DIR}/windows/posix_bridge.h)
  add_subdirectory(display)
  add_subdirectory(app)
  set_source_files_properties(${PROJECT_SOURCE_DIR}/app/datadir.cpp TARGET_DIRECTORY app PROPERTIES
    COMPILE_OPTIONS "-include;${CMAKE_CURRENT_LIST_DIR}/windows/posix_bridge.h")
endif()

# Tests that run the Windows programs from Linux (the screen under Wine, the
# archives tamrix-pack writes there), built in the Linux Release tree.
if(TARGET tamrix)
  add_test(NAME wine_pack_test COMMAND bash ${PROJECT_SOURCE_DIR}/tests/wine_pack_test.sh)
  set_tests_properties(wine_pack_test PROPERTIES
    ENVIRONMENT "TAMRIX_SOURCE_DIR=${PROJECT_SOURCE_DIR};TAMRIX_RUN_DIR=${TAMRIX_LINUX_TREE}/run;TAMRIX_WINDOWS_RUN=${TAMRIX_RUN_DIR}"
    TIMEOUT 300)
  add_test(NAME wine_test COMMAND ${TAMRIX_LINUX_TREE}/tests/wine_test)
  set_tests_properties(wine_test PROPERTIES
    ENVIRONMENT "TAMRIX_SOURCE_DIR=${PROJECT_SOURCE_DIR};TAMRIX_RUN_DIR=${TAMRIX_LINUX_TREE}/run;TAMRIX_WINDOWS_RUN=${TAMRIX_RUN_DIR}"
    TIMEOUT 900)
endif()
