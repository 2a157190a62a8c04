// tamrix-assetgen logo-from-png, run as a user runs it: the line it prints
// and its exit status for each kind of PNG, and that what it writes is read
// by the program's own picture loader as the picture that went in.
#include <gtest/gtest.h>
#include <png.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "render/render.h"
#include "resfs/resfs.h"
#include "tests/resfixture.h"
#include "tests/testfolder.h"

namespace {

typedef std::vector<uint8_t> Bytes;

struct Rgba {
    int Width = 0, Height = 0;
    std::vector<uint32_t> Pixels; // 0xAARRGGBB, top row first
};

Rgba Picture(int width, int height, uint32_t (*at)(int x, int y)) {
    Rgba p;
    p.Width = width;
    p.Height = height;
    for (int y = 0; y < height; y++)
        for (int x = 0; x < width; x++) p.Pixels.push_back(at(x, y));
    return p;
}

bool WritePng(const std::string& path, const Rgba& p) {
    Bytes bytes;
    for (uint32_t v : p.Pixels) {
        bytes.push_back((uint8_t)(v >> 16));
        bytes.push_back((uint8_t)(v >> 8));
        bytes.push_back((uint8_t)v);
        bytes.push_back((uint8_t)(v >> 24));
    }
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = (png_uint_32)p.Width;
    image.height = (png_uint_32)p.Height;
    image.format = PNG_FORMAT_RGBA;
    return png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0, nullptr) != 0;
}

Bytes ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Result {
    int Status;
    std::string Out, Err;
};

Result RunTool(const std::string& args, const std::string& prefix = "") {
    const std::string command =
        prefix + "'" + RunDir() + "/tamrix-assetgen' " + args + " >stdout.txt 2>stderr.txt </dev/null";
    const int raw = std::system(command.c_str());
    Result r;
    r.Status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    Bytes out = ReadBytes("stdout.txt"), err = ReadBytes("stderr.txt");
    r.Out.assign(out.begin(), out.end());
    r.Err.assign(err.begin(), err.end());
    return r;
}

// The most memory (in KB) any process of the command held: the command runs
// in a child of its own, so earlier runs do not count.
long PeakKb(const std::string& args) {
    const pid_t child = fork();
    if (child == 0) {
        RunTool(args);
        struct rusage use;
        getrusage(RUSAGE_CHILDREN, &use);
        std::ofstream("peak.txt") << use.ru_maxrss;
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    long kb = -1;
    std::ifstream("peak.txt") >> kb;
    return kb;
}

// A PNG's chunk: length, type, data, CRC.
void PutChunk(Bytes& png, const char* type, const Bytes& data) {
    const uint32_t length = (uint32_t)data.size();
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back((uint8_t)(length >> shift));
    const size_t start = png.size();
    png.insert(png.end(), type, type + 4);
    png.insert(png.end(), data.begin(), data.end());
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = start; i < png.size(); i++) {
        crc ^= png[i];
        for (int bit = 0; bit < 8; bit++) crc = crc >> 1 ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    crc = ~crc;
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back((uint8_t)(crc >> shift));
}

uint32_t Le32(const Bytes& b, size_t at) {
    return (uint32_t)b[at] | (uint32_t)b[at + 1] << 8 | (uint32_t)b[at + 2] << 16 | (uint32_t)b[at + 3] << 24;
}

// What the logo shows for a PNG pixel: its colour over black.
uint32_t OverBlack(uint32_t v) {
    const uint32_t a = v >> 24;
    uint32_t out = 0;
    for (int shift = 16; shift >= 0; shift -= 8) out = out << 8 | (((v >> shift) & 0xFF) * a + 127) / 255;
    return out;
}

class LogoFromPng : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(RunDir().empty()) << "TAMRIX_RUN_DIR is not set";
        folder_.Enter("tamrix-logopng");
        SetArchiveName("none.dat"); // loose files only
    }
    void TearDown() override { folder_.Leave(); }
    TestFolder folder_;
};

