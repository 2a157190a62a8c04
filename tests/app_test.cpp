// The whole program on the headless host with the real data: start-up and its
// failures, the scene, the page turn frame by frame, the music calls, the
// ways a run ends, the clock's wrap, and a long soak of random input.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/music.h"
#include "app/scene.h"
#include "display/display.h"
#include "drive/drive.h"
#include "pagetext/pagetext.h"
#include "platform/bass.h"
#include "platform/headless.h"
#include "render/render.h"
#include "tests/testfolder.h"

namespace {

// The program's run; S is its show.
Driver Program;
Show& S = Program.Show;

// One 16 x 16 cell of a frame equals the glyph `code` of `atlas`.
bool CellShowsGlyph(const uint32_t* frame, int x, int y, const FontAtlas* atlas, int code) {
    const uint32_t* glyph = atlas->Slots[code];
    for (int r = 0; r < GlyphSize; r++) {
        if (std::memcmp(frame + (y + r) * FrameWidth + x, glyph + r * GlyphSize, GlyphSize * 4) != 0) {
            return false;
        }
    }
    return true;
}

bool Animated(int attr, unsigned char ch) { return attr >= 20 || ch == '*' || ch == 0xE7; }

// Rows of the page area that show `page` drawn statically at y0, ignoring the
// cells that the animated pass redraws and whatever lies under the bottom
// mask. Returns the number of cells compared, or -1 on the first mismatch.
int CompareStaticPage(const uint32_t* frame, int page, int y0) {
    std::vector<uint32_t> ref((size_t)FramePixels, 0);
    DrawPageStatic(ref.data(), FrameWidth, FrameHeight, PageX, y0, S.FontAtlases, S.AttrGrid, GlyphSize, GlyphSize,
                   S.CharGrid, page);
    int compared = 0;
    for (int r = 0; r < PageRows; r++) {
        int y = y0 + r * 16;
        if (y < LogoBandRows || y + 16 > FrameHeight - BottomMaskHeight) continue;
        for (int c = 0; c < PageColumns; c++) {
            int cell = page * PageCells + r * PageColumns + c;
            if (Animated(S.AttrGrid[cell], S.CharGrid[cell])) continue;
            for (int k = 0; k < 16; k++) {
                const uint32_t* a = frame + (y + k) * FrameWidth + PageX + c * 16;
                const uint32_t* b = ref.data() + (y + k) * FrameWidth + PageX + c * 16;
                if (std::memcmp(a, b, 64) != 0) return -1;
            }
            compared++;
        }
    }
    return compared;
}

bool AllZero(const uint32_t* frame, int x0, int y0, int w, int h) {
    for (int y = y0; y < y0 + h; y++) {
        for (int x = x0; x < x0 + w; x++) {
            if (frame[y * FrameWidth + x] != 0) return false;
        }
    }
    return true;
}

struct TurnFrame {
    double Position;
    int Offset;
    int Page;
};

class AppTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(home_.Save());
        ASSERT_FALSE(RunDir().empty()) << "TAMRIX_RUN_DIR is not set";
        ResetProgramState(&S);
        BassFailInit(0);
        BassFakeVersion(0);
        HeadlessDefaults(&config_, 32);
        config_.StartMs = 1000;
    }

    void TearDown() override {
        BASS_Free();
        BassFailInit(0);
        BassFakeVersion(0);
        DriveEnd(&Program);
        folder_.Leave();
        ASSERT_TRUE(home_.Leave());
    }

    // A fresh working directory holding copies of the named files of the run
    // folder, and a headless host started with config_. The folder goes when
    // the test ends (or when the next UseData replaces it).
    void UseData(const std::vector<std::string>& names) {
        folder_.Leave();
        folder_.Enter("app_test");
        for (const std::string& name : names) {
            ASSERT_TRUE(CopyFile(RunDir() + "/" + name, folder_.dir.string() + "/" + name))
                << name << " missing from " << RunDir();
        }
        DriveBegin(&Program, &config_);
        BassClearCallLog();
    }

    // The shipped run folder: the archive and the module.
    void UseShippedData() { UseData({"tamrix.dat", "trainer.mod"}); }

    int32_t Start() { return DriveStart(&Program, nullptr); }

    // One pass of the frame loop, then the clock moves on.
    void Frame(uint32_t ms = 20) { DriveFrame(&Program, ms); }

    // Frames of a whole turn from the frame whose pump takes the key, one tick
    // per frame; each entry is the state after the frame.
    std::vector<TurnFrame> Turn(int vk, int limit = 400) {
        std::vector<TurnFrame> frames;
        HeadlessKeyPress(vk);
        Frame();
        for (int i = 0; i < limit && S.TurnRequest != 0; i++) {
            Frame();
            frames.push_back({S.TurnPosition, S.PageOffset, S.CurrentPage});
        }
        return frames;
    }

    HeadlessConfig config_;
    WorkingFolder home_;
    TestFolder folder_;
};

