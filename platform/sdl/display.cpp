// The display under the SDL host: SDL's video started on the display the
// environment names (and no other), the X connection the windows live on, and
// X errors that would otherwise end the process.
#include <SDL_syswm.h>
#include <X11/Xlib.h>
#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/sdl/sdl.h"

namespace sdlhost {

int VideoState = 0;

namespace {

// The X connection under the windows (null: not X11), to wait on directly.
Display* XDisplay = nullptr;

// A window manager that crashes or restarts while the window is moved or
// resized leaves Xlib asking about windows that are gone (BadWindow in
// X_TranslateCoords); Xlib's own handler would end the process. The show
// goes on: the error is told once and otherwise ignored, and SDL finds the
// window again when the new window manager takes it.
int XErrorsSeen = 0;

int KeepGoingOnXError(Display* display, XErrorEvent* error) {
    if (XErrorsSeen++ == 0) {
        char what[128] = "", request[64], name[128] = "";
        XGetErrorText(display, error->error_code, what, sizeof what);
        snprintf(request, sizeof request, "%d", error->request_code);
        XGetErrorDatabaseText(display, "XRequest", request, request, name, sizeof name);
        fprintf(stderr, "%s: X error %s in %s ignored (the window manager went away?); the show goes on\n",
                program_invocation_short_name, what, name);
    }
    return 0;
}

} // namespace

void DisplayNamed(char* out, size_t size) {
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    if (wayland && *wayland)
        snprintf(out, size, "WAYLAND_DISPLAY=%s", wayland);
    else
        snprintf(out, size, "DISPLAY=%s", x11 ? x11 : "");
}

int VideoUp(void) {
    if (VideoState) return VideoState > 0;
    VideoState = -1;
    const char* chosen = getenv("SDL_VIDEODRIVER");
    const char* x11 = getenv("DISPLAY");
    const char* wayland = getenv("WAYLAND_DISPLAY");
    if (!chosen || !*chosen) {
        if ((!x11 || !*x11) && (!wayland || !*wayland)) {
            HostSetProblem("no display: neither DISPLAY nor WAYLAND_DISPLAY is set");
            return 0;
        }
        // Only the display the environment names; SDL would otherwise go on
        // to other systems and their own complaints.
        if (!wayland || !*wayland) SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        char named[160];
        DisplayNamed(named, sizeof named);
        HostSetProblem("no display: %s (%s)", SDL_GetError(), named);
        return 0;
    }
    // Drivers that draw nowhere are no display for a program meant to be seen,
    // unless asked for by name.
    const char* driver = SDL_GetCurrentVideoDriver();
    if ((!chosen || !*chosen) && driver && (strcmp(driver, "offscreen") == 0 || strcmp(driver, "dummy") == 0)) {
        HostSetProblem("no display: only SDL's %s video driver is available", driver);
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return 0;
    }
    // After SDL's start, which puts a handler of its own in place that ends
    // in Xlib's.
    if (driver && strcmp(driver, "x11") == 0) XSetErrorHandler(KeepGoingOnXError);
    VideoState = 1;
    return 1;
}

void NoteConnection(SDL_Window* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!XDisplay && SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
        XDisplay = info.info.x11.display;
}

int WaitOnConnection(uint32_t timeoutMs) {
    if (!XDisplay) return 0;
    // On the X connection itself: SDL's own wait reads the connection a
    // dozen times a call, about a tenth of what a minimised window costs
    // while it waits out each 20 ms step. Whatever arrives ends the wait;
    // the next poll takes it through SDL.
    XFlush(XDisplay);
    if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) || XEventsQueued(XDisplay, QueuedAlready) > 0) return 1;
    struct pollfd connection = {ConnectionNumber(XDisplay), POLLIN, 0};
    poll(&connection, 1, (int)timeoutMs);
    return 1;
}

} // namespace sdlhost
