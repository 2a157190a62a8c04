// The engine's state, its start (window class, window, DirectDraw objects,
// pixel-format check) and the release of the DirectDraw objects.
#include <string.h>

#include "display/display.h"
#include "platform/pixels.h"

namespace {

// The engine at program start: nothing made yet, no click seen (-1).
constexpr DisplayEngine StartState = {
    .Window = nullptr,
    .DirectDrawCreateEntry = nullptr,
    .DirectDraw = nullptr,
    .PrimarySurface = nullptr,
    .BackSurface = nullptr,
    .Clipper = nullptr,
    .LockedBits = nullptr,
    .Width = 0,
    .Height = 0,
    .BitsPerPixel = 0,
    .Windowed = 0,
    .Active = 0,
    .ClientRect = {0, 0, 0, 0},
    .LastFrame = nullptr,
    .MouseX = 0,
    .MouseY = 0,
    .MouseButton = 0,
    .ClickX = -1,
    .ClickY = -1,
    .LastKey = 0,
    .PaintSeen = 0,
};

} // namespace

DisplayEngine DisplayState = StartState;

void DisplayResetState(void) { DisplayState = StartState; }

namespace {

void ErrorBox(const char* text) { MessageBoxA(DisplayState.Window, text, "ERROR", MB_OK); }

// The failure path shared by both sequences: the boxes of the failed step and
// of every DirectDraw step before it (the windowed sequence names them; the
// full-screen one has `steps` 0), then the summary with the failing code.
int StartFailed(const char* const* steps, int count, HRESULT code) {
    for (int i = count - 1; i >= 0; i--) ErrorBox(steps[i]);
    char text[64];
    wsprintfA(text, "Direct Draw Init Failed (%08lx)\n", code);
    ErrorBox(text);
    DisplayRelease();
    DestroyWindow(DisplayState.Window);
    return 0;
}

const char* const WindowedSteps[] = {
    "-> DirectDrawCreate", "-> SetCooperativeLevel", "-> CreateSurface",         "-> CreateClipper",
    "-> SetHwnd",          "-> SetClipper",          "-> Generating BackBuffer",
};

int CheckPrimaryFormat(void) {
    DDPIXELFORMAT format;
    memset(&format, 0, sizeof format);
    format.dwSize = sizeof(DDPIXELFORMAT);
    // When the format cannot even be read, the display counts as one we do
    // not support: the record would be all zero, which the check turns down.
    if (DisplayState.PrimarySurface->GetPixelFormat(&format) != DD_OK) memset(&format, 0, sizeof format);
    return CheckPixelFormat(format);
}

int StartWindowed(HINSTANCE instance, int showCommand, const char* title) {
    DisplayState.Window = CreateWindowExA(0, "DDExEngine", title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 5, 0, 0, nullptr,
                                          nullptr, instance, nullptr);
    if (!DisplayState.Window) return 0;

    RECT frame;
    SetRect(&frame, 0, 0, DisplayState.Width, DisplayState.Height);
    AdjustWindowRectEx(&frame, (DWORD)GetWindowLongA(DisplayState.Window, GWL_STYLE), FALSE,
                       (DWORD)GetWindowLongA(DisplayState.Window, GWL_EXSTYLE));
    // The frame's corner goes where half the client size puts it, so the
    // client area sits a little right of and below the screen's centre.
    MoveWindow(DisplayState.Window, GetSystemMetrics(SM_CXSCREEN) / 2 - DisplayState.Width / 2,
               GetSystemMetrics(SM_CYSCREEN) / 2 - DisplayState.Height / 2, frame.right - frame.left,
               frame.bottom - frame.top, FALSE);

    HRESULT r = DisplayState.DirectDrawCreateEntry(nullptr, &DisplayState.DirectDraw, nullptr);
    if (r != DD_OK) return StartFailed(WindowedSteps, 1, r);
    r = DisplayState.DirectDraw->SetCooperativeLevel(DisplayState.Window, DDSCL_NORMAL);
    if (r != DD_OK) return StartFailed(WindowedSteps, 2, r);

    DDSURFACEDESC desc;
    memset(&desc, 0, sizeof desc);
    desc.dwSize = DDSURFACEDESC_PUBLISHED_SIZE;
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    r = DisplayState.DirectDraw->CreateSurface(&desc, &DisplayState.PrimarySurface, nullptr);
    if (r != DD_OK) return StartFailed(WindowedSteps, 3, r);
    r = DisplayState.DirectDraw->CreateClipper(0, &DisplayState.Clipper, nullptr);
    if (r != DD_OK) return StartFailed(WindowedSteps, 4, r);
    r = DisplayState.Clipper->SetHWnd(0, DisplayState.Window);
    if (r != DD_OK) return StartFailed(WindowedSteps, 5, r);
    r = DisplayState.PrimarySurface->SetClipper(DisplayState.Clipper);
    if (r != DD_OK) return StartFailed(WindowedSteps, 6, r);
    // The primary surface holds the clipper from here on.
    DisplayState.Clipper->Release();

    if (!CheckPrimaryFormat()) return 0;

    memset(&desc, 0, sizeof desc);
    desc.dwSize = DDSURFACEDESC_PUBLISHED_SIZE;
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
    desc.dwHeight = (DWORD)DisplayState.Height;
    desc.dwWidth = (DWORD)DisplayState.Width;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    r = DisplayState.DirectDraw->CreateSurface(&desc, &DisplayState.BackSurface, nullptr);
    if (r != DD_OK) return StartFailed(WindowedSteps, 7, r);

    ShowWindow(DisplayState.Window, showCommand);
    return 1;
}

int StartFullScreen(HINSTANCE instance, int showCommand, const char* title) {
    DisplayState.Window =
        CreateWindowExA(WS_EX_TOPMOST, "DDExEngine", title, WS_POPUP, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                        GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, instance, nullptr);
    if (!DisplayState.Window) return 0;
    ShowWindow(DisplayState.Window, showCommand);
    UpdateWindow(DisplayState.Window);

    HRESULT r = DisplayState.DirectDrawCreateEntry(nullptr, &DisplayState.DirectDraw, nullptr);
    if (r != DD_OK) return StartFailed(nullptr, 0, r);
    r = DisplayState.DirectDraw->SetCooperativeLevel(DisplayState.Window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
    if (r != DD_OK) return StartFailed(nullptr, 0, r);
    r = DisplayState.DirectDraw->SetDisplayMode((DWORD)DisplayState.Width, (DWORD)DisplayState.Height,
                                                (DWORD)DisplayState.BitsPerPixel);
    if (r != DD_OK) return StartFailed(nullptr, 0, r);

    DDSURFACEDESC desc;
    memset(&desc, 0, sizeof desc);
    desc.dwSize = DDSURFACEDESC_PUBLISHED_SIZE;
    desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    desc.dwBackBufferCount = 1;
    r = DisplayState.DirectDraw->CreateSurface(&desc, &DisplayState.PrimarySurface, nullptr);
    if (r != DD_OK) return StartFailed(nullptr, 0, r);

    if (!CheckPrimaryFormat()) return 0;

    DDSCAPS caps;
    caps.dwCaps = DDSCAPS_BACKBUFFER;
    r = DisplayState.PrimarySurface->GetAttachedSurface(&caps, &DisplayState.BackSurface);
    if (r != DD_OK) return StartFailed(nullptr, 0, r);
    return 1;
}

} // namespace

void LoadDirectDraw(void) {
    HMODULE module = LoadLibraryA("DDRAW.DLL");
    // No module means no entry point; DisplayStart checks for that.
    DisplayState.DirectDrawCreateEntry =
        module ? (LPDIRECTDRAWCREATE)(void*)GetProcAddress(module, "DirectDrawCreate") : nullptr;
}

int CheckPixelFormat(DDPIXELFORMAT format) {
    switch (format.dwRGBBitCount) {
    case 15:
    case 16:
        // Both counts may come with either layout; the masks tell them apart.
        DisplayState.BitsPerPixel = PixelLayoutOfMasks(format.dwRBitMask, format.dwGBitMask, format.dwBBitMask, 0) ==
                                            &PixelLayouts[PIXEL_LAYOUT_555]
                                        ? 15
                                        : 16;
        return 1;
    case 24:
        DisplayState.BitsPerPixel = 24;
        return 1;
    case 32:
        DisplayState.BitsPerPixel = 32;
        return 1;
    default:
        MessageBoxA(DisplayState.Window, "Videomode not supported!\nPlease switch to a 15, 16, 24 or 32 BPP mode.",
                    "ERROR", MB_OK);
        return 0;
    }
}

int DisplayStart(HINSTANCE instance, HICON icon, int showCommand, int width, int height, int fullScreenBits,
                 int windowed, const char* title) {
    DisplayState.Width = width;
    DisplayState.Height = height;
    DisplayState.BitsPerPixel = fullScreenBits;
    DisplayState.Windowed = windowed;

    LoadDirectDraw();

    WNDCLASSA wc;
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = EngineWindowProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = instance;
    wc.hIcon = icon;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.hbrBackground = nullptr;
    wc.lpszMenuName = "DDExEngine";
    wc.lpszClassName = "DDExEngine";
    RegisterClassA(&wc);

    // Without DirectDraw there is nothing to show frames with; say so rather
    // than call through a null entry point.
    if (!DisplayState.DirectDrawCreateEntry) {
        MessageBoxA(nullptr, "DirectDraw is not available (DDRAW.DLL or DirectDrawCreate missing).", "ERROR", MB_OK);
        return 0;
    }

    if (windowed) return StartWindowed(instance, showCommand, title);
    return StartFullScreen(instance, showCommand, title);
}

void DisplayRelease(void) {
    if (!DisplayState.DirectDraw) return;
    if (DisplayState.PrimarySurface) {
        DisplayState.PrimarySurface->Release();
        DisplayState.PrimarySurface = nullptr;
    }
    DisplayState.DirectDraw->Release();
    DisplayState.DirectDraw = nullptr;
}
