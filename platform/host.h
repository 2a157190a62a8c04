// The host contract: what only the outside world can do for the platform
// layer (show pixels in a window, deliver input and window events, tell the
// time, play audio, show a message box). The emulation above it (windows,
// message queue, DirectDraw objects, call trace and faults) is the same for
// every host and reaches a host only through the Host table below.
//
// A new host is one file under platform/ that:
//   - fills a `const Host` with every entry (designated initialisers), and
//     returns it from a `FooHost()` function listed in host.cpp's table, which
//     picks the host named by TAMRIX_HOST on first use ("sdl" by default);
//   - includes this header (and platform/pixels.h for pixel layouts) only:
//     never platform/layer.h, never an emulation internal;
//   - turns its own events into HostEvents for PollEvent, and shows what
//     Present hands it (a Blt to the window or a Flip of a whole display
//     mode) in the window it names, in the format it names;
//   - may call back into the layer only through the entries at the end of
//     this header (PlatformReset, PlatformLoseSurfaces) and, for a host made
//     for tests, platform/trace.h.
// What a host cannot do it says so (a line on stderr, a 0 result), it does not
// pretend. Three hosts exist: "sdl" (a real desktop through SDL2), "headless"
// (no window system; driven by tests and tools through platform/headless.h)
// and "web" (a canvas in a browser page, in the browser build only).
#pragma once

#include <stdint.h>

#include "platform/system.h"

// A desktop or surface pixel layout: bits per pixel and the colour masks
// (all zero for palettised 8-bit).
struct HostPixelFormat {
    int BitCount;
    uint32_t RMask;
    uint32_t GMask;
    uint32_t BMask;
};

enum HostEventKind {
    HOST_EVENT_NONE = 0,
    HOST_EVENT_KEYDOWN,  // Key = virtual-key code, Repeat = 1 for auto-repeat, Alt = Alt held
    HOST_EVENT_KEYUP,    // Key, Alt
    HOST_EVENT_MOUSE,    // X, Y in client pixels, Buttons bit 0 = left; Kind of change in Pressed
    HOST_EVENT_CLOSE,    // the close button / window manager asked the window to close
    HOST_EVENT_FOCUS,    // Value 1 gained, 0 lost
    HOST_EVENT_MINIMISE, // Value 1 minimised, 0 restored
    HOST_EVENT_RESIZE,   // X, Y = new client width, height
    HOST_EVENT_MOVE,     // X, Y = new client origin on the desktop
    HOST_EVENT_EXPOSE,   // the window's content must be drawn again
};

struct HostEvent {
    int Kind;
    void* Window; // host window the event belongs to (null: the one window)
    int Key;
    int Repeat;
    int Alt;
    int X;
    int Y;
    int Buttons;
    int Pressed; // mouse: 1 left button went down, -1 went up, 0 a move
    int Value;
};

enum HostWindowState {
    HOST_WINDOW_HIDDEN = 0,
    HOST_WINDOW_NORMAL,
    HOST_WINDOW_MINIMISED,
    HOST_WINDOW_MAXIMISED,
};

// Audio: the host asks for `frames` frames of interleaved signed 16-bit
// samples (`channels` per frame). The SDL host calls this on its own audio
// thread; the headless host calls it from HeadlessAdvance on the caller's.
// One present: `width` x `height` pixels of `format` (first row at `pixels`,
// rows `pitch` bytes apart), placed at (x, y) of an area of areaWidth x
// areaHeight that fills the whole window.
struct HostPresent {
    void* Window; // the host window it belongs to; null when there is none
    const void* Pixels;
    int Pitch;
    int Width;
    int Height;
    int X;
    int Y;
    int AreaWidth;
    int AreaHeight;
    const HostPixelFormat* Format;
    int Flip; // 1: a Flip of the whole display mode; 0: a Blt to the window
};

typedef void (*HostAudioPull)(void* user, int16_t* samples, int frames);

struct Host {
    const char* Name;
    // 1 for a host whose clock and input only move when a program drives
    // them (tamrix-record, the tests): the program cannot run on it alone.
    int NeedsDriver;

    // Desktop size and pixel layout, and the clock in milliseconds.
    void (*GetDesktop)(int* width, int* height, HostPixelFormat* format);
    uint32_t (*Milliseconds)(void);
    void (*Sleep)(uint32_t ms);

