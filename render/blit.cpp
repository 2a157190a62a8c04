// Opaque copies of 32-bit pixel images. All clipping is decided once per
// call, so each visible row is one plain copy of whole words.
#include "render/render.h"

#include <cstring>

void BlitImage(uint32_t* dst, int32_t dstWidth, int32_t dstHeight, int32_t x, int32_t y, const uint32_t* src,
               int32_t srcWidth, int32_t srcHeight) {
    if (srcWidth < 1 || srcHeight < 1 || dstWidth < 1 || dstHeight < 1) return;
    // Work in 64 bits: positions far outside the destination must not wrap.
    int64_t left = x, top = y;
    int64_t right = left + srcWidth, bottom = top + srcHeight;
    if (right <= 0 || bottom <= 0 || left >= dstWidth || top >= dstHeight) return;

    int64_t srcX = 0, srcY = 0;
    if (left < 0) {
        srcX = -left;
        left = 0;
    }
    if (top < 0) {
        srcY = -top;
        top = 0;
    }
    if (right > dstWidth) right = dstWidth;
    if (bottom > dstHeight) bottom = dstHeight;

    const size_t rowBytes = (size_t)(right - left) * sizeof(uint32_t);
    const uint32_t* s = src + srcY * srcWidth + srcX;
    uint32_t* d = dst + top * dstWidth + left;
    const int64_t rows = bottom - top;
    if (rowBytes == GlyphSize * sizeof(uint32_t)) {
        // Whole glyph rows, the bulk of all drawing: a copy of known size
        // compiles to a few vector moves instead of a library call per row.
        for (int64_t row = 0; row < rows; ++row) {
            std::memcpy(d, s, GlyphSize * sizeof(uint32_t));
            s += srcWidth;
            d += dstWidth;
        }
        return;
    }
    for (int64_t row = 0; row < rows; ++row) {
        std::memcpy(d, s, rowBytes);
        s += srcWidth;
        d += dstWidth;
    }
}

void CopyTile(uint32_t* tiles, int32_t tileWidth, int32_t tileHeight, int32_t slot, const uint32_t* src,
              int32_t srcStride, int32_t srcX, int32_t srcY) {
    if (tileWidth <= 0 || tileHeight <= 0) return;
    const size_t rowBytes = (size_t)tileWidth * sizeof(uint32_t);
    uint32_t* d = tiles + (int64_t)slot * tileHeight * tileWidth;
    const uint32_t* s = src + (int64_t)srcY * srcStride + srcX;
    for (int32_t i = 0; i < tileHeight; ++i) {
        std::memcpy(d, s, rowBytes);
        d += tileWidth;
        s += srcStride;
    }
}
