// The headless host: no window system at all. Tests and tools drive it from
// here: a virtual clock that moves only on HeadlessAdvance, scripted input,
// every presented frame kept and readable as 32-bit pixels, the desktop's
// depth and masks of the caller's choosing, recorded message boxes and calls,
// audio rendered to memory (and to a WAV file on request), and fault
// injection into the platform calls.
#pragma once

#include <stdint.h>

#include "platform/win32.h"

struct HeadlessConfig {
    int DesktopWidth;    // 1024
    int DesktopHeight;   // 768
    int BitCount;        // 32; any value, 8 included
    uint32_t RMask;      // 0x00FF0000
    uint32_t GMask;      // 0x0000FF00
    uint32_t BMask;      // 0x000000FF
    int PitchExtra;      // bytes added to every surface row's pitch (0)
    uint32_t StartMs;    // timeGetTime at start (0)
    int AudioDevice;     // 1: audio can open (1)
    const char* WavPath; // null: audio kept in memory only
    int DropAudio;       // 1: audio is pulled (and written to WavPath) but not
                         // kept in memory, so long recordings stay small (0)
    int FrameLimit;      // presented frames kept, the most recent (8)
};

// Defaults above, with the masks of the usual layout for `bits`
// (15: 555, 16: 565, 24 and 32: 888, other: none).
void HeadlessDefaults(HeadlessConfig* config, int bits);
// Makes the headless host the one in use and starts from scratch: every
// window, queued message, DirectDraw object, fault, frame, message box, call
// record and audio sample of an earlier run is forgotten.
void HeadlessStart(const HeadlessConfig* config);
// Finishes the WAV file, if any.
void HeadlessStop(void);
// Changes the desktop's depth and masks from now on.
void HeadlessSetDesktop(int width, int height, int bits, uint32_t rmask, uint32_t gmask, uint32_t bmask);

// Virtual clock. Advancing pulls audio for the time that passed.
void HeadlessAdvance(uint32_t ms);
// The wall clock from now on: utcMs (milliseconds since 1970 UTC) with the
// local time that far ahead of UTC; it moves with the virtual clock. At
// start it is the machine's.
void HeadlessSetWallClock(int64_t utcMs, int32_t localOffsetSeconds);
uint32_t HeadlessNow(void);

// Scripted input, delivered on the next PeekMessageA / GetMessageA.
void HeadlessKeyDown(int vk, int alt);
void HeadlessKeyUp(int vk, int alt);
void HeadlessKeyPress(int vk);                              // down then up
void HeadlessKeyRepeat(int vk);                             // one auto-repeat key-down
void HeadlessMouse(int x, int y, int buttons, int pressed); // client pixels; pressed as in HostEvent
void HeadlessClose(void);                                   // the close button
void HeadlessFocus(int focused);
void HeadlessMinimise(int minimised);
void HeadlessResize(int width, int height); // new client size
void HeadlessMove(int x, int y);            // new client origin
void HeadlessExpose(void);

// Presented frames: each Blt to the primary surface (the window's client
// area as the host shows it) and each Flip (the whole display mode).
struct HeadlessFrame {
    int Width;
    int Height;
    const uint32_t* Pixels; // 0x00RRGGBB, decoded from the desktop format
    uint32_t Time;          // virtual clock when presented
    int Flip;               // 1 for a Flip, 0 for a Blt
};
int HeadlessFrameCount(void); // frames presented since start
// Frame number `index` (0 = first ever); 0 when it is no longer kept.
// The pixels stay valid until the frame leaves the kept window.
int HeadlessGetFrame(int index, HeadlessFrame* frame);
// Called for every presented frame as it is presented (tools that record).
typedef void (*HeadlessFrameSink)(void* user, const HeadlessFrame* frame);
void HeadlessSetFrameSink(HeadlessFrameSink sink, void* user);

// Message boxes shown so far.
struct HeadlessMessageBox {
    HWND Owner;
    const char* Text;
    const char* Caption;
    UINT Type;
};
int HeadlessMessageBoxCount(void);
int HeadlessGetMessageBox(int index, HeadlessMessageBox* box);

// A record of platform calls with their main arguments, one line each, such
// as "SetCooperativeLevel(0x8)" or "CreateSurface(size=120 flags=0x7 caps=0x40 680x496)".
int HeadlessCallCount(void);
const char* HeadlessGetCall(int index);

// Fault injection. `call` is "LoadLibraryA", "GetProcAddress",
// "CreateWindowExA" or a DirectDraw name ("DirectDrawCreate",
// "SetCooperativeLevel", "SetDisplayMode", "CreateSurface", "CreateClipper",
// "SetHWnd", "SetClipper", "GetPixelFormat", "GetAttachedSurface", "Lock",
// "Unlock", "Blt", "Flip", "Restore"). The calls after the first `skip` ones
// of that name fail with `code` (DirectDraw) or their failure value, `times`
// times (-1: always).
void HeadlessFail(const char* call, HRESULT code, int skip, int times);
void HeadlessClearFaults(void);
// Every existing surface reports itself lost until restored.
void HeadlessLoseSurfaces(void);
// The next n Flips answer DDERR_WASSTILLDRAWING.
void HeadlessFlipBusy(int n);
// Counts of Flip and Restore calls since start.
int HeadlessFlipCalls(void);
int HeadlessRestoreCalls(void);

// Audio pulled so far: interleaved 16-bit samples, `channels` per frame.
int HeadlessAudioFrames(void);
int HeadlessAudioChannels(void);
int HeadlessAudioFrequency(void);
const int16_t* HeadlessAudioSamples(void);
int HeadlessAudioIsOpen(void);
