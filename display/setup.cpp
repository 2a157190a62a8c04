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

void DisplayResetState(DisplayEngine* engine) { *engine = StartState; }

namespace {

void ErrorBox(DisplayEngine* engine, const char* text) { MessageBoxA(engine->Window, text, "ERROR", MB_OK); }

// The failure path shared by both sequences: the boxes of the failed step and
// of every DirectDraw step before it (the windowed sequence names them; the
// full-screen one has `steps` 0), then the summary with the failing code.
int StartFailed(DisplayEngine* engine, const char* const* steps, int count, HRESULT code) {
    for (int i = count - 1; i >= 0; i--) ErrorBox(engine, steps[i]);
    char text[64];
    wsprintfA(text, "Direct Draw Init Failed (%08lx)\n", code);
    ErrorBox(engine, text);
    DisplayRelease(engine);
    DestroyWindow(engine->Window);
    return 0;
}

const char* const WindowedSteps[] = {
    "-> DirectDrawCreate", "-> SetCooperativeLevel", "-> CreateSurface",         "-> CreateClipper",
    "-> SetHwnd",          "-> SetClipper",          "-> Generating BackBuffer",
};

int CheckPrimaryFormat(DisplayEngine* engine) {
    DDPIXELFORMAT format;
    memset(&format, 0, sizeof format);
    format.dwSize = sizeof(DDPIXELFORMAT);
    // When the format cannot even be read, the display counts as one we do
    // not support: the record would be all zero, which the check turns down.
    if (engine->PrimarySurface->GetPixelFormat(&format) != DD_OK) memset(&format, 0, sizeof format);
    return CheckPixelFormat(engine, format);
}

int StartWindowed(DisplayEngine* engine, HINSTANCE instance, int showCommand, const char* title) {
    engine->Window = CreateWindowExA(0, "DDExEngine", title, WS_OVERLAPPEDWINDOW, CW_USEDEFAULT, 5, 0, 0, nullptr,
                                     nullptr, instance, engine);
    if (!engine->Window) return 0;

    RECT frame;
    SetRect(&frame, 0, 0, engine->Width, engine->Height);
    AdjustWindowRectEx(&frame, (DWORD)GetWindowLongA(engine->Window, GWL_STYLE), FALSE,
                       (DWORD)GetWindowLongA(engine->Window, GWL_EXSTYLE));
    // The frame's corner goes where half the client size puts it, so the
    // client area sits a little right of and below the screen's centre.
    MoveWindow(engine->Window, GetSystemMetrics(SM_CXSCREEN) / 2 - engine->Width / 2,
               GetSystemMetrics(SM_CYSCREEN) / 2 - engine->Height / 2, frame.right - frame.left,
               frame.bottom - frame.top, FALSE);

    HRESULT r = engine->DirectDrawCreateEntry(nullptr, &engine->DirectDraw, nullptr);
    if (r != DD_OK) return StartFailed(engine, WindowedSteps, 1, r);
    r = engine->DirectDraw->SetCooperativeLevel(engine->Window, DDSCL_NORMAL);
    if (r != DD_OK) return StartFailed(engine, WindowedSteps, 2, r);

    DDSURFACEDESC desc;
    memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    r = engine->DirectDraw->CreateSurface(&desc, &engine->PrimarySurface, nullptr);
    if (r != DD_OK) return StartFailed(engine, WindowedSteps, 3, r);
    r = engine->DirectDraw->CreateClipper(0, &engine->Clipper, nullptr);
    if (r != DD_OK) return StartFailed(engine, WindowedSteps, 4, r);
    r = engine->Clipper->SetHWnd(0, engine->Window);
    if (r != DD_OK) return StartFailed(engine, WindowedSteps, 5, r);
    r = engine->PrimarySurface->SetClipper(engine->Clipper);
    if (r != DD_OK) return StartFailed(engine, WindowedSteps, 6, r);
    // The primary surface holds the clipper from here on.
    engine->Clipper->Release();

    if (!CheckPrimaryFormat(engine)) return 0;

    memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH;
    desc.dwHeight = (DWORD)engine->Height;
    desc.dwWidth = (DWORD)engine->Width;
    desc.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    r = engine->DirectDraw->CreateSurface(&desc, &engine->BackSurface, nullptr);
    if (r != DD_OK) return StartFailed(engine, WindowedSteps, 7, r);

    ShowWindow(engine->Window, showCommand);
    return 1;
}

int StartFullScreen(DisplayEngine* engine, HINSTANCE instance, int showCommand, const char* title) {
    engine->Window = CreateWindowExA(WS_EX_TOPMOST, "DDExEngine", title, WS_POPUP, 0, 0, GetSystemMetrics(SM_CXSCREEN),
                                     GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr, instance, engine);
    if (!engine->Window) return 0;
    ShowWindow(engine->Window, showCommand);
    UpdateWindow(engine->Window);

    HRESULT r = engine->DirectDrawCreateEntry(nullptr, &engine->DirectDraw, nullptr);
    if (r != DD_OK) return StartFailed(engine, nullptr, 0, r);
    r = engine->DirectDraw->SetCooperativeLevel(engine->Window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN);
    if (r != DD_OK) return StartFailed(engine, nullptr, 0, r);
    r = engine->DirectDraw->SetDisplayMode((DWORD)engine->Width, (DWORD)engine->Height, (DWORD)engine->BitsPerPixel);
    if (r != DD_OK) return StartFailed(engine, nullptr, 0, r);

    DDSURFACEDESC desc;
    memset(&desc, 0, sizeof desc);
    desc.dwSize = sizeof desc;
    desc.dwFlags = DDSD_CAPS | DDSD_BACKBUFFERCOUNT;
    desc.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX;
    desc.dwBackBufferCount = 1;
    r = engine->DirectDraw->CreateSurface(&desc, &engine->PrimarySurface, nullptr);
    if (r != DD_OK) return StartFailed(engine, nullptr, 0, r);

    if (!CheckPrimaryFormat(engine)) return 0;

    DDSCAPS caps;
    caps.dwCaps = DDSCAPS_BACKBUFFER;
    r = engine->PrimarySurface->GetAttachedSurface(&caps, &engine->BackSurface);
    if (r != DD_OK) return StartFailed(engine, nullptr, 0, r);
    return 1;
}

} // namespace