TEST_F(LogoFromPng, WritesWhatTheLoaderShows) {
    struct Case {
        const char* Name;
        Rgba Png;
        int Exact;                      // 1: every pixel as in the PNG; 0: within MaxError
        int MaxError;                   // per channel, for a reduced picture
        std::vector<std::string> Notes; // "IN" stands for the input's name
        int Left;                       // the BMP column of the PNG's first one
    };
    // The swing keeps BMP columns 179..460 in view all the time: a picture
    // that fits is centred there, a wider one is cut as evenly as can be.
    const std::vector<Case> cases = {
        {"three colours",
         Picture(8, 4, [](int x, int y) { return 0xFF000000u | (x < 3 ? 0xFF0000u
                                                                : y   ? 0x00FF00u
                                                                      : 0x0000FFu); }),
         1,
         0,
         {},
         316},
        {"one colour", Picture(4, 1, [](int, int) { return 0xFF6C5EB5u; }), 1, 0, {}, 318},
        {"exactly 256 colours, black among them",
         Picture(16, 16, [](int x, int y) { return 0xFF000000u | (uint32_t)(x * 16) << 16 | (uint32_t)(y * 16) << 8; }),
         1,
         0,
         {},
         312},
        {"256 colours and no black for the columns around them",
         Picture(16, 16,
                 [](int x, int y) { return 0xFF000000u | (uint32_t)(x * 16) << 16 | (uint32_t)(y * 16) << 8 | 0x40u; }),
         0,
         16,
         {"tamrix-assetgen: note: IN has 256 colours and no black for the columns around it, reduced to 256 with "
          "black"},
         312},
        {
            "4096 colours",
            Picture(64, 64,
                    [](int x, int y) {
                        return 0xFF000000u | (uint32_t)(x * 4) << 16 | (uint32_t)(y * 4) << 8 | (uint32_t)((x + y) * 2);
                    }),
            0,
            24,
            {"tamrix-assetgen: note: IN has 4096 colours, reduced to 256"},
            288,
        },
        {"transparent and half-transparent pixels",
         Picture(4, 2, [](int x, int y) { return y       ? 0x80FFFFFFu
                                                 : x < 2 ? 0x00FF0000u
                                                         : 0xFF00FF00u; }),
         1,
         0,
         {"tamrix-assetgen: note: IN has transparent pixels; they are black, as behind the logo"},
         318},
        {"a width that is not a multiple of 4",
         Picture(5, 3, [](int x, int y) { return 0xFF000000u | (uint32_t)(40 * x + y); }),
         1,
         0,
         {},
         317},
        {"exactly as wide as stays in view",
         Picture(282, 2, [](int x, int) { return 0xFF000000u | (uint32_t)(x & 0x7F); }),
         1,
         0,
         {},
         179},
        {"larger than the band above the pages",
         Picture(480, 140, [](int x, int) { return 0xFF000000u | (uint32_t)(x & 0x7F); }),
         1,
         0,
         {"tamrix-assetgen: note: IN is 480 pixels wide and 282 stay in view through the whole swing: its ends cut 99 "
          "pixels off the left and 99 off the right",
          "tamrix-assetgen: note: IN is 140 pixels high; the band above the pages shows 130"},
         80},
        {"wider than the swing can cut evenly",
         Picture(700, 2, [](int x, int) { return 0xFF000000u | (uint32_t)(x & 0x7F); }),
         1,
         0,
         {"tamrix-assetgen: note: IN is 700 pixels wide and 282 stay in view through the whole swing: its ends cut "
          "179 pixels off the left and 239 off the right"},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        ASSERT_TRUE(WritePng("in.png", c.Png));
        std::remove("logo.bmp");
        const Result r = RunTool("logo-from-png in.png logo.bmp");
        EXPECT_EQ(r.Status, 0);
        std::string notes;
        for (std::string n : c.Notes) {
            const size_t at = n.find("IN ");
            notes += (at == std::string::npos ? n : n.replace(at, 2, "in.png")) + "\n";
        }
        EXPECT_EQ(r.Err, notes);

        // The layout the loader reads: pixels at 1078 behind a full palette.
        const Bytes bmp = ReadBytes("logo.bmp");
        const int stored = (c.Left + c.Png.Width + 3) & ~3;
        ASSERT_EQ(bmp.size(), 1078u + (size_t)stored * c.Png.Height);
        EXPECT_EQ(Le32(bmp, 10), 1078u);
        EXPECT_EQ(bmp[28], 8) << "bits per pixel";

        int32_t width = 0, height = 0;
        uint32_t* shown = LoadBmp("logo.bmp", &width, &height);
        ASSERT_NE(shown, nullptr) << ResProblem;
        EXPECT_STREQ(ResProblem, "");
        ASSERT_EQ(width, stored);
        ASSERT_EQ(height, c.Png.Height);
        int worst = 0;
        for (int y = 0; y < height; y++)
            for (int x = 0; x < width; x++) {
                const int at = x - c.Left;
                const uint32_t want =
                    at >= 0 && at < c.Png.Width ? OverBlack(c.Png.Pixels[(size_t)y * c.Png.Width + at]) : 0;
                const uint32_t got = shown[(size_t)y * width + x] & 0xFFFFFF;
                for (int shift = 0; shift < 24; shift += 8)
                    worst = std::max(worst, std::abs((int)((got >> shift) & 0xFF) - (int)((want >> shift) & 0xFF)));
            }
        std::free(shown);
        if (c.Exact)
            EXPECT_EQ(worst, 0) << "a picture of at most 256 colours keeps every colour";
        else
            EXPECT_LE(worst, c.MaxError);
        // The same PNG always gives the same file.
        ASSERT_EQ(RunTool("logo-from-png in.png again.bmp").Status, 0);
        EXPECT_EQ(ReadBytes("again.bmp"), bmp);
    }
}

TEST_F(LogoFromPng, TheLoadersLimitIsKept) {
    // 4096 x 4096 is exactly the most the loader takes; a row more is refused
    // before the picture is decoded.
    const Rgba most = Picture(4096, 4096, [](int, int) { return 0xFF102030u; });
    ASSERT_TRUE(WritePng("most.png", most));
    Result r = RunTool("logo-from-png most.png most.bmp");
    EXPECT_EQ(r.Status, 0);
    EXPECT_EQ(r.Err, "tamrix-assetgen: note: most.png is 4096 pixels wide and 282 stay in view through the whole "
                     "swing: its ends cut 179 pixels off the left and 3635 off the right\n"
                     "tamrix-assetgen: note: most.png is 4096 pixels high; the band above the pages shows 130\n");
    int32_t width = 0, height = 0;
    uint32_t* shown = LoadBmp("most.bmp", &width, &height);
    EXPECT_NE(shown, nullptr) << ResProblem;
    std::free(shown);

    const Rgba tall = Picture(4096, 4097, [](int, int) { return 0xFF102030u; });
    ASSERT_TRUE(WritePng("tall.png", tall));
    r = RunTool("logo-from-png tall.png tall.bmp");
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, "tamrix-assetgen: tall.png: 4096 x 4097 pixels, more than the 16777216 the program's picture "
                     "loader accepts\n");
    // Widened to a multiple of 4, 4094 x 4097 no longer fits either.
    const Rgba wide = Picture(4093, 4097, [](int, int) { return 0xFF102030u; });
    ASSERT_TRUE(WritePng("wide.png", wide));
    r = RunTool("logo-from-png wide.png wide.bmp");
    EXPECT_EQ(r.Status, 1);
    EXPECT_NE(r.Err.find("4093 x 4097 pixels, more than"), std::string::npos) << r.Err;
    // Fine by itself, but not with the black columns that place it in view.
    const Rgba placed = Picture(282, 36158, [](int, int) { return 0xFF102030u; });
    ASSERT_TRUE(WritePng("placed.png", placed));
    r = RunTool("logo-from-png placed.png placed.bmp");
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err, "tamrix-assetgen: placed.png: 282 x 36158 pixels, placed in a picture 464 wide where the swing "
                     "keeps them in view: more than the 16777216 the program's picture loader accepts\n");
    EXPECT_FALSE(std::ifstream("tall.bmp") || std::ifstream("wide.bmp") || std::ifstream("placed.bmp"))
        << "nothing written";
}

