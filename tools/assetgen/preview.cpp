// tamrix-preview OUTDIR: pictures of the shipped data for the documentation,
// drawn by the program's own loader and renderer. Run it in a show folder
// (the run folder): it reads c64font.bmp, logo.bmp and tamrix.txt as the
// program does, loose or from tamrix.dat, and writes font.png, logo.png,
// swing.png (the logo at both ends of its swing) and page0.png .. page7.png
// into OUTDIR, which it makes when needed.
#include <png.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "pagetext/pagetext.h"
#include "render/render.h"
#include "resfs/resfs.h"

namespace {

// PNG without time or text chunks, so the same picture gives the same bytes.
// Empty on success, else why not.
std::string WritePng(const std::string& path, const uint32_t* pixels, int width, int height) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return std::strerror(errno);
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info || setjmp(png_jmpbuf(png))) {
        const int error = errno;
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
        return error ? std::strerror(error) : "libpng failed";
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
    const bool failed = std::ferror(f) != 0;
    if (std::fclose(f) != 0 || failed) return std::strerror(errno);
    return "";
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

// A picture that did not load: the resource layer or the loader says why.
int FailLoad(const char* name) { return Fail(ResProblem[0] ? ResProblem : std::string("cannot load ") + name); }

int FailWrite(const std::string& path, const std::string& why) { return Fail("cannot write " + path + ": " + why); }

} // namespace

const char Usage[] = "usage: tamrix-preview OUTDIR\n"
                     "Draws the font sheet, the logo and the eight pages of the data in the current\n"
                     "folder (loose files or tamrix.dat, as the program reads them) with the program's\n"
                     "own loader and renderer, as PNG files into OUTDIR, which is made when needed.\n"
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
    std::error_code made;
    std::filesystem::create_directories(argv[1], made);
    if (made) return Fail("cannot make " + std::string(argv[1]) + ": " + made.message());

    // The data as the program finds it: a loose file first, else the archive's entry.
    SetArchiveName("tamrix.dat");
    int32_t w = 0, h = 0;
    uint32_t* sheet = LoadBmp(FontSheetName, &w, &h);
    if (!sheet) return FailLoad(FontSheetName);
    std::vector<uint32_t> big = Enlarge(sheet, w, h, 2);
    std::string why = WritePng(out + "font.png", big.data(), w * 2, h * 2);
    if (!why.empty()) return FailWrite(out + "font.png", why);
    std::free(sheet);

    uint32_t* logo = LoadBmp("logo.bmp", &w, &h);
    if (!logo) return FailLoad("logo.bmp");
    why = WritePng(out + "logo.png", logo, w, h);
    if (!why.empty()) return FailWrite(out + "logo.png", why);
    // The band above the pages at the two ends of the logo's swing, one above
    // the other, as the frame shows them: the left edge at x -159 and at 199
    // (20 plus the sine table's extremes), the margins at x < 20 and
    // x >= 660 black. A grey line parts the two.
    const int bandWidth = 680, bandHeight = 150, side = 20, logoY = 20, parting = 2;
    std::vector<uint32_t> swing(static_cast<size_t>(bandWidth) * (2 * bandHeight + parting), 0);
    for (int end = 0; end < 2; ++end) {
        uint32_t* band = swing.data() + static_cast<size_t>(end) * (bandHeight + parting) * bandWidth;
        BlitImage(band, bandWidth, bandHeight, end ? 199 : -159, logoY, logo, w, h);
        for (int y = 0; y < bandHeight; ++y) {
            std::fill(band + y * bandWidth, band + y * bandWidth + side, 0u);
            std::fill(band + y * bandWidth + bandWidth - side, band + (y + 1) * bandWidth, 0u);
        }
    }
    std::fill(swing.begin() + static_cast<size_t>(bandHeight) * bandWidth,
              swing.begin() + static_cast<size_t>(bandHeight + parting) * bandWidth, 0x606060u);
    why = WritePng(out + "swing.png", swing.data(), bandWidth, 2 * bandHeight + parting);
    if (!why.empty()) return FailWrite(out + "swing.png", why);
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
        why = WritePng(out + name, frame.data(), width, height);
        if (!why.empty()) return FailWrite(out + name, why);
    }
    for (FontAtlas* a : atlases) std::free(a);
    return 0;
}
