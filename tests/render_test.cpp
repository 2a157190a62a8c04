// The renderer: clipping blits, BMP files as their writers store them,
// font atlases cut from a synthetic sheet, and page drawing with its
// colour in force and animation phases.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <string>
#include <vector>

#include "pagetext/pagetext.h"
#include "pagelint/lint.h"
#include "render/render.h"
#include "resfixture.h"

using resfixture::Bytes;

namespace {

// ---- Blits -------------------------------------------------------------------

struct BlitCase {
    // Destination size, the position of the source's top-left corner in the destination, and
    // source size, in that order.
    const char* Name;
    int32_t DstW, DstH, X, Y, SrcW, SrcH;
};

// Each case checks every destination pixel against the overlap worked out in 64-bit arithmetic.
// The cases cover edges and corners, sources that touch the destination without overlapping it,
// sources larger than the destination, empty and negative sizes, and positions near the int32
// limits, where X + SrcW does not fit in 32 bits.
TEST(Blit, CopiesTheVisiblePartAtEveryEdge) {
    const std::vector<BlitCase> cases = {
        {"inside", 8, 6, 2, 1, 4, 3},
        {"left edge", 8, 6, -1, 1, 4, 3},
        {"right edge", 8, 6, 6, 1, 4, 3},
        {"top edge", 8, 6, 2, -2, 4, 3},
        {"bottom edge", 8, 6, 2, 5, 4, 3},
        {"top-left corner", 8, 6, -3, -2, 4, 3},
        {"top-right corner", 8, 6, 7, -1, 4, 3},
        {"bottom-left corner", 8, 6, -2, 4, 4, 3},
        {"bottom-right corner", 8, 6, 5, 4, 4, 3},
        {"touching left", 8, 6, -4, 1, 4, 3},
        {"touching right", 8, 6, 8, 1, 4, 3},
        {"touching top", 8, 6, 2, -3, 4, 3},
        {"touching bottom", 8, 6, 2, 6, 4, 3},
        {"larger than the destination", 8, 6, -3, -2, 15, 11},
        {"larger, flush at the origin", 8, 6, 0, 0, 9, 7},
        {"glyph at x = -3", 680, 496, -3, 40, 16, 16},
        {"glyph at x = 672", 680, 496, 672, 40, 16, 16},
        {"glyph at y = 488", 680, 496, 40, 488, 16, 16},
        {"zero width", 8, 6, 5, 1, 0, 3},
        {"negative height", 8, 6, 1, 1, 4, -2},
        {"far left", 8, 6, INT32_MIN + 2, 1, 4, 3},
        {"far right", 8, 6, INT32_MAX - 1, 1, 4, 3},
        {"far below with a tall source", 8, 6, 1, INT32_MAX - 2, 4, 3},
    };
    for (const BlitCase& c : cases) {
        SCOPED_TRACE(c.Name);
        // Negative sizes are clamped to zero, so the negative-height case passes an empty source
        // buffer.
        std::vector<uint32_t> src((size_t)std::max(c.SrcW, 0) * std::max(c.SrcH, 0));
        // Top bytes set and black included: every word is copied as it is.
        for (size_t i = 0; i < src.size(); ++i) src[i] = i == 0 ? 0 : 0xA5000000u + (uint32_t)i;
        // Every destination word starts as a marker, so any write outside the expected overlap
        // shows up as a mismatch.
        std::vector<uint32_t> dst((size_t)c.DstW * c.DstH, 0x12345678u);
        BlitImage(dst.data(), c.DstW, c.DstH, c.X, c.Y, src.data(), c.SrcW, c.SrcH);
        int64_t changed = 0;
        for (int32_t y = 0; y < c.DstH; ++y) {
            for (int32_t x = 0; x < c.DstW; ++x) {
                // The subtraction is done in 64 bits: for "far left", x = 0 gives sx = 0 -
                // (INT32_MIN + 2) = 2^31 - 2, which is past SrcW, so no pixel is inside.
                const int64_t sx = (int64_t)x - c.X, sy = (int64_t)y - c.Y;
                const bool inside = sx >= 0 && sy >= 0 && sx < c.SrcW && sy < c.SrcH;
                const uint32_t want = inside ? src[sy * c.SrcW + sx] : 0x12345678u;
                ASSERT_EQ(dst[(size_t)y * c.DstW + x], want) << "at " << x << "," << y;
                changed += inside;
            }
        }
        // A touching source lies just outside the destination; for example, X = -4 with width 4
        // covers columns -4 to -1, so no pixel may change.
        if (std::string(c.Name).rfind("touching", 0) == 0) {
            EXPECT_EQ(changed, 0);
        }
    }
}

// Each sheet word holds its own index, so a wrong source offset shows up at once. As the checks
// read, slot s occupies words s * 256 onward, with a row stride of 16. Slot 0 comes from sheet
// pixel (16, 0) and slot 255 from (48, 16).
TEST(Blit, CopyTileFillsFirstAndLastSlot) {
    std::vector<uint32_t> sheet(64 * 32);
    for (size_t i = 0; i < sheet.size(); ++i) sheet[i] = (uint32_t)i;
    std::vector<uint32_t> tiles(256 * 256, 0xFFFFFFFFu);
    CopyTile(tiles.data(), 16, 16, 0, sheet.data(), 64, 16, 0);
    CopyTile(tiles.data(), 16, 16, 255, sheet.data(), 64, 48, 16);
    for (int i = 0; i < 16; ++i) {
        for (int j = 0; j < 16; ++j) {
            EXPECT_EQ(tiles[i * 16 + j], sheet[i * 64 + 16 + j]);
            EXPECT_EQ(tiles[255 * 256 + i * 16 + j], sheet[(16 + i) * 64 + 48 + j]);
        }
    }
    // Slots 1 to 254 must keep their 0xFFFFFFFF fill.
    for (size_t k = 256; k < 255 * 256; ++k) ASSERT_EQ(tiles[k], 0xFFFFFFFFu);
    // A tile of zero width and one of negative height must write nothing, so slot 1 keeps its
    // fill.
    CopyTile(tiles.data(), 0, 16, 1, sheet.data(), 64, 0, 0);
    CopyTile(tiles.data(), 16, -1, 1, sheet.data(), 64, 0, 0);
    EXPECT_EQ(tiles[256], 0xFFFFFFFFu);
}

// ---- BMP -----------------------------------------------------------------------

uint32_t PaletteColour(int i) { return (uint32_t)(i ^ 0x5A) << 16 | (uint32_t)(255 - i) << 8 | (uint32_t)i; }

// Width and Height are written into the header as given, so a test can set values the pixel data
// does not match; Signature can be edited to make the file invalid.
struct BmpSpec {
    int32_t Width = 0, Height = 0;
    std::vector<unsigned char> Indices; // top row first, Width x Height
    std::vector<uint32_t> Palette = DefaultPalette();
    char Signature[2] = {'B', 'M'};
    static std::vector<uint32_t> DefaultPalette() {
        std::vector<uint32_t> p(256);
        for (int i = 0; i < 256; ++i) p[i] = PaletteColour(i);
        return p;
    }
};

// An 8-bit BMP as a writer stores it: rows bottom-up, each padded to 4 bytes.
Bytes MakeBmp(const BmpSpec& s) {
    // The 54 bytes are the 14-byte file header and the 40-byte info header. The pixel offset is
    // 1078 = 54 + 256 * 4 palette bytes, the header size is 40, then come width, height, one plane
    // and 8 bits per pixel.
    Bytes out(54, 0);
    out[0] = (unsigned char)s.Signature[0];
    out[1] = (unsigned char)s.Signature[1];
    resfixture::PutLe32(out, 10, 1078);
    resfixture::PutLe32(out, 14, 40);
    resfixture::PutLe32(out, 18, s.Width);
    resfixture::PutLe32(out, 22, s.Height);
    out[26] = 1;
    out[28] = 8;
    for (int i = 0; i < 256; ++i) {
        const uint32_t c = s.Palette[i];
        // Each palette entry is stored as blue, green, red, then one reserved byte.
        out.push_back(c & 0xFF);
        out.push_back(c >> 8 & 0xFF);
        out.push_back(c >> 16 & 0xFF);
        out.push_back(0xAB); // ignored by readers
    }
    // Rounds the width up to a multiple of 4; for example, width 5 gives stride 8, so 3 bytes of
    // 0xEE padding follow each row.
    const int32_t stride = (s.Width + 3) & ~3;
    for (int32_t row = s.Height - 1; row >= 0; --row) {
        for (int32_t x = 0; x < stride; ++x) out.push_back(x < s.Width ? s.Indices[(size_t)row * s.Width + x] : 0xEE);
    }
    return out;
}

// Index i * 7 + 3 (mod 256) makes neighbouring pixels differ; for example, pixels 0, 1 and 2 get
// 3, 10 and 17.
BmpSpec Pattern(int32_t w, int32_t h) {
    BmpSpec s;
    s.Width = w;
    s.Height = h;
    for (int32_t i = 0; i < w * h; ++i) s.Indices.push_back((unsigned char)(i * 7 + 3));
    return s;
}

class Bmp : public ::testing::Test {
  protected:
    void SetUp() override { folder_.Enter("render_test"); }
    // Writes the bytes to t.bmp in the test folder and loads them. A negative recolour selects the
    // plain loader. The caller frees the returned pixels with free.
    uint32_t* Load(const Bytes& file, int32_t* w, int32_t* h, int32_t recolour = -1) {
        resfixture::WriteFile("t.bmp", file);
        return recolour < 0 ? LoadBmp("t.bmp", w, h) : LoadBmpRecoloured("t.bmp", w, h, recolour);
    }
    TestFolder folder_;
};

// The top row uses index 7 and the bottom row index 5, so the output must be top-down even though
// the file stores rows bottom-up. The loaded pixel carries a zero top byte.
TEST_F(Bmp, PaletteOrderAndBottomUpRows) {
    BmpSpec s;
    s.Width = 32;
    s.Height = 2;
    s.Indices.assign(32, 7); // top row
    s.Indices.resize(64, 5); // bottom row
    s.Palette[7] = 0x302010; // blue 0x10, green 0x20, red 0x30
    int32_t w = 0, h = 0;
    uint32_t* p = Load(MakeBmp(s), &w, &h);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(w, 32);
    EXPECT_EQ(h, 2);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(p[i], 0x00302010u);
        EXPECT_EQ(p[32 + i], PaletteColour(5));
    }
    std::free(p);

