// The web host: the program in a browser page, compiled with Emscripten.
//
// - Frames: the presented pixels are widened to RGBA here (each channel's
//   bits repeated, as the headless host decodes them) and put into the page's
//   canvas as they are; the page scales the canvas by whole steps only. Only
//   the rows that changed since the last present are widened and put.
// - The frame loop never returns to the browser by itself, so every present
//   gives the page its turn (Asyncify) until the next display refresh, or,
//   on the page's virtual clock, until the page moves the clock on.
// - Desktop depth 32, or what the page's ?depth= asks for (15, 16, 24).
// - Keys come from the page's keydown/keyup; F11 and Alt+Enter ask the
//   browser for full screen and are not passed on, as on the desktop.
// - Message boxes become a visible message in the page.
// - Music does not pass through here: the audio library's calls play through
//   the browser's own player (player_web.cpp), so AudioOpen says no.
#include <emscripten.h>
#include <stdlib.h>
#include <string.h>
#include <wasm_simd128.h>

#include <vector>

#include "platform/decode.h"
#include "platform/host.h"
#include "platform/pixels.h"
#include "platform/web.h"

// The page's half, defined in tamrix.pre.js as TamrixPage.
EM_JS(void, PageDesktop, (int* width, int* height), {
    HEAP32[width >> 2] = TamrixPage.desktopWidth();
    HEAP32[height >> 2] = TamrixPage.desktopHeight();
});
EM_JS(double, PageNow, (), { return TamrixPage.now(); });
EM_JS(void, PageDraw, (const uint8_t* rgba, int width, int height, int top, int rows),
      { TamrixPage.draw(HEAPU8.subarray(rgba, rgba + width * height * 4), width, height, top, rows); });
EM_ASYNC_JS(void, PageAfterPresent, (), { await TamrixPage.afterPresent(); });
EM_JS(int, PageWantsTurn, (), { return TamrixPage.wantsTurn() ? 1 : 0; });
EM_ASYNC_JS(void, PageTurn, (int ms), { await TamrixPage.turn(ms); });
EM_JS(int, PageNextEvent, (int* fields), {
    const e = TamrixPage.nextEvent();
    if (!e) return 0;
    for (let i = 0; i < 9; i++) HEAP32[(fields >> 2) + i] = e[i] | 0;
    return 1;
});
EM_JS(void, PageMessage, (const char* text, const char* caption),
      { TamrixPage.message(UTF8ToString(caption), UTF8ToString(text)); });
EM_JS(void, PageTitle, (const char* title), { TamrixPage.title(UTF8ToString(title)); });
EM_JS(void, PageIcon, (const uint32_t* pixels, int width, int height),
      { TamrixPage.icon(HEAPU32.subarray(pixels >> 2, (pixels >> 2) + width * height), width, height); });
EM_JS(void, PageCursor, (int visible), { TamrixPage.cursor(visible); });
EM_JS(void, PageEnd, (int status, const char* failure), { TamrixPage.end(status, UTF8ToString(failure)); });

