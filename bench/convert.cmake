# Pixel conversion per frame against SDL2's SDL_ConvertPixels and memcpy.
find_package(PkgConfig REQUIRED)
pkg_check_modules(CONVERT_SDL2 IMPORTED_TARGET sdl2)
if(TARGET display AND CONVERT_SDL2_FOUND)
  tamrix_bench(convert display PkgConfig::CONVERT_SDL2)
endif()