    // Indices 128 to 255 must select their own palette entries, just as the low ones do.
    BmpSpec high = Pattern(128, 1);
    for (int i = 0; i < 128; ++i) high.Indices[i] = (unsigned char)(128 + i);
    p = Load(MakeBmp(high), &w, &h);
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 128; ++i) EXPECT_EQ(p[i], PaletteColour(128 + i));
    std::free(p);
}

TEST_F(Bmp, RowPaddingIsSkippedForEveryWidth) {
    // The widths cover every remainder mod 4, and 33 needs a stride of 36, more than one word of
    // padding.
    for (int32_t w : {1, 2, 3, 4, 5, 6, 7, 9, 33}) {
        SCOPED_TRACE(w);
        const BmpSpec s = Pattern(w, 3);
        int32_t gw = 0, gh = 0;
        uint32_t* p = Load(MakeBmp(s), &gw, &gh);
        ASSERT_NE(p, nullptr);
        for (int32_t i = 0; i < w * 3; ++i) ASSERT_EQ(p[i], PaletteColour(s.Indices[i])) << i;
        std::free(p);
    }
}

// Recolouring with 7 changes only the pixels of index 1, to palette colour 7. Recolouring with 1
// gives the plain picture. Pixel 6 is index 7 and so shows colour 7 in both.
TEST_F(Bmp, RecolouringTouchesOnlyIndexOne) {
    BmpSpec s = Pattern(8, 2);
    s.Indices[0] = 1;
    s.Indices[5] = 1;
    s.Indices[6] = 7;
    const Bytes file = MakeBmp(s);
    int32_t w = 0, h = 0;
    uint32_t* plain = Load(file, &w, &h);
    uint32_t* seven = Load(file, &w, &h, 7);
    uint32_t* one = Load(file, &w, &h, 1);
    ASSERT_TRUE(plain && seven && one);
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(seven[i], s.Indices[i] == 1 ? PaletteColour(7) : plain[i]) << i;
        EXPECT_EQ(one[i], plain[i]) << i;
    }
    EXPECT_EQ(seven[6], PaletteColour(7));
    std::free(plain);
    std::free(seven);
    std::free(one);
}