namespace {

struct WebWindow {
    int Width, Height;
};

HostPixelFormat Desktop;
int DesktopRead = 0;
std::vector<uint8_t> Rgba;
int RgbaWidth = 0, RgbaHeight = 0;

// The presented rows as they were last widened. An idle frame changes only
// the logo's band and a few cells: the other rows need neither widening nor
// a new put into the canvas, and comparing a row costs less than either.
struct ShownRows {
    std::vector<uint8_t> Bytes;
    int X, Y, Width, Height, RowBytes;
    HostPixelFormat Format;
};
ShownRows Shown;

const HostPixelFormat& DesktopFormat(void) {
    if (DesktopRead) return Desktop;
    DesktopRead = 1;
    // The page has checked ?depth= as the desktop checks TAMRIX_DEPTH; 15 is
    // a 16-bit word, 5-5-5, as display drivers report 15 bits.
    const PixelLayout* l = PixelLayoutOfDepth(PlatformSettings()->Depth);
    if (!l) l = &PixelLayouts[PIXEL_LAYOUT_8888];
    Desktop = {.BitCount = l->BitCount, .RMask = l->RMask, .GMask = l->GMask, .BMask = l->BMask};
    return Desktop;
}

void GetDesktop(int* width, int* height, HostPixelFormat* format) {
    *format = DesktopFormat();
    PageDesktop(width, height);
}

// The page's clock in milliseconds, wrapping at 32 bits like the platform's.
uint32_t Milliseconds(void) { return (uint32_t)(uint64_t)PageNow(); }

void SleepMs(uint32_t ms) { PageTurn((int)ms); }

void* CreateWindowHost(const char* title, int, int, int width, int height, int) {
    WebWindow* w = (WebWindow*)calloc(1, sizeof(WebWindow));
    if (!w) return nullptr;
    w->Width = width;
    w->Height = height;
    if (title) PageTitle(title);
    return w;
}

void DestroyWindowHost(void* window) { free(window); }
void ShowWindowHost(void*, int) {}
void PlaceWindowHost(void* window, int, int, int width, int height) {
    WebWindow* w = (WebWindow*)window;
    if (!w) return;
    w->Width = width;
    w->Height = height;
}
void SetIconHost(void*, const uint32_t* pixels, int width, int height) {
    if (pixels) PageIcon(pixels, width, height);
}
void ShowCursorHost(void*, int visible) { PageCursor(visible); }

// 1 when the n bytes at a and b are equal; 64 bytes a step.
int SameBytes(const uint8_t* a, const uint8_t* b, size_t n) {
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        v128_t d = wasm_v128_xor(wasm_v128_load(a + i), wasm_v128_load(b + i));
        d = wasm_v128_or(d, wasm_v128_xor(wasm_v128_load(a + i + 16), wasm_v128_load(b + i + 16)));
        d = wasm_v128_or(d, wasm_v128_xor(wasm_v128_load(a + i + 32), wasm_v128_load(b + i + 32)));
        d = wasm_v128_or(d, wasm_v128_xor(wasm_v128_load(a + i + 48), wasm_v128_load(b + i + 48)));
        if (wasm_v128_any_true(d)) return 0;
    }
    return memcmp(a + i, b + i, n - i) == 0;
}

// Widens the rows that differ from those last shown into the area's RGBA
// bytes; *top and *rows give the span of area rows that changed (0 rows:
// none). A new size, place or format, or a new area, widens every row.
void ToRgba(const uint8_t* src, int pitch, int width, int height, int x, int y, const HostPixelFormat* f, int fresh,
            int* top, int* rows) {
    int rowBytes = width * PixelBytes(f->BitCount);
    const HostPixelFormat& g = Shown.Format;
    if (fresh || Shown.X != x || Shown.Y != y || Shown.Width != width || Shown.Height != height ||
        Shown.RowBytes != rowBytes || g.BitCount != f->BitCount || g.RMask != f->RMask || g.GMask != f->GMask ||
        g.BMask != f->BMask) {
        Shown.Bytes.assign((size_t)rowBytes * height, 0);
        Shown.X = x, Shown.Y = y, Shown.Width = width, Shown.Height = height, Shown.RowBytes = rowBytes;
        Shown.Format = *f;
        fresh = 1;
    }
    int first = -1, last = -1;
    for (int row = 0; row < height; row++) {
        const uint8_t* p = src + (size_t)row * pitch;
        uint8_t* shown = Shown.Bytes.data() + (size_t)row * rowBytes;
        if (!fresh && SameBytes(p, shown, (size_t)rowBytes)) continue;
        DecodeRow(p, (uint32_t*)(Rgba.data() + ((size_t)(y + row) * RgbaWidth + x) * 4), width, f, DECODE_RGBA);
        memcpy(shown, p, (size_t)rowBytes);
        if (first < 0) first = row;
        last = row;
    }
    *top = first < 0 ? 0 : y + first;
    *rows = first < 0 ? 0 : last - first + 1;
}

