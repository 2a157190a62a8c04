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

#include <cstddef>
#include <cstdint>

constexpr uint32_t LiveCheckMs = 1000; // between looks at the file
constexpr uint32_t LiveSettleMs = 500; // unchanged this long before reading

struct Show;

// The most of a page text the program reads, loose or from the archive: far
// more than a page book holds, and what tamrix-lint checks.
constexpr size_t PageTextLimit = (size_t)1 << 20;

// A page text's bytes as read, at most PageTextLimit of them.
struct PageText {
    unsigned char* Bytes; // the caller frees them
    size_t Size;
    int Cut; // the text goes on past the limit; only its beginning was read
};

// Reads "tamrix.txt" (loose, else the archive's entry) as the program shows
// it. 1 when read; 0 with ResProblem saying why (an archive entry over the
// limit is refused unread).
int ReadPageText(PageText* text);
// The page book of the text, over whatever the grids held.
void ParsePageText(const PageText* text, unsigned char* charGrid, int32_t* attrGrid);
uint64_t PageTextHash(const PageText* text);

// What start-up has loaded: the state the watch compares with.
void LivePagesStart(Show* show);
// Once per frame, before the turn step.
void LivePagesStep(Show* show);
// Gives back a text read and not yet shown.
void LivePagesEnd(Show* show);
