// The display engine and the platform layer under a scripted storm: any
// desktop depth and pitch, failing calls, then presents, keys, mouse, resizes
// to any size (empty included), moves off the screen, minimising, focus,
// closing, lost surfaces and busy flips, in any order.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "app/party.h"
#include "display/display.h"
#include "pagetext/pagetext.h"
#include "drive/drive.h"
#include "platform/headless.h"

namespace {

// Hands out the fuzz input in order; past its end every byte reads 0, so a short input still gives
// a full script. Word joins two bytes into a value from 0 to 65535.
struct Script {
    const uint8_t* Data;
    size_t Size, At;
    int More() const { return At < Size; }
    unsigned Byte() { return At < Size ? Data[At++] : 0; }
    int Word() { return (int)(Byte() | Byte() << 8); }
};

// Calls a script byte can make fail: there are 17, so any byte from 17 up injects no failure.
const char* const Calls[] = {"LoadLibraryA",
                             "GetProcAddress",
                             "CreateWindowExA",
                             "DirectDrawCreate",
                             "SetCooperativeLevel",
                             "SetDisplayMode",
                             "CreateSurface",
                             "CreateClipper",
                             "SetHWnd",
                             "SetClipper",
                             "GetPixelFormat",
                             "GetAttachedSurface",
                             "Lock",
                             "Unlock",
                             "Blt",
                             "Flip",
                             "Restore"};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // One frame at the engine's 680 by 496 size in a single colour, built once and shared by every
    // run.
    static std::vector<uint32_t> frame(680 * 496, 0x00123456);
    Script s = {data, size, 0};
    // Four counts CheckPixelFormat accepts and four it turns down, picked by the byte's low three
    // bits.
    static const int depths[] = {8, 15, 16, 24, 32, 12, 0, 31};
    HeadlessConfig c;
    HeadlessDefaults(&c, depths[s.Byte() & 7]);
    c.PitchExtra = (int)(s.Byte() & 0x3F);
    // Desktop sizes run from 1 to 1600 wide and 1 to 1200 high, never zero.
    c.DesktopWidth = 1 + s.Word() % 1600;
    c.DesktopHeight = 1 + s.Word() % 1200;
    c.FrameLimit = 1;
    c.AudioDevice = 0;
    // The show's record holds the engine and takes the keys the pump hands on.
    static Driver run;
    // The driver is static and reused; DriveBegin resets its record and restarts the host for each
    // input.
    DriveBegin(&run, &c);
    Show* show = &run.Show;
    DisplayEngine* engine = &show->Display;
    // Blank pages for the keys that look for text (the next run gives them back).
    show->CharGrid = (unsigned char*)malloc(PageGridCells);
    if (!show->CharGrid) return 0;
    memset(show->CharGrid, ' ', PageGridCells);
    unsigned fault = s.Byte();
    if (fault < sizeof Calls / sizeof Calls[0])
        HeadlessFail(Calls[fault], (HRESULT)0x88760101, (int)(s.Byte() & 3), 1 + (int)(s.Byte() & 3));
    int windowed = s.Byte() & 1;
    HINSTANCE inst = GetModuleHandleA(nullptr);
    // When start-up fails, its failure path has already released the DirectDraw objects and
    // destroyed the window.
    if (!DisplayStart(engine, inst, LoadIconA(inst, MAKEINTRESOURCEA(101)), (int)(s.Byte() % 12), 680, 496,
                      depths[s.Byte() & 7], windowed, "fuzz"))
        return 0;
    int minimised = 0, focused = 1;
    while (s.More()) {
        // Each step takes one byte as its operation, then the argument bytes that operation reads.
        switch (s.Byte() % 13) {
        case 0:
            DisplayPresent(engine, frame.data(), 680 * 496);
            break;
        case 1:
            HeadlessKeyDown((int)s.Byte(), (int)(s.Byte() & 1));
            break;
        case 2: {
            int x = s.Word(), y = s.Word(), b = (int)s.Byte();
            // The last argument is -1, 0 or 1: b = 6 gives 3 % 3 - 1 = -1.
            HeadlessMouse(x, y, b & 1, (b >> 1) % 3 - 1);
            break;
        }
        case 3: {
            // Widths and heights from 0 up, so empty client areas occur, which MapMouse skips.
            int w = s.Word() % 1500, h = s.Word() % 1500;
            HeadlessResize(w, h);
            break;
        }
        case 4:
            // Offsets from -32768 to 32767 put the window far off the screen.
            HeadlessMove(s.Word() - 32768, s.Word() - 32768);
            break;
        case 5:
            HeadlessMinimise(minimised ^= 1);
            break;
        case 6:
            HeadlessFocus(focused ^= 1);
            break;
        case 7:
            HeadlessClose();
            break;
        case 8:
            HeadlessLoseSurfaces();
            break;
        case 9:
            HeadlessFlipBusy((int)(s.Byte() & 3));
            break;
        case 10:
            // The pump's 0, PumpQuit or key code reaches ShowKey as the program's frame loop would
            // pass it on.
            ShowKey(show, PumpMessages(engine));
            break;
        case 11:
            HeadlessExpose();
            break;
        case 12:
            HeadlessAdvance(s.Byte());
            break;
        }
        if (show->QuitRequested) break;
    }
    // A last pump drains pending messages. Destroying the window releases the display through
    // WM_DESTROY, and the second DisplayRelease then returns at once because DirectDraw is null.
    PumpMessages(engine);
    DestroyWindow(engine->Window);
    DisplayRelease(engine);
    return 0;
}
