// Runs the display engine on the SDL host for xdisplay_test: starts it the way
// the program does, presents a known frame every few milliseconds, pumps the
// messages and reports on stdout what happens:
//   ready LEFT TOP RIGHT BOTTOM BITS      client area on the screen, depth used
//   key K page P turn T quit Q            a key press the pump handled
//   quit released R window W              the pump saw the quit
// The program's key rule decides what a key does; a turn request moves
// CurrentPage at once, as a finished page turn would.
// With TAMRIX_PROBE_FULLSCREEN=1 the engine starts full screen (16 bits) and
// shows ProbeBars instead.
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

#include <vector>

#include "app/party.h"
#include "app/show.h"
#include "display/display.h"
#include "platform/host.h"
#include "tests/xdisplay_frame.h"

int main(void) {
    setvbuf(stdout, nullptr, _IOLBF, 0);
    HostSettings settings;
    HostSettingsFromEnvironment(&settings);
    PlatformSetSettings(&settings);
    static Show show;
    show = ShowAtStart();
    DisplayEngine& engine = show.Display;
    HINSTANCE instance = GetModuleHandleA(nullptr);
    const char* full = getenv("TAMRIX_PROBE_FULLSCREEN");
    int windowed = !(full && full[0] == '1');
    if (!DisplayStart(&engine, instance, LoadIconA(instance, MAKEINTRESOURCEA(101)), SW_SHOWNORMAL, ProbeWidth,
                      ProbeHeight, 16, windowed, ProbeTitle)) {
        printf("start failed\n");
        if (HostProblem()[0]) fprintf(stderr, "%s\n", HostProblem());
        return 1;
    }
    std::vector<uint32_t> frame = windowed ? ProbeFrame() : ProbeBars();
    uint32_t start = timeGetTime(), settled = start;
    int ready = 0;
    RECT reported = {0, 0, 0, 0};
    while (timeGetTime() - start < 60000) {
        DisplayPresent(&engine, frame.data(), ProbeWidth * ProbeHeight);
        int key = PumpMessages(&engine);
        ShowKey(&show, key);
        if (key > 0) {
            printf("key %d page %d turn %d quit %d\n", key, show.CurrentPage, show.TurnRequest, show.QuitRequested);
            show.CurrentPage += show.TurnRequest;
            show.TurnRequest = 0;
        }
        if (show.QuitRequested) {
            printf("quit released %d window %d\n", engine.DirectDraw == nullptr ? 1 : 0,
                   IsWindow(engine.Window) ? 1 : 0);
            DestroyWindow(engine.Window);
            return 0;
        }
        // Ready once the window manager has placed the window and it has
        // stayed put for a while.
        RECT& c = engine.ClientRect;
        if (c.left != reported.left || c.top != reported.top || c.right != reported.right ||
            c.bottom != reported.bottom) {
            reported = c;
            ready = 0;
            settled = timeGetTime();
        }
        if (!ready && engine.Active && c.right > c.left && timeGetTime() - settled > 1500) {
            ready = 1;
            printf("ready %d %d %d %d %d\n", (int)c.left, (int)c.top, (int)c.right, (int)c.bottom, engine.BitsPerPixel);
        }
        Sleep(10);
    }
    printf("timeout\n");
    return 2;
}
