// Presented pixels back to colours: a raw row of any layout the layer shows
// (palettised, 15, 16, 24 or 32 bits, any masks) as one 32-bit word per
// pixel, each channel widened to 8 bits by repeating its bits, so full stays
// full (0x1F -> 0xFF) and zero stays zero. Two word orders: 0x00RRGGBB as the
// program draws (the headless host keeps its frames so) and the bytes R, G, B,
// 255 that a canvas takes (the web host). Palettised rows show the index as
// grey: no palette reaches a host.
#pragma once

#include <stdint.h>

#include "platform/host.h"

enum DecodeOrder {
    DECODE_XRGB = 0, // 0x00RRGGBB
    DECODE_RGBA,     // bytes R, G, B, 0xFF
};

// `width` pixels of `format` from `row` into `out`.
void DecodeRow(const uint8_t* row, uint32_t* out, int width, const HostPixelFormat* format, int order);

// One channel of `value` under `mask`, widened to 8 bits.
uint32_t DecodeChannel(uint32_t value, uint32_t mask);
