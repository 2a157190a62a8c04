// Presentation: every frame is converted into the locked back surface in the
// display's own layout, then blitted into the window (windowed) or flipped
// (full screen).
#include <string.h>

#include "display/display.h"

// The loops below are straight shift-and-mask work with no branch per pixel,
// so the compiler can vectorise them.

void ConvertTo15(uint16_t* dest, const uint32_t* src, int count) {
    for (int i = 0; i < count; i++) {
        uint32_t p = src[i];
        dest[i] = (uint16_t)(((p >> 3) & 0x001F) + ((p >> 6) & 0x03E0) + ((p >> 9) & 0x7C00));
    }
}

// Green keeps five bits here, like the 15-bit layout: the lowest bit of the
// six-bit green field stays 0.
void ConvertTo16(uint16_t* dest, const uint32_t* src, int count) {
    for (int i = 0; i < count; i++) {
        uint32_t p = src[i];
        dest[i] = (uint16_t)(((p >> 3) & 0x001F) + ((p >> 5) & 0x07C0) + ((p >> 8) & 0xF800));
    }
}

// Four pixels become three whole 32-bit words (B G R B | G R B G | R B G R);
// a remainder of one to three pixels is left alone.
void ConvertTo24(uint32_t* dest, const uint32_t* src, int count) {
    int groups = count > 0 ? count / 4 : 0;
    for (int g = 0; g < groups; g++) {
        uint32_t p0 = src[0], p1 = src[1], p2 = src[2], p3 = src[3];
        dest[0] = (p0 & 0x00FFFFFF) + ((p1 & 0xFF) << 24);
        dest[1] = ((p1 >> 8) & 0xFFFF) + ((p2 & 0xFFFF) << 16);
        dest[2] = ((p2 >> 16) & 0xFF) + ((p3 & 0x00FFFFFF) << 8);
        src += 4;
        dest += 3;
    }
}

void ConvertTo32(uint32_t* dest, const uint32_t* src, int count) {
    if (count > 0) memcpy(dest, src, (size_t)count * 4);
}

void ConvertPixels(uint8_t* dest, const uint32_t* src, int count, int bits) {
    switch (bits) {
    case 15:
        ConvertTo15((uint16_t*)dest, src, count);
        break;
    case 16:
        ConvertTo16((uint16_t*)dest, src, count);
        break;
    case 24:
        ConvertTo24((uint32_t*)dest, src, count);
        break;
    case 32:
        ConvertTo32((uint32_t*)dest, src, count);
        break;
    default:
        break;
    }
}

int LockBackSurface(DDSURFACEDESC* desc) {
    if (DisplayState.BackSurface->Lock(nullptr, desc, DDLOCK_WAIT, nullptr) != DD_OK) {
        DisplayState.LockedBits = nullptr;
        return 0;
    }
    DisplayState.LockedBits = (uint8_t*)desc->lpSurface;
    return 1;
}

int UnlockBackSurface(void) {
    if (DisplayState.BackSurface->Unlock(DisplayState.LockedBits) != DD_OK) return 0;
    DisplayState.LockedBits = nullptr;
    return 1;
}

static int BytesPerPixel(int bits) {
    switch (bits) {
    case 15:
    case 16:
        return 2;
    case 24:
        return 3;
    default:
        return 4;
    }
}

void DisplayPresent(const uint32_t* pixels, int count) {
    int rowSize = DisplayState.Width * BytesPerPixel(DisplayState.BitsPerPixel);
    if (!DisplayState.Active) return;
    // Once WM_DESTROY has given the objects back there is nothing to show on.
    if (!DisplayState.PrimarySurface || !DisplayState.BackSurface || !pixels) return;

    DDSURFACEDESC desc;
    memset(&desc, 0, sizeof desc);
    desc.dwSize = DDSURFACEDESC_PUBLISHED_SIZE;
    if (LockBackSurface(&desc)) {
        // The surface holds Width x Height pixels; a count beyond that (or a
        // short one) must not take the conversion outside either buffer.
        int total = DisplayState.Width * DisplayState.Height;
        int n = count < 0 ? 0 : count > total ? total : count;
        if (desc.lPitch == rowSize) {
            ConvertPixels(DisplayState.LockedBits, pixels, n, DisplayState.BitsPerPixel);
        } else {
            int rows = DisplayState.Width > 0 ? n / DisplayState.Width : 0;
            for (int y = 0; y < rows; y++)
                ConvertPixels(DisplayState.LockedBits + (size_t)y * desc.lPitch, pixels + (size_t)y * DisplayState.Width,
                              DisplayState.Width, DisplayState.BitsPerPixel);
        }
        UnlockBackSurface();
        DisplayState.LastFrame = pixels;
    }

    if (DisplayState.Windowed) {
        RECT& client = DisplayState.ClientRect;
        if (client.right - client.left > 0 && client.bottom - client.top > 0) {
            RECT source;
            SetRect(&source, 0, 0, DisplayState.Width, DisplayState.Height);
            DisplayState.PrimarySurface->Blt(&client, DisplayState.BackSurface, &source, DDBLT_WAIT, nullptr);
        }
        return;
    }

    for (;;) {
        HRESULT r = DisplayState.PrimarySurface->Flip(nullptr, 0);
        if (r == DDERR_SURFACELOST) {
            // The next frame draws into the restored chain.
            DisplayState.PrimarySurface->Restore();
            return;
        }
        if (r != DDERR_WASSTILLDRAWING) return;
    }
}
