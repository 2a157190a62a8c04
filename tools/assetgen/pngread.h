// Reading an author's PNG for logo-from-png: the file itself, refused at once
// when it is no regular file or larger than any PNG of a picture the program
// takes, and its pixels, decoded with libpng's limits set so that no chunk
// can cost more memory than the picture could.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace assetgen {

// The program's picture loader refuses more pixels than this.
constexpr uint64_t LoaderMaxPixels = 16u * 1024 * 1024;

// The most bytes a PNG may have: the most pixels the loader takes, as 16-bit
// RGBA stored without compression, is 128 MB; the rest is room for row
// filters, zlib's framing and the odd text chunk.
constexpr size_t MaxPngBytes = 192u * 1024 * 1024;

// The most memory one chunk besides the pixels may take, decompressed text
// and colour profiles included (libpng's own default).
constexpr size_t MaxChunkBytes = 8000000;

// Reads a PNG file whole. Never waits on a FIFO or a device, and reads no
// more than MaxPngBytes; stops after its first bytes when they are not a
// PNG's signature. False with why set ("a FIFO, not a regular file",
// "not a PNG picture", "cannot be read: ...").
bool ReadPngFile(const std::string& path, std::vector<uint8_t>& bytes, std::string& why);

struct RgbaPicture {
    int Width = 0, Height = 0;
    std::vector<uint8_t> Pixels; // 8-bit R, G, B, A; top row first
};

// Decodes PNG bytes to 8-bit RGBA in the sRGB the screen shows. Refuses a
// picture that, widened to a multiple of 4 as the BMP rows need, has more
// than LoaderMaxPixels, before any pixel is decoded. False with why set.
bool DecodePng(const uint8_t* data, size_t size, RgbaPicture& picture, std::string& why);

} // namespace assetgen
