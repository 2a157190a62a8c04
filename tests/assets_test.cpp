// The shipped data in the run folder: font sheet, logo, page text, module
// and archive, read by the program's own code and by outside readers, and
// the generators that make them.
#include <gtest/gtest.h>
#include <libopenmpt/libopenmpt.h>
#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "pagetext/pagetext.h"
#include "render/render.h"
#include "tests/testfolder.h"

namespace {

// Reads the source tree's location from TAMRIX_SOURCE_DIR; without it the result is "..", which is
// resolved against whatever the working folder is when the path is used.
std::string SourceDir() {
    const char* d = std::getenv("TAMRIX_SOURCE_DIR");
    return d ? d : "..";
}

// The loaders open their resources by plain name, as the program does from
// its run folder; the test goes back where it was when `cwd` goes.
void EnterRunDir(WorkingFolder& cwd) { ASSERT_TRUE(cwd.Enter(RunDir())) << RunDir(); }

// Reads the whole file as raw bytes; a missing or unreadable file yields an empty vector, which
// ParseBmp8 then rejects as "not a BMP".
std::vector<uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Opening with the default mode truncates the file, and binary mode writes each "\n" as a single
// byte with no newline translation.
void WriteText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Runs a shell command and returns its output (stdout and stderr).
std::string Shell(const std::string& command, int* status) {
    std::string out;
    // Stderr is merged into the pipe so that error messages come back in the returned text, which
    // the generator test searches.
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) {
        *status = -1;
        return out;
    }
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    // pclose gives a wait status, not an exit code. It is turned into the exit code, or -1 when
    // the child did not exit normally; a failed popen also gives -1.
    int s = pclose(p);
    *status = WIFEXITED(s) ? WEXITSTATUS(s) : -1;
    return out;
}

// Little-endian 32-bit read. The top byte is widened to uint32_t before the 24-bit shift, because
// an int-promoted byte of 0x80 or more would otherwise overflow into the sign bit. Example: bytes
// 36 04 00 00 give 0x436, or 1078.
uint32_t Le32(const std::vector<uint8_t>& b, size_t at) {
    return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}

// Our own reading of an 8-bit BMP, checking the header fields the program's
// loader takes for granted.
struct Bmp8 {
    int width = 0, height = 0;
    // Each entry is assembled from the file's B, G, R bytes; the fourth, reserved byte is dropped.
    uint32_t palette[256] = {}; // 0xRRGGBB
    // Holds width * height bytes with no row padding, which is possible because ParseBmp8 accepts
    // only widths that are multiples of 4.
    std::vector<uint8_t> index; // top row first
    // No bounds check: x must lie in [0, width) and y in [0, height).
    uint8_t At(int x, int y) const { return index[static_cast<size_t>(y) * width + x]; }
};

::testing::AssertionResult ParseBmp8(const std::vector<uint8_t>& b, Bmp8* out) {
    // 1078 is the 14-byte file header plus the 40-byte info header plus 256 four-byte palette
    // entries, so a smaller file cannot hold a full 8-bit palette.
    if (b.size() < 1078 || b[0] != 'B' || b[1] != 'M') return ::testing::AssertionFailure() << "not a BMP";
    // Width and height are signed at offsets 18 and 22. A negative (top-down) height is rejected
    // by the h <= 0 check below.
    const int w = static_cast<int32_t>(Le32(b, 18)), h = static_cast<int32_t>(Le32(b, 22));
    const int bpp = b[28] | b[29] << 8;
    // Offset 14 is the info header size, 30 the compression field (0 means uncompressed), and 10
    // the pixel data offset.
    if (Le32(b, 14) != 40 || bpp != 8 || Le32(b, 30) != 0 || Le32(b, 10) != 1078)
        return ::testing::AssertionFailure() << "header is not 40 bytes, 8 bit, uncompressed, data at 1078";
    // Rows of an 8-bit BMP are padded to 4 bytes, so a width that is a multiple of 4 makes each
    // stored row exactly w bytes.
    if (w <= 0 || h <= 0 || w % 4 != 0) return ::testing::AssertionFailure() << "size " << w << " x " << h;
    // Both the real length and the size field at offset 2 must equal headers plus pixels exactly.
    // For example, 480 x 100 must be 1078 + 48000 = 49078 bytes.
    if (b.size() != 1078 + static_cast<size_t>(w) * h || Le32(b, 2) != b.size())
        return ::testing::AssertionFailure() << "file size " << b.size() << " does not fit";
    out->width = w;
    out->height = h;
    for (int i = 0; i < 256; ++i) out->palette[i] = b[54 + 4 * i] | b[55 + 4 * i] << 8 | b[56 + 4 * i] << 16;
    out->index.resize(static_cast<size_t>(w) * h);
    // BMP stores the bottom row first, so file row h-1-y is copied into output row y.
    for (int y = 0; y < h; ++y)
        std::copy_n(b.begin() + 1078 + static_cast<size_t>(h - 1 - y) * w, w,
                    out->index.begin() + static_cast<size_t>(y) * w);
    return ::testing::AssertionSuccess();
}

