// tamrix-icon OUTDIR: the program's window icon as the PNGs of a desktop icon
// theme, OUTDIR/NxN/apps/tamrix.png, each size drawn from the same 32 x 32 art
// by taking the nearest pixel, so the blocks stay sharp.
#include <png.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/host.h"

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: tamrix-icon OUTDIR\n");
        return 2;
    }
    const uint32_t* art = TamrixIconPixels();
    const int sizes[] = {16, 24, 32, 48, 64, 128, 256};
    for (int size : sizes) {
        std::vector<uint32_t> pixels((size_t)size * size);
        for (int y = 0; y < size; y++)
            for (int x = 0; x < size; x++) pixels[(size_t)y * size + x] = art[(y * 32 / size) * 32 + x * 32 / size];
        std::string dir = std::string(argv[1]) + "/" + std::to_string(size) + "x" + std::to_string(size);
        mkdir(argv[1], 0777);
        mkdir(dir.c_str(), 0777);
        dir += "/apps";
        mkdir(dir.c_str(), 0777);
        png_image image = {};
        image.version = PNG_IMAGE_VERSION;
        image.width = (png_uint_32)size;
        image.height = (png_uint_32)size;
        image.format = PNG_FORMAT_BGRA; // 0xAARRGGBB words, little-endian
        std::string path = dir + "/tamrix.png";
        if (!png_image_write_to_file(&image, path.c_str(), 0, pixels.data(), 0, nullptr)) {
            std::fprintf(stderr, "tamrix-icon: %s: %s\n", path.c_str(), image.message);
            return 1;
        }
    }
    return 0;
}