void LoadDirectDraw(DisplayEngine* engine) {
    HMODULE module = LoadLibraryA("DDRAW.DLL");
    // No module means no entry point; DisplayStart checks for that.
    engine->DirectDrawCreateEntry =
        module ? (DirectDrawCreateFunction)(void*)GetProcAddress(module, "DirectDrawCreate") : nullptr;
}

int CheckPixelFormat(DisplayEngine* engine, DDPIXELFORMAT format) {
    switch (format.dwRGBBitCount) {
    case 15:
    case 16:
        // Both counts may come with either layout; the masks tell them apart.
        engine->BitsPerPixel = PixelLayoutOfMasks(format.dwRBitMask, format.dwGBitMask, format.dwBBitMask, 0) ==
                                       &PixelLayouts[PIXEL_LAYOUT_555]
                                   ? 15
                                   : 16;
        return 1;
    case 24:
        engine->BitsPerPixel = 24;
        return 1;
    case 32:
        engine->BitsPerPixel = 32;
        return 1;
    default:
        MessageBoxA(engine->Window, "Videomode not supported!\nPlease switch to a 15, 16, 24 or 32 BPP mode.", "ERROR",
                    MB_OK);
        return 0;
    }
}

int DisplayStart(DisplayEngine* engine, HINSTANCE instance, HICON icon, int showCommand, int width, int height,
                 int fullScreenBits, int windowed, const char* title) {
    engine->Width = width;
    engine->Height = height;
    engine->BitsPerPixel = fullScreenBits;
    engine->Windowed = windowed;

    LoadDirectDraw(engine);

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
    if (!engine->DirectDrawCreateEntry) {
        MessageBoxA(nullptr, "DirectDraw is not available (DDRAW.DLL or DirectDrawCreate missing).", "ERROR", MB_OK);
        return 0;
    }

    if (windowed) return StartWindowed(engine, instance, showCommand, title);
    return StartFullScreen(engine, instance, showCommand, title);
}

void DisplayRelease(DisplayEngine* engine) {
    if (!engine->DirectDraw) return;
    if (engine->PrimarySurface) {
        engine->PrimarySurface->Release();
        engine->PrimarySurface = nullptr;
    }
    engine->DirectDraw->Release();
    engine->DirectDraw = nullptr;
}