// ---- pictures --------------------------------------------------------------

TEST(ShippedPictures, ReadAlikeByOurLoaderAndAnOutsideReader) {
    // The previous working folder comes back when cwd goes out of scope, even after a failed
    // ASSERT.
    WorkingFolder cwd;
    EnterRunDir(cwd);
    struct Case {
        const char* name;
        int minWidth, maxWidth, minHeight, maxHeight;
    };
    // The logo swings in the band from y 20 to 149, so it stays at most 128
    // rows tall; the sheet is exactly the five cell rows.
    const Case cases[] = {{"c64font.bmp", 416, 1024, 80, 80}, {"logo.bmp", 460, 480, 32, 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bmp8 bmp;
        // An ASSERT inside the loop ends the whole test at the first file that fails to parse, so
        // later cases are not checked.
        ASSERT_TRUE(ParseBmp8(ReadAll(c.name), &bmp));
        EXPECT_GE(bmp.width, c.minWidth);
        EXPECT_LE(bmp.width, c.maxWidth);
        EXPECT_GE(bmp.height, c.minHeight);
        EXPECT_LE(bmp.height, c.maxHeight);

        int status;
        // ImageMagick's identify is the outside reader. rfind(..., 0) == 0 only tests that its
        // output begins with "W H 8 PseudoClass", meaning an 8-bit palette image of the parsed
        // size.
        std::string id = Shell(std::string("identify -format '%w %h %z %r' ") + c.name, &status);
        ASSERT_EQ(status, 0) << id;
        EXPECT_EQ(id.rfind(std::to_string(bmp.width) + " " + std::to_string(bmp.height) + " 8 PseudoClass", 0), 0u)
            << id;

        int32_t w = 0, h = 0;
        // The returned buffer is released with std::free at the end of each case.
        uint32_t* pixels = LoadBmp(c.name, &w, &h);
        ASSERT_NE(pixels, nullptr);
        ASSERT_EQ(w, bmp.width);
        ASSERT_EQ(h, bmp.height);
        size_t wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                if ((pixels[y * w + x] & 0xFFFFFF) != bmp.palette[bmp.At(x, y)]) ++wrong;
        EXPECT_EQ(wrong, 0u);
        std::free(pixels);
    }
}

TEST(ShippedPictures, LogoHasABlackBackgroundAndStaysWholeThroughItsSwing) {
    WorkingFolder cwd;
    EnterRunDir(cwd);
    Bmp8 bmp;
    ASSERT_TRUE(ParseBmp8(ReadAll("logo.bmp"), &bmp));
    // The corners are background, and it must be black: the band around the
    // swinging logo is cleared to black every frame.
    for (int y : {0, bmp.height - 1})
        for (int x : {0, bmp.width - 1}) EXPECT_EQ(bmp.palette[bmp.At(x, y)], 0u);
    // The starting values mean that with no non-black pixel, right - left + 1 is negative and the
    // width check below fails.
    int left = bmp.width, right = -1;
    std::set<uint32_t> colours;
    for (int y = 0; y < bmp.height; ++y)
        for (int x = 0; x < bmp.width; ++x)
            if (bmp.palette[bmp.At(x, y)] != 0) {
                left = std::min(left, x);
                right = std::max(right, x);
                colours.insert(bmp.palette[bmp.At(x, y)]);
            }
    // The logo's left edge swings along the program's sine table (180 sin,
    // cut to whole pixels, 320 steps) around x 20; the frame's margins hide
    // x < 20 and x >= 660. Everything drawn stays in the columns seen at
    // both ends of the swing, and fills most of them.
    int low = 0, high = 0;
    for (int j = 0; j < 320; ++j) {
        // The int cast truncates toward zero. Near j = 80 the sine is just under 1, giving 20 +
        // 179 = 199; near j = 240 it is just over -1, giving 20 - 179 = -159.
        const int x = 20 + (int)(180.0 * std::sin(j * 0.019637040625));
        low = std::min(low, x);
        high = std::max(high, x);
    }
    ASSERT_EQ(low, -159);
    ASSERT_EQ(high, 199);
    // A logo column x lands at screen x + position. At -159 it is visible only when x >= 179, and
    // at 199 only when x + 199 < 660, so x <= 460.
    const int first = 20 - low, last = 659 - high; // 179 and 460
    EXPECT_GE(left, first);
    EXPECT_LE(right, last);
    // The visible span is 460 - 179 + 1 = 282 columns, and 282 * 9 / 10 = 253 in integer division.
    EXPECT_GE(right - left + 1, (last - first + 1) * 9 / 10) << "most of the width that stays in view";
    EXPECT_GE(colours.size(), 8u) << "colour bands, rim and shadow";
}

// The sixteen C64 colours in the machine's order.
const uint32_t kC64Colours[16] = {0x000000, 0xffffff, 0x68372b, 0x70a4b2, 0x6f3d86, 0x588d43, 0x352879, 0xb8c76f,
                                  0x6f4f25, 0x433900, 0x9a6759, 0x444444, 0x6c6c6c, 0x9ad284, 0x6c5eb5, 0x959595};

TEST(FontSheet, HoldsOnlyPaperAndInkInDoubledPixels) {
    WorkingFolder cwd;
    EnterRunDir(cwd);
    Bmp8 bmp;
    ASSERT_TRUE(ParseBmp8(ReadAll("c64font.bmp"), &bmp));
    // Entries 0 to 15 must be the C64 colours in order; all 240 others must be zero.
    for (int i = 0; i < 256; ++i) EXPECT_EQ(bmp.palette[i], i < 16 ? kC64Colours[i] : 0u) << "palette entry " << i;

    std::vector<uint32_t> cells; // top-left corners of the cells in use
    for (const SheetRow& row : SheetRows)
        for (int j = 0; j < row.CellCount; ++j) cells.push_back((row.Y << 16) | (j * 16));
    for (int y = 0; y < bmp.height; ++y)
        for (int x = 0; x < bmp.width; ++x) {
            uint8_t v = bmp.At(x, y);
            // Only index 0, the paper, and index 1, the ink, may appear.
            ASSERT_LE(v, 1) << "at " << x << "," << y;
            // Every 8 x 8 art pixel became a 2 x 2 block.
            ASSERT_EQ(v, bmp.At(x & ~1, y & ~1)) << "at " << x << "," << y;
        }
    // Copies the 16 x 16 block whose top-left corner is (cx, cy), row by row, so two cells can be
    // compared as vectors.
    auto cell = [&](int cx, int cy) {
        std::vector<uint8_t> c;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x) c.push_back(bmp.At(cx + x, cy + y));
        return c;
    };
    for (uint32_t at : cells) {
        int x = at & 0xFFFF, y = at >> 16;
        std::vector<uint8_t> c = cell(x, y);
        // A cell counts as inked if any one of its 256 pixels has index 1.
        bool ink = std::count(c.begin(), c.end(), 1) > 0;
        // Only the space (row 1, cell 10) is blank.
        EXPECT_EQ(ink, !(y == 16 && x == 160)) << "cell at " << x << "," << y;
    }
    // Outside the cells the sheet is paper.
    for (const SheetRow& row : SheetRows)
        for (int y = row.Y; y < row.Y + 16; ++y)
            for (int x = row.CellCount * 16; x < bmp.width; ++x) ASSERT_EQ(bmp.At(x, y), 0);

    // The resting star is the plain asterisk; both animations really move.
    EXPECT_EQ(cell(0, 48), cell(11 * 16, 32));
    // Sheet rows 3 and 4 hold the animations. Each cell is keyed by its bytes, so the set counts
    // distinct images and needs at least four.
    for (int r : {3, 4}) {
        std::set<std::string> frames;
        for (int j = 0; j < SheetRows[r].CellCount; ++j) {
            std::vector<uint8_t> c = cell(j * 16, SheetRows[r].Y);
            frames.insert(std::string(c.begin(), c.end()));
        }
        EXPECT_GE(frames.size(), 4u) << "sheet row " << r;
    }
}

