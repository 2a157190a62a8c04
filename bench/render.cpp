// Page drawing against its peer, a plain memcpy of the same bytes, in one
// run; the animated pass with no and with all cells animated; and the
// start-up cost of the sixteen font atlases read from an archive entry.
#include <benchmark/benchmark.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "bench/timesreporter.h"
#include "lzrw3/lzrw3.h"
#include "pagetext/pagetext.h"
#include "render/render.h"
#include "resfs/resfs.h"

namespace {

constexpr int32_t FrameWidth = 680, FrameHeight = 496;
// The byte count of one page (existing figure 819,200 = 800 x 256 x 4); the memcpy peer copies
// exactly this many bytes, so the printed ratio compares equal amounts of work.
constexpr size_t PageBytes = 800 * GlyphPixels * sizeof(uint32_t); // 819,200

// Owns the malloc'd atlases and book, and frees them in its destructor; the pixel buffers live in
// Slots.
struct Scene {
    std::vector<uint32_t> Frame = std::vector<uint32_t>(FrameWidth * FrameHeight);
    std::vector<FontAtlas*> Atlases;
    std::vector<std::vector<uint32_t>> Slots; // every slot filled, as the drawing sees it
    FontAtlasSet Set = {};
    PageBook* Book = (PageBook*)std::malloc(sizeof(PageBook));
    Scene() {
        for (int32_t c = 0; c < ColourCount; ++c) {
            FontAtlas* a = (FontAtlas*)std::malloc(sizeof(FontAtlas));
            // Each colour gets its own buffer; moving an inner vector keeps its heap storage, so
            // pointers taken into earlier buffers survive the outer vector growing.
            std::vector<uint32_t>& pixels = Slots.emplace_back((size_t)GlyphSlots * GlyphPixels);
            // The XOR with c * 0x111111 makes every colour's pixels differ, e.g. colour 1 starts
            // at 0x111111.
            for (int32_t k = 0; k < GlyphSlots * GlyphPixels; ++k) pixels[k] = (uint32_t)(c * 0x111111) ^ k;
            // Slot pointers step GlyphPixels apart inside that one buffer.
            for (int32_t slot = 0; slot < GlyphSlots; ++slot) a->Slots[slot] = pixels.data() + slot * GlyphPixels;
            Set[c] = a;
            Atlases.push_back(a);
        }
        // Clears every page first; only pages 0 and 1 are filled below.
        ClearPageBook(Book->CharGrid, Book->AttrGrid);
        // Page 0: ordinary text with a colour change per row. Page 1: every
        // cell animated, a mix of cycles, rainbow and the two characters.
        for (int32_t i = 0; i < 800; ++i) {
            Book->CharGrid[i] = (unsigned char)('a' + i % 26);
            // Every 40th cell gets attribute 1 to 15: i = 0 gives 1, i = 40 gives 2, i = 600 gives
            // 1 again; all other cells get 0.
            Book->AttrGrid[i] = i % 40 == 0 ? 1 + (i / 40) % 15 : 0;
            const int32_t kind = i % 5;
            Book->CharGrid[800 + i] = kind == 3 ? '*' : kind == 4 ? 0xE7 : (unsigned char)('a' + i % 26);
            // Example: i = 0 (kind 0) is 'a' with 20; i = 3 is '*' with 33; i = 4 is 0xE7 with 34.
            Book->AttrGrid[800 + i] = kind == 0 ? 20 + i % 3 : 30 + i % 10;
        }
    }
    ~Scene() {
        for (FontAtlas* a : Atlases) std::free(a);
        std::free(Book);
    }
};

// A function-local static, built on first use outside any timed loop and shared by the three
// drawing benchmarks.
Scene& TheScene() {
    static Scene scene;
    return scene;
}

void MemcpyPage(benchmark::State& state) {
    std::vector<uint32_t> from(PageBytes / 4, 0x123456), to(PageBytes / 4);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), PageBytes);
        benchmark::DoNotOptimize(to.data());
        // DoNotOptimize and ClobberMemory keep the copy from being dropped as dead stores.
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)PageBytes);
}
BENCHMARK(MemcpyPage);

void DrawPageStaticFull(benchmark::State& state) {
    Scene& s = TheScene();
    for (auto _ : state) {
        DrawPageStatic(s.Frame.data(), FrameWidth, FrameHeight, 20, 155, s.Set, s.Book->AttrGrid, 16, 16,
                       s.Book->CharGrid, 0);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)PageBytes);
}
BENCHMARK(DrawPageStaticFull);