TEST_F(Bmp, UnusableFilesGiveNullAndCloseTheirStream) {
    struct Case {
        const char* Name;
        Bytes File;
        // The output parameters start at -99 before each load, so -99 means the loader never wrote
        // them.
        int32_t Width, Height; // what the out-parameters get; -99: left alone
        const char* Says;      // part of ResProblem
    };
    BmpSpec badSignature = Pattern(4, 1);
    badSignature.Signature[1] = 'A';
    BmpSpec negative = Pattern(4, 2);
    // A negative height, which marks a top-down BMP, is rejected here rather than read.
    Bytes topDown = MakeBmp(negative);
    resfixture::PutLe32(topDown, 22, -2);
    Bytes bothNegative = topDown;
    resfixture::PutLe32(bothNegative, 18, -4);
    Bytes zeroWidth = topDown;
    resfixture::PutLe32(zeroWidth, 18, 0);
    resfixture::PutLe32(zeroWidth, 22, 2);
    // 65536 * 65536 = 2^32 pixels, a product that does not fit in 32 bits.
    Bytes huge = MakeBmp(Pattern(4, 1));
    resfixture::PutLe32(huge, 18, 65536);
    resfixture::PutLe32(huge, 22, 65536);
    Bytes overflowing = huge;
    // 40000 * 20000 = 800,000,000 pixels, which at 4 bytes each is 3.2 GB.
    resfixture::PutLe32(overflowing, 18, 40000);
    resfixture::PutLe32(overflowing, 22, 20000);
    // The 26-byte header of a picture that would take 2 GB and minutes to fill.
    Bytes bomb = MakeBmp(Pattern(4, 1));
    // Keeps bytes 0 to 25, so the width and height fields at 18 and 22 are the last ones present.
    // 23170^2 = 536,848,900 pixels, far over the 16,777,216 limit, so the size must be rejected
    // before any pixels are read.
    bomb.resize(26);
    resfixture::PutLe32(bomb, 18, 23170);
    resfixture::PutLe32(bomb, 22, 23170);
    const std::vector<Case> cases = {
        {"signature BA", MakeBmp(badSignature), -99, -99, "t.bmp: not a BMP picture (it does not begin with \"BM\")"},
        {"one byte", {'B'}, -99, -99, "t.bmp: not a BMP picture (it does not begin with \"BM\")"},
        {"empty", {}, -99, -99, "t.bmp: empty, not a BMP picture"},
        {"header cut after BM", {'B', 'M'}, 0, 0, "t.bmp: a width of 0 and a height of 0 describe no picture"},
        {"negative height", topDown, 4, -2, "t.bmp: a width of 4 and a height of -2 describe no picture"},
        {"negative width and height", bothNegative, -4, -2, "a width of -4 and a height of -2"},
        {"zero width", zeroWidth, 0, 2, "a width of 0 and a height of 2"},
        {"4 GiB of pixels", huge, 65536, 65536,
         "t.bmp: declares 65536 x 65536 pixels, more than the 16777216 (64 MB) a picture may have"},
        {"3.2 GB of pixels", overflowing, 40000, 20000, "declares 40000 x 20000 pixels"},
        {"2 GB header of 26 bytes", bomb, 23170, 23170, "t.bmp: declares 23170 x 23170 pixels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        // The count of open descriptors must be the same after each failed load, so every failure
        // path closes its stream.
        const int before = resfixture::OpenDescriptors();
        int32_t w = -99, h = -99;
        EXPECT_EQ(Load(c.File, &w, &h), nullptr);
        EXPECT_EQ(resfixture::OpenDescriptors(), before);
        EXPECT_EQ(w, c.Width);
        EXPECT_EQ(h, c.Height);
        EXPECT_NE(std::string(ResProblem).find(c.Says), std::string::npos) << ResProblem;
    }
    // The largest picture allowed still loads.
    Bytes largest = MakeBmp(Pattern(4, 1));
    resfixture::PutLe32(largest, 18, 4096);
    resfixture::PutLe32(largest, 22, 4096);
    int32_t lw = 0, lh = 0;
    uint32_t* loaded = Load(largest, &lw, &lh);
    EXPECT_NE(loaded, nullptr);
    std::free(loaded);
    int32_t w = -99, h = -99;
    // A file that does not exist leaves the output parameters untouched.
    EXPECT_EQ(LoadBmp("no-such.bmp", &w, &h), nullptr);
    EXPECT_EQ(w, -99);
}

// The palette is 1024 bytes and the pixels 4 * 2 = 8 bytes (a stride of 4 needs no padding), which
// gives the 1032 in the message.
TEST_F(Bmp, TruncatedFileIsCompletedWithTheEndValue) {
    // 4 x 2, cut after the first stored (bottom) row: the top row is read past
    // the end, as palette entry 0 from the archive and 0xFF from disk.
    BmpSpec s = Pattern(4, 2);
    Bytes file = MakeBmp(s);
    file.resize(file.size() - 4);
    ASSERT_TRUE(resfixture::UseArchive("bmp.dat", {{"cut.bmp", file}}));
    resfixture::WriteFile("cutdisk.bmp", file);
    int32_t w = 0, h = 0;
    uint32_t* fromArchive = LoadBmp("cut.bmp", &w, &h);
    uint32_t* fromDisk = LoadBmp("cutdisk.bmp", &w, &h);
    ASSERT_TRUE(fromArchive && fromDisk);
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(fromArchive[i], PaletteColour(0));
        EXPECT_EQ(fromDisk[i], PaletteColour(255));
        EXPECT_EQ(fromArchive[4 + i], PaletteColour(s.Indices[4 + i]));
        EXPECT_EQ(fromDisk[4 + i], PaletteColour(s.Indices[4 + i]));
    }
    // Both loads say what was made up: the 4 pixels of the top row.
    EXPECT_STREQ(ResProblem, "cutdisk.bmp: cut short: 4 of its 1032 bytes of palette and pixels are missing; the "
                             "picture is completed with made-up pixels");
    std::free(fromArchive);
    std::free(fromDisk);
    // A complete file loaded afterwards leaves ResProblem empty.
    uint32_t* whole = Load(MakeBmp(s), &w, &h);
    EXPECT_STREQ(ResProblem, "");
    std::free(whole);
}

