// 8-bit palettised BMP files: "BM", width and height at offsets 18 and 22,
// 256 palette entries (blue, green, red, unused) at 54, then one index byte
// per pixel, bottom row first, each row padded to a multiple of 4 bytes.
#include "render/render.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "resfs/resfs.h"

namespace {

int32_t ReadLe32(ResStream* stream) {
    // Bytes a short file does not have count as 0.
    unsigned char b[4] = {0, 0, 0, 0};
    ResRead(b, 4, 1, stream);
    return (int32_t)((uint32_t)b[0] | (uint32_t)b[1] << 8 | (uint32_t)b[2] << 16 | (uint32_t)b[3] << 24);
}

// The program's pictures are a few hundred pixels wide; a header that
// declares more than this (64 MB as 32-bit pixels) is refused before any
// allocation, so a few damaged bytes cannot cost gigabytes and minutes.
constexpr int64_t MaxPixels = 16 * 1024 * 1024;

// An open BMP past its palette, ready for its rows.
struct BmpReader {
    const char* Name;
    ResStream* Stream;
    int32_t Width;
    int32_t Height;
    uint32_t Palette[256];
    unsigned char* Row; // one stored row with its padding
    int64_t Missing;    // bytes a cut-short file no longer had, made up
};

// The next byte, counting those a cut-short file no longer has.
int NextByte(BmpReader* r) {
    // A memory stream is at its end before the read that yields its 0; a
    // disk stream says so by EOF.
    const int atEnd = ResEof(r->Stream);
    const int c = ResGetc(r->Stream);
    if (atEnd || c == EOF) ++r->Missing;
    return c;
}

// Reads the header and the palette. width and height are written as soon as
// the signature matched. 0 (and nothing left open) for an unusable file.
int OpenBmp(const char* name, int32_t* width, int32_t* height, BmpReader* r) {
    r->Name = name;
    r->Missing = 0;
    r->Stream = ResOpen(name, "rb");
    if (!r->Stream) return 0;

    unsigned char signature[2] = {0, 0};
    const size_t got = ResRead(signature, 1, 2, r->Stream);
    if (signature[0] != 'B' || signature[1] != 'M') {
        if (got == 0)
            ResSetProblem("%s: empty, not a BMP picture", name);
        else
            ResSetProblem("%s: not a BMP picture (it does not begin with \"BM\")", name);
        ResClose(r->Stream);
        return 0;
    }

    ResSeek(r->Stream, 18, 0);
    r->Width = ReadLe32(r->Stream);
    r->Height = ReadLe32(r->Stream);
    *width = r->Width;
    *height = r->Height;
    // Top-down (negative height) and empty images are refused, and so is any
    // size past the limit, before allocating.
    if (r->Width <= 0 || r->Height <= 0) {
        ResSetProblem("%s: a width of %d and a height of %d describe no picture this program reads (a bottom-up "
                      "8-bit BMP)",
                      name, (int)r->Width, (int)r->Height);
        ResClose(r->Stream);
        return 0;
    }
    if ((int64_t)r->Width * r->Height > MaxPixels) {
        ResSetProblem("%s: declares %d x %d pixels, more than the %lld (64 MB) a picture may have", name, (int)r->Width,
                      (int)r->Height, (long long)MaxPixels);
        ResClose(r->Stream);
        return 0;
    }
    r->Row = (unsigned char*)std::malloc((size_t)r->Width + 3);
    if (!r->Row) {
        ResSetProblem("%s: no memory for a row of %d pixels", name, (int)r->Width);
        ResClose(r->Stream);
        return 0;
    }

    // Past the end ResGetc gives its end value, whose low byte is used like
    // any other; the user is told how much was made up.
    ResSeek(r->Stream, 54, 0);
    for (int i = 0; i < 256; ++i) {
        const uint32_t blue = (uint32_t)NextByte(r) & 0xFF;
        const uint32_t green = (uint32_t)NextByte(r) & 0xFF;
        const uint32_t red = (uint32_t)NextByte(r) & 0xFF;
        NextByte(r);
        r->Palette[i] = red << 16 | green << 8 | blue;
    }
    return 1;
}

// The next stored row's indices, read in one block. A truncated file still
// yields whole rows: what is missing takes the low byte of the stream's end
// value, as reading it byte by byte would.
const unsigned char* ReadBmpRow(BmpReader* r) {
    const size_t size = (size_t)r->Width + ((4 - (r->Width & 3)) & 3);
    const size_t got = ResRead(r->Row, 1, size, r->Stream);
    if (got < size) {
        std::memset(r->Row + got, ResGetc(r->Stream) & 0xFF, size - got);
        r->Missing += (int64_t)(size - got);
    }
    return r->Row;
}

void CloseBmp(BmpReader* r) {
    std::free(r->Row);
    ResClose(r->Stream);
    if (r->Missing) {
        const int64_t stored = (int64_t)r->Height * (r->Width + ((4 - (r->Width & 3)) & 3));
        ResSetProblem("%s: cut short: %lld of its %lld bytes of palette and pixels are missing; the picture is "
                      "completed with made-up pixels",
                      r->Name, (long long)r->Missing, 1024 + (long long)stored);
    }
}

// recolour < 0: plain load.
uint32_t* LoadIndexedBmp(const char* name, int32_t* width, int32_t* height, int32_t recolour) {
    BmpReader r;
    if (!OpenBmp(name, width, height, &r)) return nullptr;
    uint32_t* pixels = (uint32_t*)std::malloc((size_t)r.Width * (size_t)r.Height * 4);
    if (!pixels) {
        CloseBmp(&r);
        ResSetProblem("%s: no memory for %d x %d pixels", name, (int)r.Width, (int)r.Height);
        return nullptr;
    }
    if (recolour >= 0) r.Palette[1] = r.Palette[recolour];
    for (int32_t row = r.Height - 1; row >= 0; --row) {
        const unsigned char* in = ReadBmpRow(&r);
        uint32_t* out = pixels + (int64_t)row * r.Width;
        for (int32_t column = 0; column < r.Width; ++column) out[column] = r.Palette[in[column]];
    }
    CloseBmp(&r);
    return pixels;
}

} // namespace

