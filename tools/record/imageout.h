// Still and animated picture output for tamrix-record: PNG stills (libpng) and
// an animated GIF (giflib). Every file is written under a temporary name and
// renamed into place only when complete, so an error never leaves a
// half-written picture behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Writes 32-bit 0x00RRGGBB pixels (row stride = width) as an RGB PNG.
// Returns "" on success, otherwise what went wrong.
std::string WritePng(const std::string& path, const uint32_t* pixels, int width, int height);

// An animated GIF built frame by frame. Frames identical to the one before
// only lengthen its display time; otherwise only the rectangle that changed is
// stored, with its own palette (exact when it has at most 256 colours).
struct GifOutput {
    std::string Path;
    std::string TempPath;
    void* File = nullptr; // GifFileType
    int Width = 0;
    int Height = 0;
    std::vector<uint32_t> Shown;   // what a viewer shows after the written frames
    std::vector<uint32_t> Pending; // the frame not yet written
    int PendingDelay = 0;          // its display time in 1/100 s
    bool HavePending = false;
    bool First = true;
    std::string Error;
};

// "" on success, otherwise what went wrong (nothing is left on disk then).
std::string GifOpen(GifOutput& gif, const std::string& path, int width, int height);
// delay: display time of this frame in 1/100 s.
std::string GifAddFrame(GifOutput& gif, const uint32_t* pixels, int delay);
// Writes what is pending and renames the file into place.
std::string GifClose(GifOutput& gif);
// Drops the file being written.
void GifAbort(GifOutput& gif);