// ---- Font atlases ------------------------------------------------------------

// Every cell different: a fill index of its own, one ink pixel (index 1) at a
// place of its own, and one pixel of index 0.
BmpSpec SyntheticSheet(int32_t w, int32_t h) {
    // Cells are 16 pixels square, numbered row by row with 26 per row. A fill of 2 + cell % 250
    // avoids indices 0 and 1. For example, cell 27 is filled with 29, has its ink at (11, 1) and
    // its zero pixel at (4, 15). The ink and the zero pixel never meet, since lx would have to be
    // 7.5.
    BmpSpec s;
    s.Width = w;
    s.Height = h;
    s.Indices.resize((size_t)w * h);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
            const int32_t cell = (y / 16) * 26 + x / 16;
            const int32_t lx = x % 16, ly = y % 16;
            unsigned char v = (unsigned char)(2 + cell % 250);
            if (lx == cell % 16 && ly == (cell / 16) % 16) v = 1;
            if (lx == 15 - cell % 16 && ly == 15) v = 0;
            s.Indices[(size_t)y * w + x] = v;
        }
    }
    return s;
}

// What slot `code` of atlas c must hold when it is the sheet cell at (cx, cy).
void ExpectCell(const FontAtlas* atlas, int32_t code, const BmpSpec& sheet, int32_t c, int32_t cx, int32_t cy) {
    for (int32_t i = 0; i < 16; ++i) {
        for (int32_t j = 0; j < 16; ++j) {
            const unsigned char index = sheet.Indices[(size_t)(cy + i) * sheet.Width + cx + j];
            const uint32_t want = PaletteColour(index == 1 ? c : index);
            ASSERT_EQ(atlas->Slots[code][i * 16 + j], want) << "code " << code << " pixel " << j << "," << i;
        }
    }
}

// Slots with no sheet cell must be entirely 0xFFFFFFFF.
bool SlotIsWhite(const FontAtlas* atlas, int32_t code) {
    for (int32_t k = 0; k < 256; ++k)
        if (atlas->Slots[code][k] != 0xFFFFFFFFu) return false;
    return true;
}

class Font : public ::testing::Test {
  protected:
    void SetUp() override { folder_.Enter("render_test"); }
    TestFolder folder_;
};

// A 416 x 80 sheet is 26 x 5 cells. The named codes pin down parts of the layout; for example, 'z'
// is cell 25 of row 0, at x = 400. Exactly 84 codes have a cell, and every other slot must stay
// white.
TEST_F(Font, AtlasSlotsComeFromTheSheetLayout) {
    const BmpSpec sheet = SyntheticSheet(416, 80);
    ASSERT_TRUE(resfixture::WriteFile(FontSheetName, MakeBmp(sheet)));
    for (int32_t c : {0, 1, 5, 15}) {
        SCOPED_TRACE(c);
        FontAtlas* atlas = BuildFontAtlas(c);
        ASSERT_NE(atlas, nullptr);
        const struct {
            int32_t Code, X, Y;
        } named[] = {{'a', 0, 0},    {'z', 400, 0},  {' ', 160, 16}, {'0', 144, 16}, {'1', 0, 16}, {',', 0, 32},
                     {'"', 224, 32}, {'+', 368, 32}, {'*', 0, 48},   {'E', 80, 48},  {'F', 0, 64}, {'W', 272, 64}};
        for (const auto& n : named) ExpectCell(atlas, n.Code, sheet, c, n.X, n.Y);
        int filled = 0;
        for (int32_t code = 0; code < 256; ++code) {
            int32_t x = -1, y = -1;
            if (FontGlyphCell(code, &x, &y)) {
                ++filled;
                ExpectCell(atlas, code, sheet, c, x, y);
            } else {
                EXPECT_TRUE(SlotIsWhite(atlas, code)) << code;
            }
        }
        EXPECT_EQ(filled, 84);
        for (int32_t code : {0x58, 0x59, 0x5A, 0x5C, 0x60, 0xE7, 0x00, 0xFF})
            EXPECT_TRUE(SlotIsWhite(atlas, code)) << code;
        // The atlas is released with free, matching a malloc allocation.
        std::free(atlas);
    }
}