TEST_F(AppTest, TicksFromMilliseconds) {
    struct Case {
        uint32_t ms;
        int32_t ticks;
    } cases[] = {{0, 0},
                 {19, 0},
                 {20, 1},
                 {1000, 50},
                 {85899345, 4294967},
                 {85899346, 0},
                 {85899366, 1},
                 {4294967295u, 4294967}};
    for (const Case& c : cases) EXPECT_EQ(TicksFromMilliseconds(c.ms), c.ticks) << c.ms;
    config_.StartMs = 85899345;
    UseShippedData();
    EXPECT_EQ(Ticks(), 4294967);
    HeadlessAdvance(1);
    EXPECT_EQ(Ticks(), 0);
    // Spans across the restart stay positive and about right.
    EXPECT_EQ(TickSpan(3, 4294966), 4);
    EXPECT_EQ(TickSpan(60, 50), 10);
    EXPECT_EQ(TickSpan(50, 50), 0);
}

TEST_F(AppTest, SineTableAndLogoPath) {
    BuildSineTable(&S);
    struct Entry {
        int j, value;
    } entries[] = {{0, 0}, {1, 3}, {2, 7}, {80, 179}, {160, 0}, {161, -3}, {240, -179}, {318, -6}, {319, -3}};
    for (const Entry& e : entries) EXPECT_EQ(S.SineTable[e.j], e.value) << e.j;
    for (int j = 0; j < SineEntries; j++) ASSERT_LE(std::abs(S.SineTable[j]), 179);
    struct Logo {
        int32_t elapsed, index, x;
    } logos[] = {{0, 0, 20},   {1, 0, 20},     {2, 1, 23},       {3, 2, 27},
                 {480, 0, 20}, {120, 80, 199}, {360, 240, -159}, {4294967, (int32_t)(4294967 * 2 / 3 % 320), 0}};
    for (const Logo& l : logos) {
        EXPECT_EQ(LogoIndex(l.elapsed), l.index) << l.elapsed;
        if (l.x) {
            EXPECT_EQ(LogoX(&S, l.elapsed), l.x) << l.elapsed;
        }
    }
    // Whatever the clock gives, the index stays inside the table.
    for (int32_t e : {-1, -2, -480, -4294967, INT32_MIN, INT32_MAX}) {
        int32_t i = LogoIndex(e);
        EXPECT_TRUE(i >= 0 && i < SineEntries) << e << " gives " << i;
    }
}

