// tamrix-assetgen: turns the readable sources under assets/ into the data
// files the program loads.
//   tamrix-assetgen font GLYPHS PALETTE OUT.bmp
//   tamrix-assetgen logo DESIGN OUT.bmp
//   tamrix-assetgen module SCORE OUT.mod
#include <cstdio>
#include <cstring>
#include <exception>

#include "tools/assetgen/common.h"

int main(int argc, char** argv) {
    if (argc >= 2) {
        try {
            if (std::strcmp(argv[1], "font") == 0) return assetgen::RunFont(argc - 2, argv + 2);
            if (std::strcmp(argv[1], "logo") == 0) return assetgen::RunLogo(argc - 2, argv + 2);
            if (std::strcmp(argv[1], "module") == 0) return assetgen::RunModule(argc - 2, argv + 2);
        } catch (const std::exception& e) {
            std::fprintf(stderr, "tamrix-assetgen: %s\n", e.what());
            return 1;
        }
    }
    std::fprintf(stderr, "usage: tamrix-assetgen font GLYPHS PALETTE OUT.bmp\n"
                         "       tamrix-assetgen logo DESIGN OUT.bmp\n"
                         "       tamrix-assetgen module SCORE OUT.mod\n");
    return 2;
}