uint32_t* LoadBmp(const char* name, int32_t* width, int32_t* height) { return LoadIndexedBmp(name, width, height, -1); }

uint32_t* LoadBmpRecoloured(const char* name, int32_t* width, int32_t* height, int32_t colourIndex) {
    // A colour index outside the palette leaves the ink as it is stored.
    return LoadIndexedBmp(name, width, height, colourIndex >= 0 && colourIndex <= 255 ? colourIndex : -1);
}

IndexedImage* LoadBmpIndexed(const char* name, int32_t* width, int32_t* height) {
    BmpReader r;
    if (!OpenBmp(name, width, height, &r)) return nullptr;
    IndexedImage* image = (IndexedImage*)std::malloc(sizeof(IndexedImage));
    unsigned char* indices = (unsigned char*)std::malloc((size_t)r.Width * (size_t)r.Height);
    if (!image || !indices) {
        std::free(image);
        std::free(indices);
        CloseBmp(&r);
        ResSetProblem("%s: no memory for %d x %d pixels", name, (int)r.Width, (int)r.Height);
        return nullptr;
    }
    image->Width = r.Width;
    image->Height = r.Height;
    image->Indices = indices;
    std::memcpy(image->Palette, r.Palette, sizeof image->Palette);
    for (int32_t row = r.Height - 1; row >= 0; --row)
        std::memcpy(indices + (int64_t)row * r.Width, ReadBmpRow(&r), (size_t)r.Width);
    CloseBmp(&r);
    return image;
}

void FreeIndexedImage(IndexedImage* image) {
    if (!image) return;
    std::free(image->Indices);
    std::free(image);
}
