// Live pages: the page text is watched on disk while the show runs, and a
// changed text is shown without a restart.
//
// The file is the loose "tamrix.txt", or the archive "tamrix.dat" when there
// is no loose file. Its modification time and size are looked at about once
// a second, without opening it; a change is read only once the file has
// stayed the same for half a second, so a half-saved file never shows. The
// new pages replace the old ones at rest (after a turn, at its end) and the
// visible page is drawn again at once. A file that cannot be read, or is
// gone, leaves the pages on screen as they are.
#pragma once

#include <cstdint>

constexpr uint32_t LiveCheckMs = 1000; // between looks at the file
constexpr uint32_t LiveSettleMs = 500; // unchanged this long before reading

struct Show;

// What start-up has loaded: the state the watch compares with.
void LivePagesStart(Show* show);
// Once per frame, before the turn step.
void LivePagesStep(Show* show);
// Gives back a text read and not yet shown.
void LivePagesEnd(Show* show);
