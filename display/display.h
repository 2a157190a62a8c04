// The display engine: the program's one window, the DirectDraw objects that
// bring the software-drawn frame to the screen, the per-frame conversion to
// the display's pixel format, the window procedure and the message pump.
#pragma once

#include <stdint.h>

#include "platform/system.h"

// DirectDrawCreate as LoadDirectDraw finds it in DDRAW.DLL.
typedef HRESULT(WINAPI* DirectDrawCreateFunction)(GUID* driver, LPDIRECTDRAW* directDraw, IUnknown* outer);

// The engine's whole state (DisplayState): one record, owned by whoever
// starts the engine and handed to every call.
struct DisplayEngine {
    HWND Window;
    DirectDrawCreateFunction DirectDrawCreateEntry;
    LPDIRECTDRAW DirectDraw;
    LPDIRECTDRAWSURFACE PrimarySurface;
    // Never released by the engine itself: it goes with DirectDraw (windowed)
    // or with the primary surface's flip chain (full screen).
    LPDIRECTDRAWSURFACE BackSurface;
    // Kept alive by the primary surface it is attached to; our own reference
    // is given back right after attaching.
    LPDIRECTDRAWCLIPPER Clipper;
    uint8_t* LockedBits;
    int Width;
    int Height;
    int BitsPerPixel;
    int Windowed;
    int Active;
    RECT ClientRect; // screen coordinates
    const uint32_t* LastFrame;
    int MouseX;
    int MouseY;
    int MouseButton;
    int ClickX;
    int ClickY;
    int LastKey;
    int PaintSeen;
};

// Puts the engine at its values before any start: nothing made yet.
void DisplayResetState(DisplayEngine* engine);

// Set-up: 1 when the window and every DirectDraw object exist, else 0 after
// the failure message boxes.
int DisplayStart(DisplayEngine* engine, HINSTANCE instance, HICON icon, int showCommand, int width, int height,
                 int fullScreenBits, int windowed, const char* title);
void LoadDirectDraw(DisplayEngine* engine);
int CheckPixelFormat(DisplayEngine* engine, DDPIXELFORMAT format);
// Gives back the DirectDraw objects; a second call does nothing.
void DisplayRelease(DisplayEngine* engine);

// Presentation of a Width x Height frame of 0x00RRGGBB pixels.
void DisplayPresent(DisplayEngine* engine, const uint32_t* pixels, int count);
int LockBackSurface(DisplayEngine* engine, DDSURFACEDESC* desc);
int UnlockBackSurface(DisplayEngine* engine);

// Conversions of `count` consecutive pixels. ConvertTo24 converts whole
// groups of four; a remainder is left unwritten.
void ConvertPixels(uint8_t* dest, const uint32_t* src, int count, int bits);
void ConvertTo15(uint16_t* dest, const uint32_t* src, int count);
void ConvertTo16(uint16_t* dest, const uint32_t* src, int count);
void ConvertTo24(uint32_t* dest, const uint32_t* src, int count);
void ConvertTo32(uint32_t* dest, const uint32_t* src, int count);

// The conversions pick the widest path the processor has. Each path of this
// build, for tests and benchmarks: index 0 is the plain loops, null past the
// last. Call a path's members only when Runs() says the processor has it.
struct ConvertVariant {
    const char* Name;
    int (*Runs)(void);
    void (*To15)(uint16_t* dest, const uint32_t* src, int count);
    void (*To16)(uint16_t* dest, const uint32_t* src, int count);
    void (*To24)(uint32_t* dest, const uint32_t* src, int count);
};
const ConvertVariant* ConvertVariantAt(int index);

// Window procedure of the "DDExEngine" class; it finds its engine in the
// window's user data, which the creation parameters put there.
LRESULT CALLBACK EngineWindowProc(HWND hWnd, UINT message, WPARAM wParam, LPARAM lParam);
// The per-frame pump: dispatches what waits until the first key press, which
// it takes from the queue and returns (its virtual-key code) for the program
// to act on; 0 when no key came, PumpQuit when the quit message came.
constexpr int PumpQuit = -1;
int PumpMessages(DisplayEngine* engine);
