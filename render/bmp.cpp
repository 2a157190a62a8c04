// 8-bit palettised BMP files: "BM", width and height at offsets 18 and 22,
// 256 palette entries (blue, green, red, unused) at 54, then one index byte
// per pixel, bottom row first, each row padded to a multiple of 4 bytes.
#include "render/render.h"

#include <cstdint>
#include <cstdlib>

#include "resfs/resfs.h"

namespace {

int32_t ReadLe32(ResStream* stream) {
    // Bytes a short file does not have count as 0.
    unsigned char b[4] = {0, 0, 0, 0};
    ResRead(b, 4, 1, stream);
    return (int32_t)((uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24);
}

// recolour < 0: plain load.
uint32_t* LoadIndexedBmp(const char* name, int32_t* width, int32_t* height, int32_t recolour) {
    ResStream* stream = ResOpen(name, "rb");
    if (!stream) return nullptr;

    unsigned char signature[2] = {0, 0};
    ResRead(signature, 2, 1, stream);
    if (signature[0] != 'B' || signature[1] != 'M') {
        ResClose(stream);
        return nullptr;
    }

    ResSeek(stream, 18, 0);
    const int32_t w = ReadLe32(stream);
    const int32_t h = ReadLe32(stream);
    *width = w;
    *height = h;
    // Top-down (negative height) and empty images are refused, and so is any
    // size whose byte count does not fit 32 bits, before allocating.
    if (w <= 0 || h <= 0 || (int64_t)w * h * 4 > INT32_MAX) {
        ResClose(stream);
        return nullptr;
    }
    uint32_t* pixels = (uint32_t*)std::malloc((size_t)w * (size_t)h * 4);
    if (!pixels) {
        ResClose(stream);
        return nullptr;
    }

    // Past the end ResGetc gives its end value, whose low byte is used like
    // any other: a truncated file still yields a whole image.
    ResSeek(stream, 54, 0);
    uint32_t palette[256];
    for (int i = 0; i < 256; ++i) {
        const uint32_t blue = (uint32_t)ResGetc(stream) & 0xFF;
        const uint32_t green = (uint32_t)ResGetc(stream) & 0xFF;
        const uint32_t red = (uint32_t)ResGetc(stream) & 0xFF;
        ResGetc(stream);
        palette[i] = red << 16 | green << 8 | blue;
    }
    if (recolour >= 0) palette[1] = palette[recolour];

    const int32_t padding = (4 - (w & 3)) & 3;
    for (int32_t row = h - 1; row >= 0; --row) {
        uint32_t* out = pixels + (int64_t)row * w;
        for (int32_t column = 0; column < w; ++column) out[column] = palette[ResGetc(stream) & 0xFF];
        for (int32_t i = 0; i < padding; ++i) ResGetc(stream);
    }
    ResClose(stream);
    return pixels;
}

} // namespace

uint32_t* LoadBmp(const char* name, int32_t* width, int32_t* height) { return LoadIndexedBmp(name, width, height, -1); }

uint32_t* LoadBmpRecoloured(const char* name, int32_t* width, int32_t* height, int32_t colourIndex) {
    // A colour index outside the palette leaves the ink as it is stored.
    return LoadIndexedBmp(name, width, height, colourIndex >= 0 && colourIndex <= 255 ? colourIndex : -1);
}
