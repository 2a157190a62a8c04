// logo-from-png: a logo.bmp the program reads, made from any PNG. The
// program's loader wants an 8-bit picture with all 256 palette entries;
// general converters write a shorter palette for a picture of few colours,
// which moves the pixels and shows garbage. Here the palette is always
// full, a picture of more than 256 colours is reduced (median cut, so the
// same PNG always gives the same BMP), and the size is checked against what
// the loader accepts before anything is decoded.
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

#include "tools/assetgen/common.h"
#include "tools/assetgen/pngread.h"

namespace assetgen {
namespace {

// Where the swing keeps a logo in view: its left edge moves from x -159 to
// 199 (20 plus the sine table's -179..179) and the frame's margins hide
// x < 20 and x >= 660, so picture columns 179..460 are seen all the time.
// The band above the pages is 130 rows high.
constexpr int ViewLeft = 179, ViewWidth = 282, ViewHeight = 130;

struct Colour {
    uint32_t Rgb;   // 0xRRGGBB
    uint64_t Count; // pixels of this colour
};

int Channel(uint32_t rgb, int c) { return (int)(rgb >> (16 - 8 * c)) & 0xFF; }

// A box of the median cut: a range of the colour list.
struct Box {
    size_t Begin, End;
    int Widest; // the channel (0 red, 1 green, 2 blue) with the largest spread
    int Spread;
};

Box MakeBox(const std::vector<Colour>& colours, size_t begin, size_t end) {
    Box box{begin, end, 0, -1};
    for (int c = 0; c < 3; c++) {
        int lo = 255, hi = 0;
        for (size_t i = begin; i < end; i++) {
            lo = std::min(lo, Channel(colours[i].Rgb, c));
            hi = std::max(hi, Channel(colours[i].Rgb, c));
        }
        if (hi - lo > box.Spread) {
            box.Spread = hi - lo;
            box.Widest = c;
        }
    }
    return box;
}

// Splits the colour list (sorted by colour) into at most 256 boxes: always
// the box of the largest spread, at the pixel-weighted median of its widest
// channel. Ties go to the earlier box, so the result depends on the picture
// alone. Returns the box of each colour and fills the palette with each box's
// weighted mean.
std::vector<uint8_t> MedianCut(std::vector<Colour>& colours, uint32_t palette[256]) {
    std::vector<Box> boxes{MakeBox(colours, 0, colours.size())};
    while (boxes.size() < 256) {
        size_t pick = boxes.size();
        for (size_t b = 0; b < boxes.size(); b++)
            if (boxes[b].End - boxes[b].Begin > 1 && (pick == boxes.size() || boxes[b].Spread > boxes[pick].Spread))
                pick = b;
        if (pick == boxes.size()) break; // every box holds one colour
        const Box box = boxes[pick];
        const int c = box.Widest;
        std::stable_sort(colours.begin() + (long)box.Begin, colours.begin() + (long)box.End,
                         [c](const Colour& a, const Colour& b) { return Channel(a.Rgb, c) < Channel(b.Rgb, c); });
        uint64_t total = 0, seen = 0;
        for (size_t i = box.Begin; i < box.End; i++) total += colours[i].Count;
        size_t cut = box.Begin + 1;
        for (size_t i = box.Begin; i < box.End - 1; i++) {
            seen += colours[i].Count;
            cut = i + 1;
            if (seen * 2 >= total) break;
        }
        boxes[pick] = MakeBox(colours, box.Begin, cut);
        boxes.push_back(MakeBox(colours, cut, box.End));
    }
    std::vector<uint8_t> boxOf(colours.size());
    for (size_t b = 0; b < boxes.size(); b++) {
        uint64_t sum[3] = {0, 0, 0}, n = 0;
        for (size_t i = boxes[b].Begin; i < boxes[b].End; i++) {
            for (int c = 0; c < 3; c++) sum[c] += (uint64_t)Channel(colours[i].Rgb, c) * colours[i].Count;
            n += colours[i].Count;
            boxOf[i] = (uint8_t)b;
        }
        uint32_t rgb = 0;
        for (int c = 0; c < 3; c++) rgb = rgb << 8 | (uint32_t)((sum[c] + n / 2) / n);
        palette[b] = rgb;
    }
    return boxOf;
}

} // namespace

int RunLogoFromPng(int argc, char** argv) {
    if (argc != 2) throw UsageError("logo-from-png needs IN.png OUT.bmp");
    const std::string in = argv[0], out = argv[1];
    std::vector<uint8_t> file;
    RgbaPicture png;
    std::string why;
    if (!ReadPngFile(in, file, why) || !DecodePng(file.data(), file.size(), png, why))
        throw std::runtime_error(in + ": " + why);
    file = std::vector<uint8_t>();
    const int width = png.Width, height = png.Height;
    // Placed in the columns that stay in view, centred there; a wider picture
    // is cut as evenly as the swing allows at its two ends.
    int left = ViewLeft + (ViewWidth - width) / 2, cutLeft = 0, cutRight = 0;
    if (width > ViewWidth) {
        cutLeft = std::min(ViewLeft, (width - ViewWidth) / 2);
        cutRight = width - ViewWidth - cutLeft;
        left = ViewLeft - cutLeft;
    }
    // Rows of the picture format are whole words: black columns widen it.
    const int stored = (left + width + 3) & ~3;
    if ((uint64_t)stored * (uint64_t)height > LoaderMaxPixels)
        throw std::runtime_error(in + ": " + std::to_string(width) + " x " + std::to_string(height) +
                                 " pixels, placed in a picture " + std::to_string(stored) +
                                 " wide where the swing keeps them in view: more than the " +
                                 std::to_string(LoaderMaxPixels) + " the program's picture loader accepts");
    const std::vector<uint8_t>& rgba = png.Pixels;

    // What shows through a transparent pixel is the black band behind the logo.
    std::vector<uint32_t> rgb((size_t)stored * height, 0);
    bool transparent = false, black = false;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) {
            const uint8_t* p = &rgba[((size_t)y * width + x) * 4];
            const uint32_t a = p[3];
            transparent = transparent || a != 255;
            uint32_t v = 0;
            for (int c = 0; c < 3; c++) v = v << 8 | (p[c] * a + 127) / 255;
            rgb[(size_t)y * stored + left + x] = v;
            black = black || v == 0;
        }