TEST_F(AppTest, FirstFrameShowsLogoPageBackgroundAndMasks) {
    UseShippedData();
    ASSERT_EQ(Start(), RunEnded) << S.StartupFailure;
    ASSERT_GT(S.LogoWidth, 0);
    ASSERT_GT(S.LogoHeight, 0);
    Frame();
    const uint32_t* fb = S.Framebuffer;
    // The logo at elapsed 0 stands at x 20; what the masks leave of it shows.
    int visible = std::min(S.LogoWidth, FrameWidth - MaskWidth - 20);
    for (int y = 0; y < std::min(S.LogoHeight, LogoBandRows - LogoY); y++) {
        ASSERT_EQ(std::memcmp(fb + (LogoY + y) * FrameWidth + 20, S.LogoImage + y * S.LogoWidth, (size_t)visible * 4),
                  0)
            << "logo row " << y;
    }
    EXPECT_TRUE(AllZero(fb, 0, 0, FrameWidth, LogoY)) << "logo band above the logo";
    EXPECT_TRUE(AllZero(fb, 0, LogoY, MaskWidth, S.LogoHeight)) << "left mask";
    EXPECT_TRUE(AllZero(fb, FrameWidth - MaskWidth, LogoY, MaskWidth, S.LogoHeight)) << "right mask";
    EXPECT_TRUE(AllZero(fb, PageX, FrameHeight - 20, 640, 20)) << "bottom mask";
    // Below the logo band and left of the page, the space tiling of start-up.
    for (int y = 160; y + 16 <= FrameHeight - BottomMaskHeight; y += 16) {
        ASSERT_TRUE(CellShowsGlyph(fb, 0, y, S.FontAtlases[1], ' ')) << "background at y " << y;
    }
    EXPECT_GT(CompareStaticPage(fb, 0, PageY), 400);
    // What the host was given is this frame, unchanged at 32 bits.
    HeadlessFrame shown;
    ASSERT_EQ(HeadlessGetFrame(HeadlessFrameCount() - 1, &shown), 1);
    ASSERT_EQ(shown.Width, FrameWidth);
    ASSERT_EQ(shown.Height, FrameHeight);
    EXPECT_EQ(std::memcmp(shown.Pixels, fb, (size_t)FramePixels * 4), 0);
}

TEST_F(AppTest, RightTurnFrameByFrame) {
    UseShippedData();
    ASSERT_EQ(Start(), RunEnded) << S.StartupFailure;
    Frame();
    std::vector<TurnFrame> got = Turn(VK_RIGHT);
    // One tick per frame, worked out by hand: the position moves 0.25 a tick
    // and the offset is its square, truncated. Frame 0 is the turn's first
    // step (no tick yet); 81 ticks take it past 20, 81 more below 0.
    struct Want {
        size_t Frame;
        double Position;
        int Offset;
        int Page;
    } want[] = {
        {0, 0.0, 0, 0},
        {1, 0.25, 0, 0},
        {2, 0.5, 0, 0},
        {3, 0.75, 0, 0},
        {4, 1.0, 1, 0},
        {5, 1.25, 1, 0},
        {6, 1.5, 2, 0},
        {7, 1.75, 3, 0},
        {8, 2.0, 4, 0},
        {9, 2.25, 5, 0},
        {40, 10.0, 100, 0},
        {79, 19.75, 390, 0},
        {80, 20.0, 400, 0},
        // 20.25: offset 410 from before the clamp, held at 20, the next page.
        {81, 20.0, 410, 1},
        {82, 19.75, 390, 1},
        {83, 19.5, 380, 1},
        {121, 10.0, 100, 1},
        {154, 1.75, 3, 1},
        {155, 1.5, 2, 1},
        {156, 1.25, 1, 1},
        {157, 1.0, 1, 1},
        {158, 0.75, 0, 1},
        {159, 0.5, 0, 1},
        {160, 0.25, 0, 1},
        {161, 0.0, 0, 1},
        // -0.25: held at -1, the page resting one pixel low.
        {162, -1.0, 1, 1},
    };
    ASSERT_EQ(got.size(), 163u);
    for (const Want& w : want) {
        ASSERT_EQ(got[w.Frame].Position, w.Position) << "frame " << w.Frame;
        ASSERT_EQ(got[w.Frame].Offset, w.Offset) << "frame " << w.Frame;
        ASSERT_EQ(got[w.Frame].Page, w.Page) << "frame " << w.Frame;
    }
    // Between those frames the position moves one step a frame and the
    // page does not change.
    for (size_t i = 1; i < got.size() - 1; i++) {
        if (i == 81) continue;
        ASSERT_EQ(got[i].Position - got[i - 1].Position, i < 81 ? 0.25 : -0.25) << "frame " << i;
        ASSERT_EQ(got[i].Page, i < 81 ? 0 : 1) << "frame " << i;
    }
    EXPECT_EQ(got[81].Offset, 410) << "the page changes at the deepest point";
    EXPECT_EQ(S.TurnRequest, 0);
    EXPECT_EQ(S.TurnDirection, 1);
    EXPECT_EQ(S.TurnClock, 0);
    // Resting one pixel below where page 0 stood; the page area outside it is
    // black now.
    Frame();
    EXPECT_EQ(S.PageOffset, 1);
    EXPECT_GT(CompareStaticPage(S.Framebuffer, 1, PageY + 1), 400);
    EXPECT_TRUE(AllZero(S.Framebuffer, 0, 300, PageX, 100));
    EXPECT_TRUE(AllZero(S.Framebuffer, 0, LogoBandRows, FrameWidth, 6));
}