TEST_F(Font, SheetsThatCannotServeGiveNull) {
    // A sheet 412 wide is 4 pixels short of 26 cells, and one 64 tall has only 4 rows of cells, so
    // neither can serve. With no sheet file at all, the result is also null.
    for (auto size : {std::pair<int32_t, int32_t>{412, 80}, {416, 64}}) {
        ASSERT_TRUE(resfixture::WriteFile(FontSheetName, MakeBmp(SyntheticSheet(size.first, size.second))));
        EXPECT_EQ(BuildFontAtlas(1), nullptr);
    }
    std::remove(FontSheetName);
    EXPECT_EQ(BuildFontAtlas(1), nullptr);
}

// ---- Drawing ---------------------------------------------------------------

// Atlas c's pixel k (its slots laid end to end) holds c << 20 | k: a drawn
// pixel tells which atlas, glyph and glyph pixel put it there. The slots lie
// in memory in a shuffled order, so a cell that straddles two slots must be
// taken from both.
struct Atlases {
    // Set holds raw pointers into Owned. Each FontAtlas is malloc'd and freed in the destructor,
    // while its slot pixels live in Storage.
    std::vector<FontAtlas*> Owned;
    std::vector<std::vector<uint32_t>> Storage;
    FontAtlasSet Set = {};
    Atlases() {
        for (int32_t c = 0; c < ColourCount; ++c) {
            FontAtlas* a = (FontAtlas*)std::malloc(sizeof(FontAtlas));
            // When Storage grows, the inner vectors are moved, which keeps their buffers, so slot
            // pointers taken earlier stay valid.
            std::vector<uint32_t>& pixels = Storage.emplace_back((size_t)GlyphSlots * GlyphPixels);
            for (int32_t slot = 0; slot < GlyphSlots; ++slot) {
                // Slot s is placed at block s * 37 mod GlyphSlots, so consecutive slots are not
                // adjacent in memory.
                uint32_t* at = pixels.data() + (slot * 37 % GlyphSlots) * GlyphPixels;
                // For example, pixel 0 of atlas 4, slot 'a' (97) holds 4 << 20 | 24832.
                for (int32_t i = 0; i < GlyphPixels; ++i) at[i] = (uint32_t)c << 20 | (slot * GlyphPixels + i);
                a->Slots[slot] = at;
            }
            Set[c] = a;
            Owned.push_back(a);
        }
    }
    ~Atlases() {
        for (FontAtlas* a : Owned) std::free(a);
    }
};

// A drawn pixel is recognised by being different from this value.
constexpr uint32_t Background = 0xFF000000u;

struct Frame {
    std::vector<uint32_t> Pixels = std::vector<uint32_t>(680 * 496, Background);
    uint32_t At(int32_t x, int32_t y) const { return Pixels[(size_t)y * 680 + x]; }
    // Colour index and glyph drawn at a cell's top-left pixel; -1 if none.
    int32_t ColourAt(int32_t x, int32_t y) const { return At(x, y) == Background ? -1 : (int32_t)(At(x, y) >> 20); }
    // The low 16 bits divided by 256 give the slot; for example, 24832 / 256 = 97, which is 'a'.
    int32_t GlyphAt(int32_t x, int32_t y) const {
        return At(x, y) == Background ? -1 : (int32_t)((At(x, y) & 0xFFFF) / 256);
    }
};

struct Page {
    // Cell (page, r, c) sits at page * 800 + r * 40 + c, that is, 20 rows of 40 cells. The 7000
    // entries cover pages 0 to 7, the 6400 cells that drawing uses.
    std::vector<unsigned char> Chars = std::vector<unsigned char>(7000, 'q');
    std::vector<int32_t> Attrs = std::vector<int32_t>(7000, 0);
    void Set(int32_t page, int32_t r, int32_t c, unsigned char ch, int32_t attr) {
        Chars[page * 800 + r * 40 + c] = ch;
        Attrs[page * 800 + r * 40 + c] = attr;
    }
};