TEST(FontSheet, AtlasesCarryTheSheetInEachInk) {
    WorkingFolder cwd;
    EnterRunDir(cwd);
    int32_t w = 0, h = 0;
    uint32_t* sheet = LoadBmp(FontSheetName, &w, &h);
    ASSERT_NE(sheet, nullptr);
    Bmp8 bmp;
    ASSERT_TRUE(ParseBmp8(ReadAll(FontSheetName), &bmp));
    for (int colour : {1, 2, 7, 14}) {
        SCOPED_TRACE(colour);
        // One atlas is built per ink colour and released with std::free after its checks.
        FontAtlas* atlas = BuildFontAtlas(colour);
        ASSERT_NE(atlas, nullptr);
        for (int code = 0; code < 256; ++code) {
            const uint32_t* slot = atlas->Slots[code];
            int32_t cx, cy;
            size_t wrong = 0;
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x) {
                    // 0xFFFFFFFF is the expectation for codes with no sheet cell, and there all 32
                    // bits must match. For mapped codes only the low 24 bits are compared.
                    uint32_t want = 0xFFFFFFFF;
                    if (FontGlyphCell(code, &cx, &cy))
                        want =
                            bmp.At(cx + x, cy + y) == 1 ? kC64Colours[colour] : sheet[(cy + y) * w + cx + x] & 0xFFFFFF;
                    uint32_t got = slot[y * 16 + x];
                    if (want != 0xFFFFFFFF) got &= 0xFFFFFF;
                    if (got != want) ++wrong;
                }
            EXPECT_EQ(wrong, 0u) << "code " << code;
        }
        // Colour 1 is the sheet as stored.
        if (colour == 1) {
            int32_t cx, cy;
            // C64 colour 1 is 0xffffff, the same as sheet palette entry 1, so with this ink the
            // slot for 'm' must match the loaded sheet exactly.
            ASSERT_TRUE(FontGlyphCell('m', &cx, &cy));
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    EXPECT_EQ(atlas->Slots['m'][y * 16 + x] & 0xFFFFFF, sheet[(cy + y) * w + cx + x] & 0xFFFFFF);
        }
        std::free(atlas);
    }
    std::free(sheet);
}

