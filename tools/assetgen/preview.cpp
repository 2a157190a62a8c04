// tamrix-preview OUTDIR: pictures of the shipped data for the documentation,
// drawn by the program's own loader and renderer. Run it in a folder that
// holds c64font.bmp, logo.bmp and tamrix.txt (the run folder); it writes
// font.png, logo.png and page0.png .. page7.png into OUTDIR.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <string>
#include <vector>

#include "pagetext/pagetext.h"
#include "render/render.h"

namespace {

// PNG without time or text chunks, so the same picture gives the same bytes.
bool WritePng(const std::string& path, const uint32_t* pixels, int width, int height) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, width, height, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    std::vector<png_byte> row(static_cast<size_t>(width) * 3);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint32_t p = pixels[static_cast<size_t>(y) * width + x];
            row[x * 3] = (p >> 16) & 0xFF;
            row[x * 3 + 1] = (p >> 8) & 0xFF;
            row[x * 3 + 2] = p & 0xFF;
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return std::fclose(f) == 0;
}

std::vector<uint32_t> Enlarge(const uint32_t* src, int width, int height, int scale) {
    std::vector<uint32_t> out(static_cast<size_t>(width) * scale * height * scale);
    for (int y = 0; y < height * scale; ++y)
        for (int x = 0; x < width * scale; ++x)
            out[static_cast<size_t>(y) * width * scale + x] = src[(y / scale) * width + x / scale];
    return out;
}

int Fail(const std::string& what) {
    std::fprintf(stderr, "tamrix-preview: %s\n", what.c_str());
    return 1;
}

} // namespace

const char Usage[] = "usage: tamrix-preview OUTDIR\n"
                     "Draws the font sheet, the logo and the eight pages of the data in the current\n"
                     "folder with the program's own loader and renderer, as PNG files into OUTDIR.\n"
                     "  --help, --version\n"
                     "Exit status: 0 written, 1 data or output trouble, 2 a wrong command line.\n";

int main(int argc, char** argv) {
    if (argc == 2 && (!std::strcmp(argv[1], "--help") || !std::strcmp(argv[1], "-h"))) {
        std::fputs(Usage, stdout);
        return 0;
    }
    if (argc == 2 && !std::strcmp(argv[1], "--version")) {
        std::printf("tamrix-preview %s\n", TAMRIX_VERSION);
        return 0;
    }
    if (argc != 2 || (argv[1][0] == '-' && argv[1][1] != 0)) {
        std::fprintf(stderr, "tamrix-preview: %s; try tamrix-preview --help\n",
                     argc != 2 ? "give one output folder" : (std::string("unknown option ") + argv[1]).c_str());
        return 2;
    }
    const std::string out = std::string(argv[1]) + "/";

    int32_t w = 0, h = 0;
    uint32_t* sheet = LoadBmp(FontSheetName, &w, &h);
    if (!sheet) return Fail("cannot load c64font.bmp");
    std::vector<uint32_t> big = Enlarge(sheet, w, h, 2);
    if (!WritePng(out + "font.png", big.data(), w * 2, h * 2)) return Fail("cannot write font.png");
    std::free(sheet);

    uint32_t* logo = LoadBmp("logo.bmp", &w, &h);
    if (!logo) return Fail("cannot load logo.bmp");
    if (!WritePng(out + "logo.png", logo, w, h)) return Fail("cannot write logo.png");
    std::free(logo);

    FontAtlasSet atlases = {};
    for (int c = 0; c < ColourCount; ++c)
        if (!(atlases[c] = BuildFontAtlas(c))) return Fail("cannot build the font atlases");
    static PageBook book;
    LoadPageBook("tamrix.txt", book.CharGrid, book.AttrGrid);

    // Each page in the colours of the static pass, over the space-tiled
    // background. The static pass leaves the two animated characters as
    // empty slots, so their cells are taken from an animated pass at t = 0;
    // colour effects keep their static colour, which a still reads best in.
    const int margin = 16;
    const int width = PageColumns * GlyphSize + 2 * margin;
    const int height = PageRows * GlyphSize + 2 * margin;
    std::vector<uint32_t> frame(static_cast<size_t>(width) * height);
    for (int page = 0; page < PageCount; ++page) {
        ResetEffectPhases();
        FillWithSpaces(frame.data(), width, height, atlases[1], GlyphSize, GlyphSize);
        DrawPageStatic(frame.data(), width, height, margin, margin, atlases, book.AttrGrid, GlyphSize, GlyphSize,
                       book.CharGrid, page);
        std::vector<uint32_t> animated = frame;
        DrawPageAnimated(animated.data(), width, height, margin, margin, atlases, book.AttrGrid, GlyphSize, GlyphSize,
                         book.CharGrid, page, 0);
        for (int r = 0; r < PageRows; ++r)
            for (int c = 0; c < PageColumns; ++c) {
                unsigned char ch = book.CharGrid[page * PageCells + r * PageColumns + c];
                if (ch != '*' && ch != 0xE7) continue;
                for (int y = 0; y < GlyphSize; ++y) {
                    size_t at = static_cast<size_t>(margin + r * GlyphSize + y) * width + margin + c * GlyphSize;
                    std::copy(animated.begin() + at, animated.begin() + at + GlyphSize, frame.begin() + at);
                }
            }
        std::string name = "page" + std::to_string(page) + ".png";
        if (!WritePng(out + name, frame.data(), width, height)) return Fail("cannot write " + name);
    }
    for (FontAtlas* a : atlases) std::free(a);
    return 0;
}