void DrawPageAnimatedNone(benchmark::State& state) {
    Scene& s = TheScene();
    // Incremented each iteration, so every call gets a new time value.
    int32_t t = 0;
    for (auto _ : state) {
        DrawPageAnimated(s.Frame.data(), FrameWidth, FrameHeight, 20, 155, s.Set, s.Book->AttrGrid, 16, 16,
                         s.Book->CharGrid, 0, ++t);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(DrawPageAnimatedNone);

void DrawPageAnimatedAll(benchmark::State& state) {
    Scene& s = TheScene();
    int32_t t = 0;
    for (auto _ : state) {
        DrawPageAnimated(s.Frame.data(), FrameWidth, FrameHeight, 20, 155, s.Set, s.Book->AttrGrid, 16, 16,
                         s.Book->CharGrid, 1, ++t);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(DrawPageAnimatedAll);

// Little-endian: 0x12345678 is written as 78 56 34 12; out must already hold at + 4 bytes.
void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = (uint8_t)(v >> (8 * i));
}

// A 416 x 80 sheet in the font's style (ink 1 on paper 0), stored in an
// archive as an LZRW3 entry like the shipped data, in a scratch folder.
char ScratchFolder[] = "/tmp/tamrix-bench-XXXXXX";

void RemoveScratchFolder() {
    std::error_code ignored;
    std::filesystem::remove_all(ScratchFolder, ignored);
}

bool PrepareFontArchive() {
    static bool ready = false;
    if (ready) return true;
    // mkdtemp rewrites the XXXXXX in place, so ScratchFolder then names the real folder that
    // RemoveScratchFolder deletes.
    if (!mkdtemp(ScratchFolder)) return false;
    std::atexit(RemoveScratchFolder);
    // Working from the scratch folder makes the relative names bench.dat and the sheet name
    // resolve there.
    if (chdir(ScratchFolder) != 0) return false;
    const int32_t w = 416, h = 80;
    // 1078 = 54 header bytes + 256 palette entries of 4 bytes; pixels are appended one byte each.
    std::vector<uint8_t> bmp(1078, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    Put32(bmp, 18, w);
    Put32(bmp, 22, h);
    // Palette entry i is i x 0x0F0F0F, e.g. 15 gives 0xE1E1E1.
    for (int i = 0; i < 16; ++i) Put32(bmp, 54 + 4 * i, (uint32_t)(i * 0x0F0F0F));
    for (int32_t y = 0; y < h; ++y)
        for (int32_t x = 0; x < w; ++x) bmp.push_back(((x * 7 + y * 3) % 11) < 4 ? 1 : 0);

    std::vector<uint8_t> work(Lzrw3WorkMemory), block(bmp.size() + 32);
    uint32_t packed = 0;
    Lzrw3Compress(work.data(), bmp.data(), (uint32_t)bmp.size(), block.data(), &packed);
    // Sixteen zero bytes of header, then the packed data at offset 16.
    std::vector<uint8_t> archive(16, 0);
    archive.insert(archive.end(), block.begin(), block.begin() + packed);
    const size_t directory = archive.size();
    archive.resize(directory + 80, 0);
    // The header holds the directory's offset at 8 and the entry count, 1, at 12.
    Put32(archive, 8, (uint32_t)directory);
    Put32(archive, 12, 1);
    Put32(archive, directory, 16);
    Put32(archive, directory + 4, TypeLzrw3);
    Put32(archive, directory + 8, packed);
    Put32(archive, directory + 12, (uint32_t)bmp.size());
    // No terminator copied; the zeros from resize end the name.
    std::memcpy(&archive[directory + 16], FontSheetName, std::strlen(FontSheetName));
    FILE* f = std::fopen("bench.dat", "wb");
    if (!f) return false;
    std::fwrite(archive.data(), 1, archive.size(), f);
    std::fclose(f);
    SetArchiveName("bench.dat");
    // Set only after every step succeeded.
    ready = true;
    return true;
}

void BuildFontAtlasSet(benchmark::State& state) {
    if (!PrepareFontArchive()) {
        state.SkipWithError("cannot write the archive");
        return;
    }
    for (auto _ : state) {
        FontAtlas* atlases[ColourCount];
        for (int32_t c = 0; c < ColourCount; ++c) atlases[c] = BuildFontAtlas(c);
        benchmark::DoNotOptimize(atlases);
        // Freed in the loop so memory does not grow across iterations.
        for (int32_t c = 0; c < ColourCount; ++c) std::free(atlases[c]);
    }
}
BENCHMARK(BuildFontAtlasSet)->Unit(benchmark::kMillisecond);

// What the program does: the sheet read and decoded once, coloured sixteen
// times.
void BuildFontAtlasSetOneRead(benchmark::State& state) {
    if (!PrepareFontArchive()) {
        state.SkipWithError("cannot write the archive");
        return;
    }
    for (auto _ : state) {
        FontAtlas* atlases[ColourCount];
        int32_t w = 0, h = 0;
        IndexedImage* sheet = LoadBmpIndexed(FontSheetName, &w, &h);
        for (int32_t c = 0; c < ColourCount; ++c) atlases[c] = BuildFontAtlasFromSheet(sheet, c);
        // The sheet is freed only after all sixteen atlases are built from it.
        FreeIndexedImage(sheet);
        benchmark::DoNotOptimize(atlases);
        for (int32_t c = 0; c < ColourCount; ++c) std::free(atlases[c]);
    }
}
BENCHMARK(BuildFontAtlasSetOneRead)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const auto page = reporter.Times.find("DrawPageStaticFull");
    const auto peer = reporter.Times.find("MemcpyPage");
    // Printed only when both benchmarks ran without error and the memcpy time is positive; e.g.
    // 1.2 against 0.8 prints 1.50x.
    if (page != reporter.Times.end() && peer != reporter.Times.end() && peer->second > 0)
        std::printf("ratio DrawPageStatic / memcpy of 819,200 bytes: %.2fx (goal: at most 1.5x)\n",
                    page->second / peer->second);
    benchmark::Shutdown();
    return 0;
}