TEST_F(AppTest, TurnRequestsDuringATurnAndAtTheEnds) {
    UseShippedData();
    ASSERT_EQ(Start(), RunEnded) << S.StartupFailure;
    // Left while the page falls on its way forward: the index goes down.
    S.CurrentPage = 3;
    Frame();
    HeadlessKeyPress(VK_RIGHT);
    Frame();
    ASSERT_EQ(S.TurnRequest, 1);
    for (int i = 0; i < 30; i++) Frame();
    HeadlessKeyPress(VK_LEFT);
    int changedTo = -1;
    for (int i = 0; i < 400 && S.TurnRequest != 0; i++) {
        int before = S.CurrentPage;
        Frame();
        if (S.CurrentPage != before) {
            ASSERT_EQ(changedTo, -1) << "one page change per turn";
            changedTo = S.CurrentPage;
            // A key accepted while the page rises is cleared when the turn ends.
            HeadlessKeyPress(VK_RIGHT);
        }
    }
    EXPECT_EQ(changedTo, 2);
    EXPECT_EQ(S.TurnRequest, 0);
    for (int i = 0; i < 5; i++) Frame();
    EXPECT_EQ(S.CurrentPage, 2);
    EXPECT_EQ(S.PageOffset, 1);

    // Refused at both ends: nothing moves.
    struct Case {
        int page, vk;
    } cases[] = {{7, VK_RIGHT}, {0, VK_LEFT}};
    for (const Case& c : cases) {
        S.CurrentPage = c.page;
        HeadlessKeyPress(c.vk);
        for (int i = 0; i < 10; i++) {
            Frame();
            ASSERT_EQ(S.TurnRequest, 0) << "page " << c.page;
            ASSERT_EQ(S.CurrentPage, c.page);
            ASSERT_EQ(S.PageOffset, 1);
        }
    }
}

TEST_F(AppTest, TurnAcrossTheClockRestart) {
    // Two seconds before the 32-bit product wraps.
    config_.StartMs = 85899346 - 2000;
    UseShippedData();
    ASSERT_EQ(Start(), RunEnded) << S.StartupFailure;
    Frame();
    std::vector<TurnFrame> frames = Turn(VK_RIGHT);
    ASSERT_FALSE(frames.empty());
    EXPECT_EQ(S.TurnRequest, 0) << "the turn ends";
    EXPECT_EQ(S.CurrentPage, 1) << "exactly one page on";
    EXPECT_EQ(S.PageOffset, 1);
    for (const TurnFrame& f : frames) {
        ASSERT_GE(f.Position, -1.0);
        ASSERT_LE(f.Position, 21.0);
    }
    EXPECT_NEAR((double)frames.size(), 163.0, 2.0);
    int32_t elapsed = TickSpan(Ticks(), S.StartTicks);
    EXPECT_NEAR(elapsed, (HeadlessNow() - (85899346 - 2000)) / 20.0, 2.0);
}