TEST_F(LogoFromPng, WrongInputAndCommandLines) {
    {
        std::ofstream text("notes.txt");
        text << "not a picture\n";
    }
    Bytes cut = [] {
        Rgba p;
        p.Width = p.Height = 64;
        for (int i = 0; i < 64 * 64; i++) p.Pixels.push_back(0xFF000000u | (uint32_t)(i * 2654435761u >> 8));
        WritePng("whole.png", p);
        Bytes b = ReadBytes("whole.png");
        b.resize(b.size() / 2);
        return b;
    }();
    std::ofstream("cut.png", std::ios::binary).write((const char*)cut.data(), (std::streamsize)cut.size());
    struct Case {
        const char* Args;
        int Status;
        std::string Err;
        const char* Out; // what stdout holds, for --help and --version
    };
    const std::vector<Case> cases = {
        {"logo-from-png notes.txt out.bmp", 1, "tamrix-assetgen: notes.txt: not a PNG picture\n", nullptr},
        {"logo-from-png missing.png out.bmp", 1,
         "tamrix-assetgen: missing.png: cannot be read: No such file or directory\n", nullptr},
        {"logo-from-png whole.png no/such/folder/out.bmp", 1,
         "tamrix-assetgen: no/such/folder/out.bmp: cannot create: No such file or directory\n", nullptr},
        {"logo-from-png in.png", 2, "tamrix-assetgen: logo-from-png needs IN.png OUT.bmp; try tamrix-assetgen --help\n",
         nullptr},
        {"logo-from-png a.png b.bmp c", 2,
         "tamrix-assetgen: logo-from-png needs IN.png OUT.bmp; try tamrix-assetgen --help\n", nullptr},
        {"logo-from-png --size 3 a.png b.bmp", 2,
         "tamrix-assetgen: unknown option --size; try tamrix-assetgen --help\n", nullptr},
        {"", 2, "tamrix-assetgen: no command given; try tamrix-assetgen --help\n", nullptr},
        {"logo-to-png a b", 2, "tamrix-assetgen: unknown command logo-to-png; try tamrix-assetgen --help\n", nullptr},
        {"--help", 0, "", "usage: tamrix-assetgen logo-from-png IN.png OUT.bmp\n"},
        {"logo-from-png --help", 0, "", "usage: tamrix-assetgen logo-from-png IN.png OUT.bmp\n"},
        {"--version", 0, "", "tamrix-assetgen 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Args);
        const Result r = RunTool(c.Args);
        EXPECT_EQ(r.Status, c.Status);
        EXPECT_EQ(r.Err, c.Err);
        EXPECT_EQ(r.Out.rfind(c.Out ? c.Out : "", 0), 0u) << r.Out;
        if (!c.Out) {
            EXPECT_EQ(r.Out, "");
        }
    }
    // A PNG cut in its pixels: one line that says so, nothing written.
    const Result r = RunTool("logo-from-png cut.png out.bmp");
    EXPECT_EQ(r.Status, 1);
    EXPECT_EQ(r.Err.rfind("tamrix-assetgen: cut.png: ", 0), 0u) << r.Err;
    EXPECT_EQ(std::count(r.Err.begin(), r.Err.end(), '\n'), 1) << r.Err;
    EXPECT_FALSE(std::ifstream("out.bmp"));
}

// What is no picture file, or a PNG whose chunks declare more than the file
// holds, is refused at once: never waited on, read without end or allocated
// as declared.
TEST_F(LogoFromPng, RefusesWhatItCannotReadSafely) {
    ASSERT_EQ(mkfifo("fifo.png", 0600), 0);
    ASSERT_EQ(symlink("/dev/zero", "zero.png"), 0);
    // 44 bytes: signature, IHDR of 1 x 1, and a text chunk that declares
    // 0x7ffffff0 bytes of which 3 follow.
    const Bytes signature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    Bytes ihdr = signature;
    PutChunk(ihdr, "IHDR", {0, 0, 0, 1, 0, 0, 0, 1, 8, 6, 0, 0, 0});
    const auto declaring = [&](const char* type) {
        Bytes b = ihdr;
        const Bytes header = {
            0x7F, 0xFF, 0xFF, 0xF0, (uint8_t)type[0], (uint8_t)type[1], (uint8_t)type[2], (uint8_t)type[3],
            'a',  'b',  'c'};
        b.insert(b.end(), header.begin(), header.end());
        return b;
    };
    ASSERT_EQ(declaring("tEXt").size(), 44u);
    ASSERT_TRUE(resfixture::WriteFile("text.png", declaring("tEXt")));
    ASSERT_TRUE(resfixture::WriteFile("ztext.png", declaring("zTXt")));
    // A text chunk that is really there but larger than any chunk may be.
    Bytes big = ihdr;
    PutChunk(big, "iTXt", Bytes(9000000, 'x'));
    ASSERT_TRUE(resfixture::WriteFile("big.png", big));
    const struct {
        const char* Name;
        const char* Says;
    } cases[] = {
        {"fifo.png", "fifo.png: a FIFO, not a regular file"},
        {"zero.png", "zero.png: a character device, not a regular file"},
        {"/dev/zero", "/dev/zero: a character device, not a regular file"},
        {"text.png", "text.png: cut short: its tEXt chunk declares 2147483632 bytes, the file has 3 left"},
        {"ztext.png", "ztext.png: cut short: its zTXt chunk declares 2147483632 bytes, the file has 3 left"},
        {"big.png", "big.png: its iTXt chunk declares 9000000 bytes, more than the 8000000 any chunk but the pixels "
                    "may have"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A hang shows as timeout's status 124 instead of blocking the test.
        const Result r = RunTool("logo-from-png " + std::string(c.Name) + " out.bmp", "timeout 20 ");
        EXPECT_EQ(r.Status, 1);
        EXPECT_EQ(r.Err, "tamrix-assetgen: " + std::string(c.Says) + "\n");
        EXPECT_FALSE(std::ifstream("out.bmp"));
    }
    // Before, the text chunk's declared 2 GB were allocated and filled.
    const long kb = PeakKb("logo-from-png text.png out.bmp");
    EXPECT_GT(kb, 0);
    EXPECT_LT(kb, 256 * 1024) << "KB at the peak";
}

// The output is written under a fresh name of its own beside it and renamed
// into place: a link planted under the old fixed temporary name, or at the
// output itself, never has its target written.
TEST_F(LogoFromPng, NeverWritesThroughAPlantedLink) {
    namespace fs = std::filesystem;
    ASSERT_TRUE(WritePng("in.png", Picture(4, 1, [](int, int) { return 0xFF6C5EB5u; })));
    const Bytes victim = {'k', 'e', 'e', 'p'};
    ASSERT_TRUE(resfixture::WriteFile("victim.txt", victim));
    ASSERT_TRUE(resfixture::WriteFile("other.txt", victim));
    ASSERT_EQ(RunTool("logo-from-png in.png plain.bmp").Status, 0);
    const Bytes written = ReadBytes("plain.bmp");
    fs::create_symlink("victim.txt", "OUT.bmp.tmp");
    fs::create_symlink("other.txt", "LINKED.bmp");
    for (const char* out : {"OUT.bmp", "LINKED.bmp"}) {
        SCOPED_TRACE(out);
        const Result r = RunTool(std::string("logo-from-png in.png ") + out);
        EXPECT_EQ(r.Status, 0) << r.Err;
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(out))) << "a file of its own, not a link";
        EXPECT_EQ(ReadBytes(out), written);
    }
    EXPECT_TRUE(fs::is_symlink("OUT.bmp.tmp"));
    EXPECT_EQ(fs::read_symlink("OUT.bmp.tmp"), "victim.txt");
    EXPECT_EQ(ReadBytes("victim.txt"), victim);
    EXPECT_EQ(ReadBytes("other.txt"), victim);
    // Nothing else is left beside the output.
    int files = 0;
    for (const auto& entry : fs::directory_iterator(".")) files += entry.path().filename().string()[0] == '.';
    EXPECT_EQ(files, 0) << "no temporary file left";
}

} // namespace
