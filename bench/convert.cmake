# Pixel conversion per frame against SDL2's SDL_ConvertPixels and memcpy.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CONVERT_SDL2 REQUIRED IMPORTED_TARGET sdl2)
tamrix_bench(convert display PkgConfig::CONVERT_SDL2)