// A carriage return neither draws nor moves, while a line feed returns to the starting x, 16
// pixels lower. This puts 'c' at (100, 66) and the last pixel of 'd' at (131, 81), which is 'd' *
// 256 + 255.
TEST(Draw, StringsFollowLineFeedsButNotCarriageReturns) {
    Atlases a;
    Frame f;
    DrawString(f.Pixels.data(), 680, 496, 100, 50, a.Set[4], 16, 16, "ab\r\ncd");
    EXPECT_EQ(f.At(100, 50), (4u << 20) | 'a' * 256);
    EXPECT_EQ(f.At(116, 50), (4u << 20) | 'b' * 256);
    EXPECT_EQ(f.At(100, 66), (4u << 20) | 'c' * 256);
    EXPECT_EQ(f.At(131, 81), (4u << 20) | ('d' * 256 + 255));
    EXPECT_EQ(f.At(132, 50), Background);

    // With 8 x 8 cells glyph g starts at pixel 64 g, and a line feed still
    // moves 16 down.
    Frame small;
    // The last pixel of 'x' at (17, 17) is pixel 63 of its 8 x 8 glyph, and 'y' starts at y = 10 +
    // 16 = 26, so row 18 lies in the gap.
    DrawString(small.Pixels.data(), 680, 496, 10, 10, a.Set[2], 8, 8, "x\ny");
    EXPECT_EQ(small.At(17, 17), (2u << 20) | ('x' * 64 + 63));
    EXPECT_EQ(small.At(10, 26), (2u << 20) | ('y' * 64));
    EXPECT_EQ(small.At(10, 18), Background);

    // A 15 x 16 cell can straddle two slots: glyph 'b' is pixels 23,520 to
    // 23,759, the end of slot 91 and the start of slot 92.
    Frame straddling;
    // 'b' = 98 starts at 98 * 240 = 23520, pixel 224 of slot 91. Pixel 31 of the glyph, at row 2
    // and column 1, is 23551; the next one, 23552, is 92 * 256, the start of slot 92.
    DrawString(straddling.Pixels.data(), 680, 496, 0, 0, a.Set[3], 15, 16, "b");
    EXPECT_EQ(straddling.At(0, 0), (3u << 20) | 23520);
    EXPECT_EQ(straddling.At(1, 2), (3u << 20) | 23551);
    EXPECT_EQ(straddling.At(2, 2), (3u << 20) | 23552);
    EXPECT_EQ(straddling.At(14, 15), (3u << 20) | 23759);

    // Cells that do not fit a 256-pixel glyph slot draw nothing.
    Frame big;
    // A 17 x 16 cell needs 272 pixels, more than a 256-pixel slot; the zero-width cell and the
    // zero-height fill must draw nothing either.
    DrawString(big.Pixels.data(), 680, 496, 0, 0, a.Set[2], 17, 16, "\xff");
    DrawString(big.Pixels.data(), 680, 496, 0, 0, a.Set[2], 0, 16, "a");
    FillWithSpaces(big.Pixels.data(), 680, 496, a.Set[2], 16, 0);
    EXPECT_EQ(big.At(0, 0), Background);
}

// 680 / 16 = 42.5, so the last column of cells is cut to 8 pixels; every pixel must still be the
// matching pixel of the space glyph.
TEST(Draw, FillWithSpacesTilesTheWholeFrame) {
    Atlases a;
    Frame f;
    FillWithSpaces(f.Pixels.data(), 680, 496, a.Set[1], 16, 16);
    for (int32_t y = 0; y < 496; ++y)
        for (int32_t x = 0; x < 680; ++x)
            ASSERT_EQ(f.At(x, y), (1u << 20) | (' ' * 256 + (y % 16) * 16 + x % 16)) << x << "," << y;
}

// The page is drawn at (20, 155) as 40 x 20 cells of 16 pixels, covering x 20 to 659 and y 155 to
// 474. The pixels just outside this area are checked to stay background.
TEST(Draw, StaticPageCarriesTheColourInForceAcrossRows) {
    Atlases a;
    Page p;
    // Page 2: colour 1 until column 3, then 5 running on into row 1, where
    // other attributes leave it alone until 12 arrives.
    p.Set(2, 0, 3, 'a', 5);
    p.Set(2, 0, 39, 'b', 0);
    // These attributes are expected to leave the colour in force alone; attribute 12 at column 9
    // replaces it.
    const int32_t keep[] = {0, -1, 16, 19, 20, 23, 29, 30, 47};
    for (int32_t i = 0; i < 9; ++i) p.Set(2, 1, i, 'c', keep[i]);
    p.Set(2, 1, 9, 'd', 12);
    p.Set(2, 19, 39, 0xE7, 0);
    Frame f;
    DrawPageStatic(f.Pixels.data(), 680, 496, 20, 155, a.Set, p.Attrs.data(), 16, 16, p.Chars.data(), 2);
    auto colour = [&](int r, int c) { return f.ColourAt(20 + c * 16, 155 + r * 16); };
    auto glyph = [&](int r, int c) { return f.GlyphAt(20 + c * 16, 155 + r * 16); };
    EXPECT_EQ(colour(0, 0), 1);
    EXPECT_EQ(colour(0, 2), 1);
    EXPECT_EQ(colour(0, 3), 5);
    EXPECT_EQ(glyph(0, 3), 'a');
    EXPECT_EQ(colour(0, 39), 5);
    for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(colour(1, i), 5) << keep[i];
    EXPECT_EQ(colour(1, 9), 12);
    EXPECT_EQ(colour(19, 39), 12);
    EXPECT_EQ(glyph(19, 39), 0xE7);
    EXPECT_EQ(f.At(19, 155), Background);
    EXPECT_EQ(f.At(660, 155), Background);
    EXPECT_EQ(f.At(20, 475), Background);

    // A second call starts again at colour 1.
    Page plain;
    DrawPageStatic(f.Pixels.data(), 680, 496, 20, 155, a.Set, plain.Attrs.data(), 16, 16, plain.Chars.data(), 0);
    EXPECT_EQ(colour(5, 5), 1);

    // Pages outside 0..7 draw nothing.
    Frame none;
    // Pages -1, 8 and 9 must leave the frame untouched.
    for (int32_t page : {-1, 8, 9})
        DrawPageStatic(none.Pixels.data(), 680, 496, 20, 155, a.Set, p.Attrs.data(), 16, 16, p.Chars.data(), page);
    EXPECT_EQ(none.At(20, 155), Background);
}