    std::vector<uint32_t> sorted = rgb;
    std::sort(sorted.begin(), sorted.end());
    std::vector<Colour> colours;
    for (uint32_t v : sorted) {
        if (colours.empty() || colours.back().Rgb != v)
            colours.push_back({v, 1});
        else
            colours.back().Count++;
    }
    const size_t found = colours.size();
    Palette palette;
    std::vector<uint8_t> indexOf(found); // for the colours in sorted order
    if (found <= 256) {
        for (size_t i = 0; i < found; i++) {
            palette.rgb[i] = colours[i].Rgb;
            indexOf[i] = (uint8_t)i;
        }
    } else {
        std::vector<Colour> cut = colours;
        std::vector<uint8_t> boxOf = MedianCut(cut, palette.rgb);
        for (size_t i = 0; i < found; i++) {
            const auto at = std::lower_bound(colours.begin(), colours.end(), cut[i].Rgb,
                                             [](const Colour& a, uint32_t v) { return a.Rgb < v; });
            indexOf[(size_t)(at - colours.begin())] = boxOf[i];
        }
    }

    Picture picture;
    picture.width = stored;
    picture.height = height;
    picture.index.resize(rgb.size());
    for (size_t i = 0; i < rgb.size(); i++) {
        const auto at = std::lower_bound(colours.begin(), colours.end(), rgb[i],
                                         [](const Colour& a, uint32_t v) { return a.Rgb < v; });
        picture.index[i] = indexOf[(size_t)(at - colours.begin())];
    }
    WriteBmp8(out, picture, palette);

    // Written: what was changed on the way, one note each.
    const bool padded = left > 0 || stored > left + width;
    if (found > 256 && (black || !padded))
        std::fprintf(stderr, "tamrix-assetgen: note: %s has %zu colours, reduced to 256\n", in.c_str(), found);
    else if (found > 256)
        std::fprintf(stderr,
                     "tamrix-assetgen: note: %s has %zu colours and no black for the columns around it, reduced to "
                     "256 with black\n",
                     in.c_str(), found - 1);
    if (transparent)
        std::fprintf(stderr, "tamrix-assetgen: note: %s has transparent pixels; they are black, as behind the logo\n",
                     in.c_str());
    if (width > ViewWidth)
        std::fprintf(stderr,
                     "tamrix-assetgen: note: %s is %d pixels wide and %d stay in view through the whole swing: its "
                     "ends cut %d pixels off the left and %d off the right\n",
                     in.c_str(), width, ViewWidth, cutLeft, cutRight);
    if (height > ViewHeight)
        std::fprintf(stderr, "tamrix-assetgen: note: %s is %d pixels high; the band above the pages shows %d\n",
                     in.c_str(), height, ViewHeight);
    return 0;
}

} // namespace assetgen
