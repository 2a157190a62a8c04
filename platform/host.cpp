// Picks the host by name (the settings' Host; "sdl" unless told otherwise,
// "web" in the browser build), keeps the settings the hosts read, and resets
// the layer for whoever starts it afresh.
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/layer.h"

const Host* SdlHost(void) __attribute__((weak));

namespace {

const Host* Current = nullptr;
char Problem[256];
HostSettings Settings;

// Every host by the name TAMRIX_HOST gives it; the first is the default.
// The SDL host is linked only into programs that show a window (it brings
// SDL, the audio and X libraries along); elsewhere its entry is null.
struct HostEntry {
    const char* Name;
    const Host* (*Get)(void);
};

const HostEntry Hosts[] = {
#ifdef __EMSCRIPTEN__
    // In a browser the page is the only desktop there is.
    {.Name = "web", .Get = WebHost},
#else
    {.Name = "sdl", .Get = SdlHost},
#endif
    {.Name = "headless", .Get = HeadlessHost},
};

// A host this program was built without counts as unknown.
const Host* GetHost(const HostEntry& h) { return h.Get ? h.Get() : nullptr; }

} // namespace

void PlatformSetHost(const Host* host) { Current = host; }

void PlatformSetSettings(const HostSettings* settings) { Settings = *settings; }

const HostSettings* PlatformSettings(void) { return &Settings; }

const char* HostProblem(void) { return Problem; }

void HostSetProblem(const char* format, ...) {
    va_list args;
    va_start(args, format);
    vsnprintf(Problem, sizeof Problem, format, args);
    va_end(args);
}

const Host* PlatformHost(void) {
    if (Current) return Current;
    const char* name = Settings.Host;
    if (name && *name) {
        for (const HostEntry& h : Hosts)
            if (strcmp(name, h.Name) == 0 && GetHost(h)) return Current = GetHost(h);
        char names[128] = "";
        for (const HostEntry& h : Hosts) {
            if (names[0]) strncat(names, ", ", sizeof names - strlen(names) - 1);
            strncat(names, h.Name, sizeof names - strlen(names) - 1);
        }
        fprintf(stderr, "TAMRIX_HOST=%s is not a host of ours (%s); using %s\n", name, names, Hosts[0].Name);
    }
    if (GetHost(Hosts[0])) return Current = GetHost(Hosts[0]);
    // A tool or test without the SDL host that did not start its own.
    fprintf(stderr, "this program has no %s host; using %s\n", Hosts[0].Name, Hosts[1].Name);
    return Current = GetHost(Hosts[1]);
}

const Host* LayerHost(void) { return PlatformHost(); }

void PlatformReset(void) {
    LayerResetWindows();
    LayerResetDirectDraw();
    TraceReset();
}

void PlatformLoseSurfaces(void) { LayerLoseSurfaces(); }