// ---- page text -------------------------------------------------------------

TEST(PageText, EightFullPagesOfCrLfLines) {
    // This test does not enter the run folder; it reads by full path and requires a byte-for-byte
    // copy of the source text.
    std::vector<uint8_t> text = ReadAll(RunDir() + "/tamrix.txt");
    ASSERT_FALSE(text.empty());
    EXPECT_EQ(text, ReadAll(SourceDir() + "/assets/pages/tamrix.txt")) << "copied as written";

    std::vector<std::vector<uint8_t>> lines;
    std::vector<uint8_t> line;
    for (size_t i = 0; i < text.size(); ++i) {
        // Only a CR directly followed by LF ends a line. Any other CR or LF fails the test at the
        // byte where it occurs.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            lines.push_back(line);
            line.clear();
            ++i;
            continue;
        }
        ASSERT_TRUE(text[i] != '\r' && text[i] != '\n') << "bare line end at byte " << i;
        line.push_back(text[i]);
    }
    // The file must end with CR LF, leaving nothing in the partial line.
    ASSERT_TRUE(line.empty()) << "the last line has no CR LF";
    // The expected total is 160 lines across the eight pages.
    ASSERT_EQ(lines.size(), 160u);

    // Lay the lines out as the parser does, watching what the renderer
    // would get wrong: an overlong line spills into the next row, and an
    // effect still in force at a page end runs on into the next page.
    static PageBook book;
    ClearPageBook(book.CharGrid, book.AttrGrid);
    // The effect is passed in and out of every call, so an effect tag left open on one line
    // carries into the next line.
    int32_t effect = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
        std::vector<uint8_t> l = lines[i];
        // Puts back the CR that the split removed, so the parser receives each line as it stands
        // in the file up to its LF.
        l.push_back('\r');
        int32_t cells = PlacePageLine(l.data(), static_cast<int32_t>(l.size()), static_cast<int32_t>(i), &effect,
                                      book.CharGrid, book.AttrGrid, nullptr);
        // At most one cell more than PageColumns is accepted per line.
        EXPECT_LE(cells, PageColumns + 1) << "line " << i + 1 << " is wider than a page";
        // On the last row of each page (i = PageRows - 1, 2 * PageRows - 1, ...), the carried
        // effect must have returned to 0.
        if (i % PageRows == PageRows - 1) {
            EXPECT_EQ(effect, 0) << "an effect runs on past page " << i / PageRows;
        }
    }
}