// The music calls of a whole run, start-up and shutdown apart.
TEST_F(AppTest, MusicCallSequences) {
    struct Case {
        const char* what;
        DWORD version;
        int failInit;
        int audioDevice;
        bool module;
        const char* startLog;
        const char* stopLog;
        int enabled;
        bool handle;
    } cases[] = {
        {"plays", 0, 0, 1, true, "BASS_GetVersion BASS_Init BASS_Start BASS_MusicLoad BASS_MusicPlay ", "BASS_Free ", 1,
         true},
        {"older library", 0x60000, 0, 1, true, "BASS_GetVersion ", "", 0, false},
        {"newer library", 0x70001, 0, 1, true, "BASS_GetVersion ", "", 0, false},
        {"init fails", 0, 1, 1, true, "BASS_GetVersion BASS_Init ", "", 0, false},
        {"no audio device", 0, 0, 0, true, "BASS_GetVersion BASS_Init ", "", 0, false},
        {"module missing", 0, 0, 1, false, "BASS_GetVersion BASS_Init BASS_Start BASS_MusicLoad ", "BASS_Free ", 1,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetProgramState(&S);
        config_.AudioDevice = c.audioDevice;
        if (c.module) {
            UseShippedData();
        } else {
            UseData({"tamrix.dat"});
        }
        BassFakeVersion(c.version);
        BassFailInit(c.failInit);
        ASSERT_EQ(Start(), RunEnded) << S.StartupFailure;
        EXPECT_STREQ(BassCallLog(), c.startLog);
        EXPECT_EQ(S.MusicEnabled, c.enabled);
        EXPECT_EQ(S.MusicHandle != 0, c.handle);
        if (c.handle) {
            for (int i = 0; i < 10; i++) Frame(100);
            int loud = 0;
            const int16_t* s = HeadlessAudioSamples();
            for (int i = 0; i < HeadlessAudioFrames() * HeadlessAudioChannels(); i++) loud += s[i] != 0;
            EXPECT_GT(loud, 1000) << "the module is heard";
        }
        BassClearCallLog();
        DriveStop(&Program);
        EXPECT_STREQ(BassCallLog(), c.stopLog);
        EXPECT_EQ(HeadlessAudioIsOpen(), 0);
        BassFakeVersion(0);
        BassFailInit(0);
        HeadlessStop();
    }
}

TEST_F(AppTest, StartUpFailuresEndTheRunWithAStatus) {
    std::vector<unsigned char> junk(4000, 'x');
    struct Case {
        const char* what;
        std::vector<std::string> files;
        int bits;
        const char* fail; // a platform call made to fail
        bool junkFont;
        int32_t status;
        const char* mentions;
        int atlases; // atlases built
    } cases[] = {
        {"window cannot be created", {"tamrix.dat"}, 32, "CreateWindowExA", false, FailedDisplay, "display", 0},
        {"no DirectDraw", {"tamrix.dat"}, 32, "DirectDrawCreate", false, FailedDisplay, "display", 0},
        {"8-bit desktop", {"tamrix.dat"}, 8, nullptr, false, FailedDisplay, "display", 0},
        {"font sheet missing", {"logo.bmp", "tamrix.txt"}, 32, nullptr, false, FailedFontAtlas, "c64font.bmp", 0},
        {"font sheet not a picture", {"logo.bmp", "tamrix.txt"}, 32, nullptr, true, FailedFontAtlas, "c64font.bmp", 0},
        {"logo missing", {"c64font.bmp", "tamrix.txt"}, 32, nullptr, false, FailedLogo, "logo.bmp", 16},
        {"page text missing", {"c64font.bmp", "logo.bmp"}, 32, nullptr, false, RunEnded, "", 16},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetProgramState(&S);
        HeadlessDefaults(&config_, c.bits);
        config_.StartMs = 1000;
        UseData(c.files);
        if (c.fail) HeadlessFail(c.fail, DDERR_GENERIC, 0, -1);
        if (c.junkFont) {
            std::ofstream("c64font.bmp", std::ios::binary).write((const char*)junk.data(), 4000);
        }
        int32_t status = Start();
        EXPECT_EQ(status, c.status);
        EXPECT_NE(std::strstr(S.StartupFailure, c.mentions), nullptr) << S.StartupFailure;
        EXPECT_EQ(status == RunEnded, S.StartupFailure[0] == 0);
        int built = 0;
        for (int i = 0; i < ColourCount; i++) built += S.FontAtlases[i] != nullptr;
        EXPECT_EQ(built, c.atlases) << "no atlas after a failing one";
        EXPECT_STREQ(BassCallLog(), status == RunEnded ? "BASS_GetVersion BASS_Init BASS_Start BASS_MusicLoad " : "")
            << "no music before the essentials loaded";
        if (status == RunEnded) {
            // Blank pages: every cell a space.
            for (int i = 0; i < PageCells; i++) ASSERT_EQ(S.CharGrid[i], ' ');
            DriveStop(&Program);
        }
        HeadlessClearFaults();
        HeadlessStop();
    }
}

// Runs the whole program with the hook below moving the clock 20 ms a frame and doing
// `act` at frame `at`.
struct LoopScript {
    int Frames = 0;
    int At = 0;
    void (*Act)() = nullptr;
    int Limit = 2000;
};
LoopScript Script;

void ScriptedFrame(Show*) {
    Script.Frames++;
    if (Script.Frames == Script.At && Script.Act) Script.Act();
    if (Script.Frames >= Script.Limit) S.QuitRequested = 1;
    HeadlessAdvance(20);
}

TEST_F(AppTest, RunsEndByEscByClosingAndBeforeTheFirstFrame) {
    struct Case {
        const char* what;
        void (*act)();
        bool quitFirst;
        int frames; // frames the loop ran
    } cases[] = {
        {"Esc", [] { HeadlessKeyPress(VK_ESCAPE); }, false, 6},
        {"window closed", [] { HeadlessClose(); }, false, 6},
        {"quit before the loop", nullptr, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetProgramState(&S);
        UseShippedData();
        Script = LoopScript();
        Script.At = 5;
        Script.Act = c.act;
        S.QuitRequested = c.quitFirst ? 1 : 0;
        int before = HeadlessFrameCount();
        int status = DriveProgram(&Program, "", ScriptedFrame, nullptr);
        EXPECT_EQ(status, 0);
        EXPECT_EQ(Script.Frames, c.frames) << "the loop ends right after that frame's pump";
        if (c.quitFirst) {
            EXPECT_EQ(HeadlessFrameCount() - before, 0) << "nothing presented";
        }
        EXPECT_EQ(S.Display.DirectDraw, nullptr) << "display objects given back";
        EXPECT_EQ(HeadlessAudioIsOpen(), 0) << "music closed";
        EXPECT_NE(std::strstr(BassCallLog(), "BASS_Free"), nullptr);
        HeadlessStop();
    }
}

// Ten thousand random inputs of every kind the host delivers, then Esc.
int SoakEvents;
std::mt19937 SoakRandom;
bool SoakBroken;

void SoakFrame(Show*) {
    if (S.CurrentPage < 0 || S.CurrentPage > 7 || S.TurnRequest < -1 || S.TurnRequest > 1 || S.PageOffset < 0 ||
        S.PageOffset > 500) {
        SoakBroken = true;
        S.QuitRequested = 1;
        return;
    }
    std::uniform_int_distribution<int> pick(0, 99);
    int n = 1 + pick(SoakRandom) % 6;
    for (int i = 0; i < n && SoakEvents < 10000; i++, SoakEvents++) {
        int r = pick(SoakRandom);
        if (r < 40) {
            static const int keys[] = {VK_LEFT, VK_RIGHT, VK_RIGHT, VK_LEFT, VK_UP, VK_SPACE, 'A', VK_F4};
            int vk = keys[pick(SoakRandom) % 8];
            if (r < 35) {
                HeadlessKeyPress(vk);
            } else {
                HeadlessKeyRepeat(vk);
            }
        } else if (r < 70) {
            HeadlessMouse(pick(SoakRandom) * 9 - 100, pick(SoakRandom) * 7 - 100, pick(SoakRandom) % 2,
                          pick(SoakRandom) % 3 - 1);
        } else if (r < 82) {
            HeadlessResize(pick(SoakRandom) * 20, pick(SoakRandom) * 15);
        } else if (r < 88) {
            HeadlessMove(pick(SoakRandom) * 10 - 300, pick(SoakRandom) * 8);
        } else if (r < 94) {
            HeadlessFocus(pick(SoakRandom) % 2);
        } else if (r < 97) {
            HeadlessMinimise(pick(SoakRandom) % 2);
        } else {
            HeadlessExpose();
        }
    }
    if (SoakEvents >= 10000) HeadlessKeyPress(VK_ESCAPE);
    HeadlessAdvance((uint32_t)(pick(SoakRandom) % 50));
}

TEST_F(AppTest, SoakOfRandomInputEndsCleanlyOnEsc) {
    HeadlessDefaults(&config_, 16);
    config_.StartMs = 1000;
    config_.FrameLimit = 2;
    UseShippedData();
    SoakEvents = 0;
    SoakBroken = false;
    SoakRandom.seed(20011);
    int status = DriveProgram(&Program, "", SoakFrame, nullptr);
    EXPECT_EQ(status, 0);
    EXPECT_FALSE(SoakBroken) << "page " << S.CurrentPage << " request " << S.TurnRequest << " offset " << S.PageOffset;
    EXPECT_EQ(SoakEvents, 10000);
    EXPECT_EQ(S.Display.DirectDraw, nullptr);
}

// The module through the audio layer on the headless host, once through
// without looping, against openmpt123 rendering the same file.
TEST_F(AppTest, MusicRendersToAWavAsLongAsOpenmpt123Makes) {
    // Written into the test's folder: UseData makes it the working directory
    // before it starts the host.
    const std::string wav = "music.wav";
    config_.WavPath = wav.c_str();
    UseData({"trainer.mod"});
    ASSERT_EQ(BASS_Init(-1, 44100, 0, nullptr), 1);
    HMUSIC music = BASS_MusicLoad(0, (void*)"trainer.mod", 0, 0, BASS_MUSIC_RAMP);
    ASSERT_NE(music, 0u);
    ASSERT_EQ(BASS_MusicPlay(music), 1);
    for (int s = 0; s < 1200 && BassMusicIsPlaying(music); s++) HeadlessAdvance(1000);
    ASSERT_FALSE(BassMusicIsPlaying(music)) << "the module ends within 20 minutes";
    long long frames = BassMusicFramesPlayed(music);
    int loud = 0;
    const int16_t* s = HeadlessAudioSamples();
    for (int i = 0; i < HeadlessAudioFrames() * 2; i++) loud += std::abs(s[i]) > 64;
    EXPECT_GT(loud, 44100) << "more than a second of sound";
    BASS_Free();
    HeadlessStop();
    struct stat st;
    ASSERT_EQ(stat(wav.c_str(), &st), 0);
    EXPECT_GE((long long)st.st_size, 44 + frames * 4);

    if (system("command -v openmpt123 >/dev/null 2>&1") != 0) GTEST_SKIP() << "no openmpt123";
    ASSERT_EQ(system("openmpt123 --render --quiet --samplerate 44100 --no-float --force "
                     "trainer.mod >/dev/null 2>&1"),
              0);
    FILE* f = std::fopen("trainer.mod.wav", "rb");
    ASSERT_NE(f, nullptr);
    // Walk the RIFF chunks to the data chunk.
    unsigned char head[12];
    ASSERT_EQ(std::fread(head, 1, 12, f), 12u);
    long long theirs = -1;
    unsigned char chunk[8];
    while (std::fread(chunk, 1, 8, f) == 8) {
        uint32_t size = chunk[4] | chunk[5] << 8 | chunk[6] << 16 | (uint32_t)chunk[7] << 24;
        if (std::memcmp(chunk, "data", 4) == 0) {
            theirs = size / 4;
            break;
        }
        std::fseek(f, (long)(size + (size & 1)), SEEK_CUR);
    }
    std::fclose(f);
    EXPECT_EQ(frames, theirs);
}

} // namespace