// A Flip and a Blt look the same here: the canvas shows the area either way.
void PresentHost(const HostPresent* present) {
    const void* pixels = present->Pixels;
    int pitch = present->Pitch, width = present->Width, height = present->Height, x = present->X, y = present->Y;
    int areaWidth = present->AreaWidth, areaHeight = present->AreaHeight;
    const HostPixelFormat* format = present->Format;
    if (!present->Window || !pixels || areaWidth <= 0 || areaHeight <= 0 || width <= 0 || height <= 0) return;
    if (x < 0 || y < 0 || x + width > areaWidth || y + height > areaHeight) return;
    int fresh = 0;
    if (RgbaWidth != areaWidth || RgbaHeight != areaHeight) {
        RgbaWidth = areaWidth;
        RgbaHeight = areaHeight;
        // What the area shows outside the presented rectangle: black.
        Rgba.assign((size_t)areaWidth * areaHeight * 4, 0);
        for (size_t i = 3; i < Rgba.size(); i += 4) Rgba[i] = 0xFF;
        fresh = 1;
    }
    int top = 0, rows = 0;
    ToRgba((const uint8_t*)pixels, pitch, width, height, x, y, format, fresh, &top, &rows);
    // The page puts the whole area whenever its canvas needs it (a new size,
    // a lost context), since Rgba always holds the whole picture.
    PageDraw(Rgba.data(), areaWidth, areaHeight, fresh ? 0 : top, fresh ? areaHeight : rows);
    PageAfterPresent();
}

int RowPaddingHost(void) { return 0; }

// The page's canvas is shown as it is: no display modes to switch.
int SetModeHost(void*, int, int, int) { return 1; }
void RestoreModeHost(void*) {}

int PollEventHost(HostEvent* event) {
    // A loop that stops presenting (nothing to draw) still lets the page live.
    if (PageWantsTurn()) PageTurn(0);
    int f[9];
    if (!PageNextEvent(f)) return 0;
    memset(event, 0, sizeof *event);
    event->Kind = f[0];
    event->Key = f[1];
    event->Repeat = f[2];
    event->Alt = f[3];
    event->X = f[4];
    event->Y = f[5];
    event->Buttons = f[6];
    event->Pressed = f[7];
    event->Value = f[8];
    event->Window = nullptr;
    return 1;
}

int WaitEventHost(uint32_t timeoutMs) {
    PageTurn((int)(timeoutMs > 100 ? 100 : timeoutMs));
    return 1;
}

void MessageBoxHost(void*, HWND, const char* text, const char* caption, unsigned) {
    PageMessage(text ? text : "", caption ? caption : "");
}

int AudioOpenHost(int, int, HostAudioPull, void*) { return 0; }
void AudioNothing(void) {}

const Host TheHost = {
    .Name = "web",
    .NeedsDriver = 0,
    .GetDesktop = GetDesktop,
    .Milliseconds = Milliseconds,
    .Sleep = SleepMs,
    .CreateWindow = CreateWindowHost,
    .DestroyWindow = DestroyWindowHost,
    .ShowWindow = ShowWindowHost,
    .PlaceWindow = PlaceWindowHost,
    .SetIcon = SetIconHost,
    .ShowCursor = ShowCursorHost,
    .Present = PresentHost,
    .RowPadding = RowPaddingHost,
    .SetMode = SetModeHost,
    .RestoreMode = RestoreModeHost,
    .PollEvent = PollEventHost,
    .WaitEvent = WaitEventHost,
    .MessageBox = MessageBoxHost,
    .AudioOpen = AudioOpenHost,
    .AudioClose = AudioNothing,
    .AudioLock = AudioNothing,
    .AudioUnlock = AudioNothing,
};

} // namespace

const Host* WebHost(void) { return &TheHost; }

void WebShowEnd(int status, const char* failure) { PageEnd(status, failure ? failure : ""); }
