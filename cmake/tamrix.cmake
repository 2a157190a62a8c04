# Helpers shared by the native tree and the browser tree (web/).

# The version of every program, native and browser, read from the top
# CMakeLists.txt's project(VERSION), so that one line names it.
set(tamrix_top ${CMAKE_CURRENT_LIST_DIR}/../CMakeLists.txt)
file(STRINGS ${tamrix_top} tamrix_project REGEX "^project\\(tamrix VERSION ")
string(REGEX MATCH "[0-9]+\\.[0-9]+\\.[0-9]+" TAMRIX_VERSION "${tamrix_project}")
if(NOT TAMRIX_VERSION)
  message(FATAL_ERROR "no project(tamrix VERSION x.y.z) in ${tamrix_top}")
endif()
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${tamrix_top})
add_compile_definitions(TAMRIX_VERSION="${TAMRIX_VERSION}")

# What both trees compile with: the language and the warnings.
macro(tamrix_settings)
  set(CMAKE_CXX_STANDARD 20)
  set(CMAKE_CXX_STANDARD_REQUIRED ON)
  set(CMAKE_CXX_EXTENSIONS OFF)
  if(NOT CMAKE_BUILD_TYPE)
    set(CMAKE_BUILD_TYPE Release)
  endif()
  add_compile_options(-Wall -Wextra)
endmacro()

# The system's own folders, lowest first: both trees build each of them as a
# library, the same sources in each.
set(TAMRIX_SYSTEM_DIRS lzrw3 resfs pagetext render pagelint display app)

# The platform layer's sources but the hosts' and the audio players' own,
# which each tree names itself: platform/*.cpp without those. (The SDL host
# has a folder of its own, platform/sdl/.)
set(TAMRIX_PLATFORM_OWN host_web.cpp player_openmpt.cpp musicout_host.cpp player_web.cpp)
function(tamrix_platform_sources out)
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_FUNCTION_LIST_DIR}/../platform/*.cpp)
  foreach(file ${TAMRIX_PLATFORM_OWN})
    list(FILTER sources EXCLUDE REGEX "/${file}$")
  endforeach()
  set(${out} ${sources} PARENT_SCOPE)
endfunction()

# tamrix_library(NAME [DEPS...] [EXCLUDE FILE...]): every .cpp of the calling
# folder but the EXCLUDEd ones as the static library NAME, its headers reached
# from the tree's root, linked to DEPS. A folder without sources or a
# dependency that is no target fails the configure instead of leaving
# something out.
function(tamrix_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "EXCLUDE")
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  foreach(file ${arg_EXCLUDE})
    list(REMOVE_ITEM sources ${CMAKE_CURRENT_SOURCE_DIR}/${file})
  endforeach()
  if(NOT sources)
    message(FATAL_ERROR "${name}: no sources in ${CMAKE_CURRENT_SOURCE_DIR}")
  endif()
  add_library(${name} STATIC ${sources})
  target_include_directories(${name} PUBLIC ${PROJECT_SOURCE_DIR})
  tamrix_require_targets(${name} ${arg_UNPARSED_ARGUMENTS})
  target_link_libraries(${name} PUBLIC ${arg_UNPARSED_ARGUMENTS})
endfunction()

# Fails the configure when one of the names is not a target (a library found
# by its path aside): a renamed library must not silently drop what uses it.
function(tamrix_require_targets user)
  foreach(lib ${ARGN})
    if(NOT TARGET ${lib} AND NOT IS_ABSOLUTE "${lib}")
      message(FATAL_ERROR "${user} needs ${lib}, which is not a target")
    endif()
  endforeach()
endfunction()