TEST(Draw, PagesInsideAndAcrossTheEdgesDrawTheSameCells) {
    // A page wholly inside the frame takes a path of its own; it must agree
    // pixel for pixel with the clipped drawing of the same page.
    Atlases a;
    Page p;
    // A fixed LCG seed makes the page content the same on every run.
    uint32_t seed = 12345;
    for (int32_t i = 0; i < 800; ++i) {
        seed = seed * 1103515245u + 12345u;
        p.Chars[3 * 800 + i] = (unsigned char)(seed >> 16);
        // (seed >> 8) % 40 - 4 gives attributes from -4 to 35, so negative and out-of-range values
        // are mixed in.
        p.Attrs[3 * 800 + i] = (int32_t)((seed >> 8) % 40) - 4;
    }
    Frame inside;
    DrawPageStatic(inside.Pixels.data(), 680, 496, 20, 155, a.Set, p.Attrs.data(), 16, 16, p.Chars.data(), 3);
    // (20, 300) runs past the bottom, since 300 + 320 > 496; (-5, 155) crosses the left edge and
    // (45, -30) the top.
    const struct { int32_t X0, Y0; } shifted[] = {{20, 300}, {-5, 155}, {45, -30}};
    for (const auto& s : shifted) {
        // For example, (-5, 155) is traced as -5 * 1000 + 155 = -4845.
        SCOPED_TRACE(s.X0 * 1000 + s.Y0);
        Frame clipped;
        DrawPageStatic(clipped.Pixels.data(), 680, 496, s.X0, s.Y0, a.Set, p.Attrs.data(), 16, 16, p.Chars.data(), 3);
        for (int32_t y = std::max(s.Y0, 0); y < std::min(s.Y0 + 320, 496); ++y)
            for (int32_t x = std::max(s.X0, 0); x < std::min(s.X0 + 640, 680); ++x)
                ASSERT_EQ(clipped.At(x, y), inside.At(x - s.X0 + 20, y - s.Y0 + 155)) << x << "," << y;
    }
}

TEST(Draw, ChangedCellsDrawnAloneMatchTheWholePageDrawnAgain) {
    // A page with colours that run across rows; a few cells change their
    // character (a live field ticking). Drawing only those cells over the old
    // picture must give the picture of the whole page drawn afresh.
    Atlases a;
    Page p;
    uint32_t seed = 777;
    for (int32_t i = 0; i < 800; ++i) {
        seed = seed * 1103515245u + 12345u;
        p.Chars[5 * 800 + i] = (unsigned char)(seed >> 16);
        // About one cell in 7 gets an attribute from 0 to 17; the rest get 0, so colours run on
        // across rows.
        p.Attrs[5 * 800 + i] = (seed >> 8) % 7 == 0 ? (int32_t)((seed >> 12) % 18) : 0;
    }
    Frame before;
    DrawPageStatic(before.Pixels.data(), 680, 496, 20, 156, a.Set, p.Attrs.data(), 16, 16, p.Chars.data(), 5);
    // The chosen cells cover the start and end of a row, the wrap from cell 39 to 40, the middle
    // of the page and the last cell. Each one must be drawn in the colour in force from the cells
    // before it.
    const int32_t changed[] = {0, 1, 39, 40, 41, 401, 402, 403, 799};
    // XOR with 0x5A changes every one of these characters.
    for (int32_t cell : changed) p.Chars[5 * 800 + cell] ^= 0x5A;
    Frame whole;
    DrawPageStatic(whole.Pixels.data(), 680, 496, 20, 156, a.Set, p.Attrs.data(), 16, 16, p.Chars.data(), 5);
    DrawPageCells(before.Pixels.data(), 680, 496, 20, 156, a.Set, p.Attrs.data(), 16, 16, p.Chars.data(), 5, changed,
                  9);
    EXPECT_EQ(before.Pixels, whole.Pixels);
    // Nothing asked, nothing drawn; a page outside 0..7 draws nothing.
    Frame none;
    // A count of 0, or page 8, must draw nothing.
    DrawPageCells(none.Pixels.data(), 680, 496, 20, 156, a.Set, p.Attrs.data(), 16, 16, p.Chars.data(), 5, changed, 0);
    DrawPageCells(none.Pixels.data(), 680, 496, 20, 156, a.Set, p.Attrs.data(), 16, 16, p.Chars.data(), 8, changed, 9);
    EXPECT_EQ(none.At(20, 156), Background);
}

struct Phases {
    int32_t Cycle20, Cycle21, Cycle22, Rainbow, Asterisk, CodeE7;
};

// After each call, EffectPhases must hold the phases derived from that call's tick, including
// negative ticks and both int32 limits, each landing in the listed range.
TEST(Draw, PhasesFollowTheTicksOfTheLastCall) {
    Atlases a;
    Page p;
    Frame f;
    const struct {
        int32_t T;
        Phases Want;
    } cases[] = {
        {0, {0, 2, 4, 0, 0, 0}},           {3, {0, 2, 4, 0, 0, 0}},    {4, {0, 2, 4, 1, 0, 0}},
        {6, {1, 3, 5, 1, 1, 1}},           {48, {0, 2, 0, 12, 2, 8}},  {191, {7, 1, 5, 47, 1, 13}},
        {192, {0, 2, 0, 0, 2, 14}},        {-6, {7, 1, 3, 47, 5, 17}}, {INT32_MIN, {3, 5, 1, 16, 3, 3}},
        {INT32_MAX, {5, 7, 1, 31, 3, 15}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.T);
        DrawPageAnimated(f.Pixels.data(), 680, 496, 20, 155, a.Set, p.Attrs.data(), 16, 16, p.Chars.data(), 0, c.T);
        EXPECT_EQ(EffectPhases.Cycle20, c.Want.Cycle20);
        EXPECT_EQ(EffectPhases.Cycle21, c.Want.Cycle21);
        EXPECT_EQ(EffectPhases.Cycle22, c.Want.Cycle22);
        EXPECT_EQ(EffectPhases.Rainbow, c.Want.Rainbow);
        EXPECT_EQ(EffectPhases.Asterisk, c.Want.Asterisk);
        EXPECT_EQ(EffectPhases.CodeE7, c.Want.CodeE7);
    }
    // A reset restores the start phases, the same ones as at t = 0.
    ResetEffectPhases();
    EXPECT_EQ(EffectPhases.Cycle21, 2);
    EXPECT_EQ(EffectPhases.Cycle22, 4);
}

