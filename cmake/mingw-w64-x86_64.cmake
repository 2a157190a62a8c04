# Cross toolchain for the Windows build: Debian's MinGW-w64, the POSIX thread
# model (std::thread and std::mutex work), everything linked statically so the
# programs need no DLL but the system's. scripts/build-windows uses it.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(TAMRIX_MINGW x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${TAMRIX_MINGW}-gcc-posix)
set(CMAKE_CXX_COMPILER ${TAMRIX_MINGW}-g++-posix)
set(CMAKE_RC_COMPILER ${TAMRIX_MINGW}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${TAMRIX_MINGW})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
