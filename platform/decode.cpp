// The decoder of presented rows: a table for the 16-bit words, byte moves for
// the plain 24- and 32-bit layouts, and in WebAssembly the two usual 16-bit
// layouts and the 32-bit one eight and four pixels a step.
#include "platform/decode.h"

#include <string.h>

#include <vector>

#include "platform/pixels.h"

#ifdef __wasm_simd128__
#include <wasm_simd128.h>
#endif

uint32_t DecodeChannel(uint32_t value, uint32_t mask) {
    if (!mask) return 0;
    int shift = __builtin_ctz(mask);
    int width = __builtin_popcount(mask);
    uint32_t c = (value & mask) >> shift;
    if (width >= 8) return (c >> (width - 8)) & 0xFF;
    uint32_t r = 0;
    int filled = 0;
    while (filled < 8) {
        r = (r << width) | c;
        filled += width;
    }
    return (r >> (filled - 8)) & 0xFF;
}

namespace {

inline uint32_t Word(uint32_t r, uint32_t g, uint32_t b, int order) {
    return order == DECODE_RGBA ? 0xFF000000u | b << 16 | g << 8 | r : r << 16 | g << 8 | b;
}

uint32_t Decode(uint32_t v, const HostPixelFormat* f, int order) {
    return Word(DecodeChannel(v, f->RMask), DecodeChannel(v, f->GMask), DecodeChannel(v, f->BMask), order);
}

// Every 16-bit value of one layout, made once per layout and order.
const uint32_t* WordTable(const HostPixelFormat* f, int order) {
    static std::vector<uint32_t> tables[2];
    static HostPixelFormat made[2];
    std::vector<uint32_t>& table = tables[order];
    HostPixelFormat& m = made[order];
    if (table.empty() || m.RMask != f->RMask || m.GMask != f->GMask || m.BMask != f->BMask) {
        table.resize(65536);
        for (uint32_t v = 0; v < 65536; v++) table[v] = Decode(v, f, order);
        m = *f;
    }
    return table.data();
}

#ifdef __wasm_simd128__
// The two usual 16-bit layouts, 5-5-5 and 5-6-5, eight pixels a step in
// 16-bit lanes: each channel widened as DecodeChannel does (its bits, then
// its top bits again), the low and high byte pairs of the output words made
// as 16-bit lanes and interleaved. Any other layout takes the table.
template <int GreenBits> void WordsSimd(const uint16_t* p, uint32_t* o, int width, int order) {
    const int redShift = 5 + GreenBits;
    const v128_t five = wasm_i16x8_splat(0x1F), green = wasm_i16x8_splat((1 << GreenBits) - 1);
    const v128_t high = wasm_i16x8_splat(order == DECODE_RGBA ? (int16_t)0xFF00 : 0);
    int col = 0;
    for (; col + 8 <= width; col += 8) {
        v128_t v = wasm_v128_load(p + col);
        v128_t r = wasm_v128_and(wasm_u16x8_shr(v, redShift), five);
        v128_t g = wasm_v128_and(wasm_u16x8_shr(v, 5), green);
        v128_t b = wasm_v128_and(v, five);
        r = wasm_v128_or(wasm_i16x8_shl(r, 3), wasm_u16x8_shr(r, 2));
        g = wasm_v128_or(wasm_i16x8_shl(g, 8 - GreenBits), wasm_u16x8_shr(g, 2 * GreenBits - 8));
        b = wasm_v128_or(wasm_i16x8_shl(b, 3), wasm_u16x8_shr(b, 2));
        // RGBA: the low pair is red and green, the high one blue and alpha;
        // 0x00RRGGBB: blue and green, then red and nothing.
        v128_t first = order == DECODE_RGBA ? r : b, third = order == DECODE_RGBA ? b : r;
        v128_t lo = wasm_v128_or(first, wasm_i16x8_shl(g, 8)), hi = wasm_v128_or(third, high);
        wasm_v128_store(o + col, wasm_i16x8_shuffle(lo, hi, 0, 8, 1, 9, 2, 10, 3, 11));
        wasm_v128_store(o + col + 4, wasm_i16x8_shuffle(lo, hi, 4, 12, 5, 13, 6, 14, 7, 15));
    }
    for (; col < width; col++) {
        uint32_t v = p[col];
        uint32_t r = v >> redShift & 0x1F, g = v >> 5 & ((1u << GreenBits) - 1), b = v & 0x1F;
        o[col] = Word(r << 3 | r >> 2, g << (8 - GreenBits) | g >> (2 * GreenBits - 8), b << 3 | b >> 2, order);
    }
}
#endif

void Plain32(const uint8_t* p, uint32_t* o, int width, int order) {
    int col = 0;
#ifdef __wasm_simd128__
    if (order == DECODE_RGBA) {
        // Red and blue swapped and alpha set, four pixels a step.
        const v128_t swap = wasm_i8x16_const(2, 1, 0, 3, 6, 5, 4, 7, 10, 9, 8, 11, 14, 13, 12, 15);
        const v128_t alpha = wasm_i32x4_splat((int32_t)0xFF000000u);
        for (; col + 4 <= width; col += 4)
            wasm_v128_store(o + col, wasm_v128_or(wasm_i8x16_swizzle(wasm_v128_load(p + 4 * col), swap), alpha));
    }
#endif
    for (; col < width; col++) {
        uint32_t v;
        memcpy(&v, p + 4 * col, 4);
        o[col] = Word(v >> 16 & 0xFF, v >> 8 & 0xFF, v & 0xFF, order);
    }
}

} // namespace

void DecodeRow(const uint8_t* p, uint32_t* out, int width, const HostPixelFormat* f, int order) {
    int bpp = PixelBytes(f->BitCount);
    const PixelLayout& rgb = PixelLayouts[PIXEL_LAYOUT_8888];
    int plain = f->RMask == rgb.RMask && f->GMask == rgb.GMask && f->BMask == rgb.BMask;
    int palettised = !f->RMask && !f->GMask && !f->BMask;
#ifdef __wasm_simd128__
    const PixelLayout* known = bpp == 2 ? PixelLayoutOfMasks(f->RMask, f->GMask, f->BMask, 16) : nullptr;
    int greenBits = known ? known->Depth - 10 : 0; // 5-5-5: 15 bits, 5-6-5: 16
    if (greenBits && ((uintptr_t)p & 1) == 0) {
        if (greenBits == 6)
            WordsSimd<6>((const uint16_t*)p, out, width, order);
        else
            WordsSimd<5>((const uint16_t*)p, out, width, order);
        return;
    }
#endif
    if (bpp == 2 && !palettised) {
        const uint32_t* table = WordTable(f, order);
        for (int col = 0; col < width; col++) out[col] = table[p[2 * col] | p[2 * col + 1] << 8];
    } else if (plain && bpp == 4) {
        Plain32(p, out, width, order);
    } else if (plain && bpp == 3) {
        for (int col = 0; col < width; col++, p += 3) out[col] = Word(p[2], p[1], p[0], order);
    } else {
        for (int col = 0; col < width; col++, p += bpp) {
            uint32_t v = 0;
            for (int b = 0; b < bpp; b++) v |= (uint32_t)p[b] << (8 * b);
            if (palettised) {
                uint32_t g = v & 0xFF;
                out[col] = Word(g, g, g, order);
            } else {
                out[col] = Decode(v, f, order);
            }
        }
    }
}