TEST(PageText, EveryPageIsColouredAndEveryCharacterHasAGlyph) {
    WorkingFolder cwd;
    EnterRunDir(cwd);
    static PageBook book;
    // Loaded by plain name from the run folder, as the program does.
    LoadPageBook("tamrix.txt", book.CharGrid, book.AttrGrid);
    std::set<int> effects; // 20, 21, 22 and 30 for the rainbow
    int stars = 0, emblems = 0;
    for (int page = 0; page < PageCount; ++page) {
        int colourCells = 0;
        for (int i = page * PageCells; i < (page + 1) * PageCells; ++i) {
            unsigned char ch = book.CharGrid[i];
            int a = book.AttrGrid[i];
            // Capital letters hold animation frames, and codes without a
            // sheet cell show as white blocks: neither belongs in the text.
            EXPECT_TRUE(ch == 0xE7 || (FontGlyphCell(ch, nullptr, nullptr) && !(ch >= 'A' && ch <= 'Z')))
                << "page " << page << " cell " << i % PageCells << " code " << int(ch);
            // Attributes 1 to 15 are colours, 20 to 22 are effects, 23 to 29 must not appear, and
            // every value of 30 or more is counted as a single effect, 30.
            if (a >= 1 && a <= 15) ++colourCells;
            if (a >= 20 && a <= 22) effects.insert(a);
            if (a >= 23 && a <= 29) ADD_FAILURE() << "effect " << a << " has no cycle";
            if (a >= 30) effects.insert(30);
            stars += ch == '*';
            emblems += ch == 0xE7;
        }
        EXPECT_GT(colourCells, 0) << "page " << page << " has no colour tag";
    }
    // An exact set match, so each of the four effects must be used somewhere in the book.
    EXPECT_EQ(effects, (std::set<int>{20, 21, 22, 30}));
    EXPECT_GT(stars, 0);
    EXPECT_GT(emblems, 0);
}

// ---- music -----------------------------------------------------------------

