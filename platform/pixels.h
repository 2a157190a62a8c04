// The pixel layouts the layer knows by name, written once: the DirectDraw
// display modes, the hosts' desktops and the program's own format check all
// read them from here. Plain data, no platform behind it.
#pragma once

#include <stdint.h>

struct PixelLayout {
    int Depth;    // what a display mode calls it: 8, 15, 16, 24 or 32
    int BitCount; // bits a pixel takes in memory (15 bits live in a 16-bit word)
    uint32_t RMask;
    uint32_t GMask;
    uint32_t BMask; // all three zero: palettised
};

enum PixelLayoutId {
    PIXEL_LAYOUT_8 = 0,
    PIXEL_LAYOUT_555,
    PIXEL_LAYOUT_565,
    PIXEL_LAYOUT_888,
    PIXEL_LAYOUT_8888,
    PIXEL_LAYOUT_COUNT,
};

inline constexpr PixelLayout PixelLayouts[PIXEL_LAYOUT_COUNT] = {
    {.Depth = 8, .BitCount = 8, .RMask = 0, .GMask = 0, .BMask = 0},
    {.Depth = 15, .BitCount = 16, .RMask = 0x7C00, .GMask = 0x03E0, .BMask = 0x001F},
    {.Depth = 16, .BitCount = 16, .RMask = 0xF800, .GMask = 0x07E0, .BMask = 0x001F},
    // 24 bits: blue, green, red in memory order
    {.Depth = 24, .BitCount = 24, .RMask = 0xFF0000, .GMask = 0x00FF00, .BMask = 0x0000FF},
    {.Depth = 32, .BitCount = 32, .RMask = 0xFF0000, .GMask = 0x00FF00, .BMask = 0x0000FF},
};

// The layout of a display depth; null for a depth not listed.
inline const PixelLayout* PixelLayoutOfDepth(int depth) {
    for (const PixelLayout& l : PixelLayouts)
        if (l.Depth == depth) return &l;
    return nullptr;
}

// The layout with these masks (the bit count aside: 15 and 16 both name the
// 16-bit word); null when none has them.
inline const PixelLayout* PixelLayoutOfMasks(uint32_t rmask, uint32_t gmask, uint32_t bmask, int bitCount) {
    for (const PixelLayout& l : PixelLayouts)
        if (l.RMask == rmask && l.GMask == gmask && l.BMask == bmask && (bitCount == 0 || l.BitCount == bitCount))
            return &l;
    return nullptr;
}

// Bytes one pixel of `bitCount` bits takes in a surface row: 1 to 4.
inline int PixelBytes(int bitCount) {
    int b = (bitCount + 7) / 8;
    return b < 1 ? 1 : b > 4 ? 4 : b;
}
