// Picks the host (TAMRIX_HOST, "sdl" unless told otherwise) and holds the
// program's built-in icon.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/layer.h"

namespace {

const Host* Current = nullptr;

// A C64-style "T" in light blue on the machine's dark blue, with a border.
const char* const IconArt[32] = {
    "################################", "#..............................#", "#..............................#",
    "#..............................#", "#...oooooooooooooooooooooooo...#", "#...oooooooooooooooooooooooo...#",
    "#...oooooooooooooooooooooooo...#", "#...oooooooooooooooooooooooo...#", "#...........oooooooo...........#",
    "#...........oooooooo...........#", "#...........oooooooo...........#", "#...........oooooooo...........#",
    "#...........oooooooo...........#", "#...........oooooooo...........#", "#...........oooooooo...........#",
    "#...........oooooooo...........#", "#...........oooooooo...........#", "#...........oooooooo...........#",
    "#...........oooooooo...........#", "#...........oooooooo...........#", "#...........oooooooo...........#",
    "#...........oooooooo...........#", "#...........oooooooo...........#", "#...........oooooooo...........#",
    "#...........oooooooo...........#", "#...........oooooooo...........#", "#..............................#",
    "#..............................#", "#.#.#.#.#.#.#.#.#.#.#.#.#.#.#..#", "#..............................#",
    "#..............................#", "################################",
};

uint32_t IconPixels[32 * 32];

} // namespace

const uint32_t* TamrixIconPixels(void) {
    if (!IconPixels[0]) {
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 32; x++) {
                char c = IconArt[y][x];
                IconPixels[y * 32 + x] = c == '#' ? 0xFF7869C4u : c == 'o' ? 0xFFA5A5FFu : 0xFF40318Du;
            }
    }
    return IconPixels;
}

void PlatformSetHost(const Host* host) { Current = host; }

const Host* PlatformHost(void) {
    if (Current) return Current;
    const char* name = getenv("TAMRIX_HOST");
    if (name && strcmp(name, "headless") == 0) {
        Current = HeadlessHost();
    } else {
        if (name && *name && strcmp(name, "sdl") != 0)
            fprintf(stderr, "TAMRIX_HOST=%s is not a host of ours (sdl, headless); using sdl\n", name);
        Current = SdlHost();
    }
    return Current;
}

const Host* LayerHost(void) { return PlatformHost(); }