    // One host window per platform window. Positions and sizes are those of
    // the client area on the desktop. CreateWindow returns null on failure
    // (SDL: no display, with HostProblem saying "no display: ...").
    void* (*CreateWindow)(const char* title, int x, int y, int width, int height, int popup);
    void (*DestroyWindow)(void* window);
    void (*ShowWindow)(void* window, int state);
    void (*PlaceWindow)(void* window, int x, int y, int width, int height);
    // 32 x 32 pixels of 0xAARRGGBB
    void (*SetIcon)(void* window, const uint32_t* pixels, int width, int height);
    void (*ShowCursor)(void* window, int visible);

    // Show what HostPresent describes as the window's content. Called
    // for every present, also when the window is null (a Flip of a display
    // nobody owns): the host decides what to do with it.
    void (*Present)(const HostPresent* present);
    // Extra bytes every surface row carries beyond its pixels (0 for most
    // hosts; a test host pads rows to catch code that assumes pitch = width).
    int (*RowPadding)(void);

    // Full-screen display modes: 1 when the host can show width x height at
    // that depth (it may scale), 0 otherwise. RestoreMode goes back.
    int (*SetMode)(void* window, int width, int height, int bits);
    void (*RestoreMode)(void* window);

    // Takes the next waiting event; 1 when one was taken.
    int (*PollEvent)(HostEvent* event);
    // Waits up to timeoutMs for an event. 0 when none can ever come (the
    // headless host without script), so GetMessageA does not hang.
    int (*WaitEvent)(uint32_t timeoutMs);

    // A message box over `owner` (its host window in `window`, null when
    // none). Text and caption are as the program passed them, null included.
    void (*MessageBox)(void* window, HWND owner, const char* text, const char* caption, unsigned type);

    // Audio output: 1 when opened. The pull callback starts at once.
    int (*AudioOpen)(int frequency, int channels, HostAudioPull pull, void* user);
    void (*AudioClose)(void);
    // Keeps the pull callback from running between Lock and Unlock.
    void (*AudioLock)(void);
    void (*AudioUnlock)(void);

    // The wall clock: milliseconds since 1970-01-01 00:00 UTC, and how far
    // the local time is ahead of UTC then, in seconds. May be null: the
    // layer then reads the C library's clock and time zone (TZ honoured).
    void (*WallClock)(int64_t* utcMs, int32_t* localOffsetSeconds);
};

// What whoever starts the program asked of the host. The entry point fills it
// once, from the program's options and the TAMRIX_* variables
// (HostSettingsFromEnvironment), before the first platform call; hosts read
// it, never the environment. Zero everywhere is "as the host sees fit".
enum HostRenderPath {
    HOST_RENDER_AUTO = 0, // the host picks (the SDL host: a surface where OpenGL would be software)
    HOST_RENDER_SURFACE,
    HOST_RENDER_GL,
};
struct HostSettings {
    const char* Host;           // the host by name; null: the first of the table
    int Depth;                  // the desktop depth to report: 8, 15, 16, 24 or 32; 0: 32
    int WholeSteps;             // full screen scales by whole steps only
    int RenderPath;             // HostRenderPath
    const char* PresentCounter; // a file the host keeps its present counts in; null: none
};
void PlatformSetSettings(const HostSettings* settings);
const HostSettings* PlatformSettings(void);
// The settings the TAMRIX_* variables give (TAMRIX_HOST, TAMRIX_DEPTH,
// TAMRIX_SCALE, TAMRIX_RENDER, TAMRIX_PRESENT_COUNTER); a value that is no
// value of its variable gets a line on stderr and counts as unset. The strings
// point into the environment.
void HostSettingsFromEnvironment(HostSettings* settings);

// The host in use: the one the settings name ("sdl" when none) on the first
// call. An unknown name falls back to "sdl" after a line on stderr.
const Host* PlatformHost(void);
// Puts a host in use from now on (a test host does this when it starts).
void PlatformSetHost(const Host* host);

// Why the host could not do what was asked, in one line for the user, when
// the host knows more than its caller can tell ("no display: x11 not
// available (DISPLAY=:99)"); "" otherwise. The program's entry point prints it.
const char* HostProblem(void);
void HostSetProblem(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The hosts, one file each.
const Host* SdlHost(void);
const Host* HeadlessHost(void);
const Host* WebHost(void); // the browser build only

// --- the layer's entries for hosts and tests ----------------------------------

// Forgets every window, class, queued message, DirectDraw object, display
// mode, traced call and armed fault: the layer as at program start.
void PlatformReset(void);
// Every existing surface reports itself lost until restored, as when another
// program took the display.
void PlatformLoseSurfaces(void);

// The program's icon, 32 x 32 pixels of 0xAARRGGBB, rows top to bottom.
const uint32_t* TamrixIconPixels(void);
