// The program's icon, drawn here as text so that it needs no image file.
#include "platform/host.h"

namespace {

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

// Starts all zero as a namespace-scope array; TamrixIconPixels fills it on its first call and
// hands out the same table afterwards.
uint32_t IconPixels[32 * 32];

} // namespace

const uint32_t* TamrixIconPixels(void) {
    // A zero first pixel means the table is not built yet. Every colour written below is nonzero,
    // so after one pass this test fails and later calls only return the filled table.
    if (!IconPixels[0]) {
        for (int y = 0; y < 32; y++)
            for (int x = 0; x < 32; x++) {
                // Row y, character x of the art becomes pixel y*32+x, row by row: '#' gets the
                // border colour, 'o' the letter's colour, and any other character, the dots
                // included, the background.
                char c = IconArt[y][x];
                IconPixels[y * 32 + x] = c == '#' ? 0xFF7869C4u : c == 'o' ? 0xFFA5A5FFu : 0xFF40318Du;
            }
    }
    return IconPixels;
}
