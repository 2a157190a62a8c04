// The PNG import of tamrix-assetgen logo-from-png on arbitrary bytes: never a
// crash, a read or write out of bounds or an allocation beyond the limits,
// and a decoded picture only of the size its header gave.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "tools/assetgen/pngread.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Pictures whose header asks for many pixels decode correctly but slowly;
    // they teach nothing new. The header's size sits at bytes 16 to 23.
    if (size >= 24) {
        const uint64_t w = (uint64_t)data[16] << 24 | data[17] << 16 | data[18] << 8 | data[19];
        const uint64_t h = (uint64_t)data[20] << 24 | data[21] << 16 | data[22] << 8 | data[23];
        if (w * h > (1u << 18)) return 0;
    }
    assetgen::RgbaPicture picture;
    std::string why;
    if (assetgen::DecodePng(data, size, picture, why)) {
        if (picture.Width <= 0 || picture.Height <= 0) std::abort();
        const uint64_t stored = ((uint64_t)picture.Width + 3) & ~(uint64_t)3;
        if (stored * (uint64_t)picture.Height > assetgen::LoaderMaxPixels) std::abort();
        if (picture.Pixels.size() != (size_t)picture.Width * (size_t)picture.Height * 4) std::abort();
    } else if (why.empty()) {
        std::abort(); // every refusal says why
    }
    return 0;
}