TEST(Draw, AnimatedPassRedrawsOnlyTheAnimatedCells) {
    Atlases a;
    Page p;
    p.Set(0, 0, 0, 'a', 20);
    p.Set(0, 0, 1, 'b', 21);
    p.Set(0, 0, 2, 'c', 22);
    p.Set(0, 0, 3, 'd', 23);
    p.Set(0, 0, 4, 'e', 29);
    p.Set(0, 0, 5, 'f', 5);
    p.Set(0, 3, 39, 'g', 30);
    p.Set(0, 4, 7, '*', 35);
    p.Set(0, 5, 8, 0xE7, 21);
    p.Set(0, 6, 0, '*', 0);
    auto colour = [](const Frame& f, int r, int c) { return f.ColourAt(20 + c * 16, 155 + r * 16); };
    auto glyph = [](const Frame& f, int r, int c) { return f.GlyphAt(20 + c * 16, 155 + r * 16); };

    // The drawing uses the phases left behind by the previous call and then stores those of the
    // new tick, so the reset fixes what the first frame shows.
    ResetEffectPhases();
    Frame first;
    // Drawn with the start values; leaves the phases of t = 80 behind
    // (n = 13, rainbow 20).
    DrawPageAnimated(first.Pixels.data(), 680, 496, 20, 155, a.Set, p.Attrs.data(), 16, 16, p.Chars.data(), 0, 80);
    EXPECT_EQ(colour(first, 0, 0), CycleTable[0][0]);
    EXPECT_EQ(colour(first, 0, 1), CycleTable[1][2]);
    EXPECT_EQ(colour(first, 0, 2), CycleTable[2][4]);
    EXPECT_EQ(colour(first, 3, 39), RainbowTable[39]);
    EXPECT_EQ(glyph(first, 4, 7), '*');

    Frame f;
    DrawPageAnimated(f.Pixels.data(), 680, 496, 20, 155, a.Set, p.Attrs.data(), 16, 16, p.Chars.data(), 0, 86);
    // Drawn with the phases of t = 80: 13 for cycle 20, 13 + 2 = 15 for cycle 21 and 13 + 4 = 17
    // for cycle 22, each taken mod its table length.
    EXPECT_EQ(colour(f, 0, 0), CycleTable[0][13 % 8]);
    EXPECT_EQ(glyph(f, 0, 0), 'a');
    EXPECT_EQ(colour(f, 0, 1), CycleTable[1][15 % 8]);
    EXPECT_EQ(colour(f, 0, 2), CycleTable[2][17 % 6]);
    // 23..29 and plain colours keep what the static pass drew.
    EXPECT_EQ(colour(f, 0, 3), -1);
    EXPECT_EQ(colour(f, 0, 4), -1);
    EXPECT_EQ(colour(f, 0, 5), -1);
    EXPECT_EQ(colour(f, 1, 0), -1);
    // Column 39 with rainbow phase 20 takes entry 11.
    EXPECT_EQ(colour(f, 3, 39), 3);
    EXPECT_EQ(glyph(f, 3, 39), 'g');
    // The asterisk ends in colour 1 with its frame, over its rainbow colour.
    EXPECT_EQ(colour(f, 4, 7), 1);
    EXPECT_EQ(glyph(f, 4, 7), AsteriskFrames[13 % 6]);
    // A '*' with attribute 0 is animated too, as is code 0xE7 with attribute 21.
    EXPECT_EQ(colour(f, 6, 0), 1);
    EXPECT_EQ(glyph(f, 6, 0), AsteriskFrames[13 % 6]);
    EXPECT_EQ(colour(f, 5, 8), 1);
    EXPECT_EQ(glyph(f, 5, 8), CodeE7Frames[13 % 18]);
}

} // namespace

namespace {

// KeepPlace receives the SeenFindings as its context and appends each finding's line and column.
struct SeenFindings {
    std::vector<std::pair<int32_t, int32_t>> Places;
};

void KeepPlace(void* context, const LintFinding* f) {
    static_cast<SeenFindings*>(context)->Places.push_back({f->Line, f->Column});
}

// The program counts the findings of a text it loads without a visitor; the
// tool lists them. Both must see the same number, in reading order, and the
// grids must be what the program would show.
TEST(Lint, CountsFindingsInReadingOrderAndFillsTheGrids) {
    const std::string text = "ab~<x1>c\r\nhello WORLD\r\n";
    SeenFindings seen;
    PageBook book;
    const int32_t count =
        LintPageText((const unsigned char*)text.data(), text.size(), book.CharGrid, book.AttrGrid, KeepPlace, &seen);
    // '~', the unknown tag, the note that 2 lines are not 160, "WORLD".
    const std::vector<std::pair<int32_t, int32_t>> expected = {{1, 3}, {1, 4}, {2, 1}, {2, 7}};
    EXPECT_EQ(seen.Places, expected);
    EXPECT_EQ(count, 4);
    // The unknown tag leaves nothing in the grid, while '~' is kept as a character.
    EXPECT_EQ(std::string((const char*)book.CharGrid, 4), "ab~c");
    // Passing no grids and no visitor must still count the same 4 findings.
    EXPECT_EQ(LintPageText((const unsigned char*)text.data(), text.size(), nullptr, nullptr, nullptr, nullptr), 4);
    // An empty text: the one note that every page is blank.
    EXPECT_EQ(LintPageText((const unsigned char*)"", 0, nullptr, nullptr, nullptr, nullptr), 1);
}

} // namespace