TEST(Music, AFourChannelModuleThatPlaysAsMusic) {
    std::vector<uint8_t> data = ReadAll(RunDir() + "/trainer.mod");
    // The 4-byte tag ends at byte 1084. "M.K." at offset 1080 is the ProTracker signature for a
    // four-channel, 31-sample module.
    ASSERT_GT(data.size(), 1084u);
    EXPECT_EQ(std::string(data.begin() + 1080, data.begin() + 1084), "M.K.");
    openmpt_module* mod = openmpt_module_create_from_memory2(data.data(), data.size(), nullptr, nullptr, nullptr,
                                                             nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(mod, nullptr);
    EXPECT_EQ(openmpt_module_get_num_channels(mod), 4);
    // The song must last between 90 and 180 seconds by libopenmpt's count.
    const double seconds = openmpt_module_get_duration_seconds(mod);
    EXPECT_GE(seconds, 90.0);
    EXPECT_LE(seconds, 180.0);

    // Render the whole song once and look at its level, second by second.
    const int rate = 44100;
    // Each read asks for rate frames, so each pass of the loop renders one second of interleaved
    // stereo; the last pass may be shorter. n counts frames, so 2n samples.
    std::vector<int16_t> buf(2 * rate);
    double sum = 0;
    size_t frames = 0, clipped = 0, quietSeconds = 0;
    for (;;) {
        size_t n = openmpt_module_read_interleaved_stereo(mod, rate, rate, buf.data());
        if (n == 0) break;
        double secondSum = 0;
        for (size_t i = 0; i < 2 * n; ++i) {
            double v = buf[i] / 32768.0;
            secondSum += v * v;
            // Samples at or beyond ±32767 count as clipped, including -32768.
            if (std::abs(buf[i]) >= 32767) ++clipped;
        }
        sum += secondSum;
        frames += n;
        // A second whose RMS is below 0.01, which is -40 dBFS, counts as silent.
        if (std::sqrt(secondSum / (2 * n)) < 0.01) ++quietSeconds;
    }
    openmpt_module_destroy(mod);
    EXPECT_NEAR(frames / double(rate), seconds, 1.0);
    // Overall RMS in dBFS. For example, an RMS of 0.1 gives -20 dB, which falls inside the
    // accepted -24 to -6 range.
    const double rmsDb = 20 * std::log10(std::sqrt(sum / (2 * frames)));
    EXPECT_GT(rmsDb, -24.0) << "too quiet";
    EXPECT_LT(rmsDb, -6.0) << "too loud";
    // The clip count covers both channels but is compared with frames per channel. A 120-second
    // song, at 5,292,000 frames, may have at most 528 clipped samples.
    EXPECT_LT(clipped, frames / 10000) << "clipped samples";
    EXPECT_EQ(quietSeconds, 0u) << "silent stretches";

    // A second, independent player must agree on the length.
    int status;
    // xmp with --load-only prints the module's details without playing it. The "Duration : XminYs"
    // line is parsed from that output.
    std::string info = Shell("xmp --load-only '" + RunDir() + "/trainer.mod'", &status);
    size_t at = info.find("Duration");
    int minutes = 0, secs = 0;
    // Without xmp, or with output of another form, the rest is skipped; results already recorded
    // above still stand.
    if (at == std::string::npos || std::sscanf(info.c_str() + at, "Duration : %dmin%ds", &minutes, &secs) != 2)
        GTEST_SKIP() << "no xmp: " << info;
    EXPECT_NEAR(minutes * 60 + secs, seconds, 1.0);
    // The match is exact, including the spacing xmp uses to align its fields.
    EXPECT_NE(info.find("Channels     : 4"), std::string::npos) << info;
}

// ---- archive and build -------------------------------------------------------

TEST(Archive, HoldsTheThreeLoadedFilesAsBuilt) {
    TestFolder folder;
    folder.Enter("tamrix_assets");
    const std::string run = RunDir();
    int status;
    // The packer first checks the archive, then extracts it into the scratch folder with -C.
    std::string out = Shell("'" + run + "/tamrix-pack' test '" + run + "/tamrix.dat'", &status);
    EXPECT_EQ(status, 0) << out;
    std::string dir = folder.dir.string();
    out = Shell("'" + run + "/tamrix-pack' extract '" + run + "/tamrix.dat' -C '" + dir + "'", &status);
    ASSERT_EQ(status, 0) << out;
    out = Shell("ls '" + dir + "'", &status);
    // Piped ls lists one name per line, sorted. The exact listing proves that nothing else,
    // including trainer.mod, is in the archive.
    EXPECT_EQ(out, "c64font.bmp\nlogo.bmp\ntamrix.txt\n") << "the module stays a loose file";
    for (const char* name : {"c64font.bmp", "logo.bmp", "tamrix.txt"})
        EXPECT_EQ(ReadAll(dir + "/" + name), ReadAll(run + "/" + name)) << name;
}

TEST(Build, GeneratingAgainGivesTheSameBytes) {
    TestFolder folder;
    folder.Enter("tamrix_assets");
    const std::string run = RunDir(), src = SourceDir() + "/assets", dir = folder.dir.string();
    const std::string gen = "'" + run + "/tamrix-assetgen' ";
    struct Step {
        std::string command, output;
    };
    // Each command still lacks its output path, which is appended at the call below, inside the
    // scratch folder.
    const Step steps[] = {
        {gen + "font '" + src + "/font/glyphs.txt' '" + src + "/font/palette.txt' ", "c64font.bmp"},
        {gen + "logo '" + src + "/logo/logo.txt' ", "logo.bmp"},
        {gen + "module '" + src + "/music/score.txt' ", "trainer.mod"},
    };
    int status;
    for (const Step& s : steps) {
        std::string out = Shell(s.command + "'" + dir + "/" + s.output + "'", &status);
        ASSERT_EQ(status, 0) << out;
        // Each regenerated file must match the shipped one byte for byte.
        EXPECT_EQ(ReadAll(dir + "/" + s.output), ReadAll(run + "/" + s.output)) << s.output;
    }
    // The page text is not generated, so the shipped copy is placed beside the regenerated
    // pictures. The exit status of the copy is not checked.
    Shell("cp '" + run + "/tamrix.txt' '" + dir + "/'", &status);
    // Running inside the scratch folder passes bare names to the packer. The result is compared
    // with the shipped archive, so these names and this order are the ones it has to match.
    std::string out = Shell(
        "cd '" + dir + "' && '" + run + "/tamrix-pack' create tamrix.dat tamrix.txt logo.bmp c64font.bmp", &status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(ReadAll(dir + "/tamrix.dat"), ReadAll(run + "/tamrix.dat"));
}

// ---- generators refuse bad sources -------------------------------------------

TEST(Generators, RefuseBadSourcesNamingLineAndReason) {
    TestFolder folder;
    folder.Enter("tamrix_assets");
    const std::string run = RunDir(), dir = folder.dir.string();
    // A two-entry palette that every font case passes as its extra argument.
    WriteText(dir + "/pal.txt", "0 000000\n1 ffffff\n");
    const std::string score = "sample lead pulse 50 32 vol 40\n"
                              "phrase bar\nc-2:lead . . .\nend\n";
    struct Case {
        const char* kind;
        std::string source;
        // The full expected text is the path, a colon, then this string, which names the line and
        // the reason.
        std::string expected; // after "FILE:"
    };
    const Case cases[] = {
        {"module", score + "pattern p\n1: bar bar\nend\norder p\n", "6: channel has 8 rows, a pattern has 64"},
        {"module", score + "phrase x\nc-4:lead\nend\n", "6: note \"c-4\" is outside octaves 1 to 3"},
        {"module", score + "phrase y\nd-2:bass\nend\n", "6: no sample named \"bass\""},
        {"module", "sample a pulse 50 32 vol 40\nphrase y\n~ c-2:a\nend\n", "3: \"~\" repeats an effect"},
        {"module", "sample a pulse 50 32 vol 40\nphrase y\nc-2:a/0g7\nend\n", "3: effect \"0g7\""},
        {"module", score + "pattern p\n1: bar*16\nend\n", "6: no phrase named \"bar*16\""},
        {"module", "sample a pulse 50 32 vol 80\n", "1: volume 80 is outside 0..64"},
        {"module", "sample a pulse 50 32 vol 40\nphrase y\nc-3:a\n", "2: no \"end\" for this block"},
        {"module", "phrase y\nc-3\nend\n", "2: note \"c-3\" has no sample"},
        {"module", "tempo 125\n", "1: unknown keyword \"tempo\""},
        {"font", "glyph a\n........\n.######\n", "3: art row must be 8 characters"},
        {"font", "glyph a\n........\nglyph b\n", "1: glyph \"a\" has 1 rows, needs 8"},
        {"font", "glyph A\n", "1: \"A\" is not a glyph of the sheet"},
        {"font", "glyph star 0 = q\n", "1: \"q\" is not a complete glyph defined above"},
        {"logo", "size 470 100\n", "1: width must be a multiple of 4"},
        {"logo", "size 40 20\nletter T\n##\nend\nline \"TX\" 0 0 4 4 1\n", "5: no letter 'X' is defined"},
        {"logo", "size 40 20\nletter T\n##\n#\nend\n", "4: rows of letter 'T' differ in width"},
        {"logo", "size 40 20\nband 0 4 9\n", "2: colour 9 is used before it is defined"},
        {"logo", "size 16 8\nletter T\n##\nend\nline \"TTT\" 0 0 4 4 1\n", "5: the text with its outline"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source);
        const std::string file = dir + "/source.txt";
        WriteText(file, c.source);
        std::string command = "'" + run + "/tamrix-assetgen' " + c.kind + " '" + file + "' ";
        if (std::string(c.kind) == "font") command += "'" + dir + "/pal.txt' ";
        // Removing any earlier output first means the final check sees only a file this run might
        // have made.
        std::remove((dir + "/out").c_str());
        int status;
        std::string out = Shell(command + "'" + dir + "/out'", &status);
        // Refusal must be reported with exit code 1 exactly, not merely a non-zero code.
        EXPECT_EQ(status, 1) << out;
        EXPECT_NE(out.find(file + ":" + c.expected), std::string::npos) << out;
        EXPECT_NE(access((dir + "/out").c_str(), F_OK), 0) << "no output after an error";
    }
}

} // namespace
