// The frame the X display test shows, and what each of its pixels must look
// like on the screen at each desktop depth.
#pragma once

#include <stdint.h>

#include <vector>

static const int ProbeWidth = 680;
static const int ProbeHeight = 496;
static const char* const ProbeTitle = "Tamrix Display Probe";

// Every channel runs through distinct values, rows and columns are odd
// patterns, and half the pixels carry junk in the top byte.
inline std::vector<uint32_t> ProbeFrame() {
    std::vector<uint32_t> f((size_t)ProbeWidth * ProbeHeight);
    for (int y = 0; y < ProbeHeight; y++)
        for (int x = 0; x < ProbeWidth; x++) {
            uint32_t r = (uint32_t)(x * 3 + y) & 0xFF;
            uint32_t g = (uint32_t)(y * 5 + (x >> 2)) & 0xFF;
            uint32_t b = (uint32_t)((x * 7) ^ (y * 3)) & 0xFF;
            uint32_t junk = ((x ^ y) & 1) ? 0xFF000000u : 0;
            f[(size_t)y * ProbeWidth + x] = junk | r << 16 | g << 8 | b;
        }
    return f;
}

// Eight vertical bars of plain colours, for a picture that is stretched.
static const uint32_t ProbeBarColours[8] = {0x00FF0000, 0x0000FF00, 0x000000FF, 0x00FFFFFF,
                                            0x00808080, 0x00F0C010, 0x0010C0F0, 0x00000000};

inline std::vector<uint32_t> ProbeBars() {
    std::vector<uint32_t> f((size_t)ProbeWidth * ProbeHeight);
    for (int y = 0; y < ProbeHeight; y++)
        for (int x = 0; x < ProbeWidth; x++) f[(size_t)y * ProbeWidth + x] = ProbeBarColours[x * 8 / ProbeWidth];
    return f;
}

// How a screen pixel of a 24-bit X screen is compared with frame pixel p
// converted to `bits`: at 24 and 32 bits exactly; at 15 and 16 bits on the
// fields of the converted word, because SDL widens those fields to eight bits
// in its own way (the top bits of each widened channel are the field). At 16
// bits the lowest bit of the six green bits must be 0.
inline uint32_t ProbeSeenMask(int bits) { return bits == 15 ? 0x00F8F8F8u : bits == 16 ? 0x00F8FCF8u : 0x00FFFFFFu; }

inline uint32_t ProbeShown(uint32_t p, int bits) {
    // At 16 bits green's sixth field bit (bit 2 of the widened byte) is 0.
    if (bits == 15 || bits == 16) return p & 0x00F8F8F8u;
    return p & 0x00FFFFFFu;
}
