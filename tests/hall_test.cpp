// The hall on the headless host: synced shows started at different wall
// times turn together, a key acts at once and the screen rejoins at the next
// turn, and live fields change only their own cells once a second.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/scene.h"
#include "drive/drive.h"
#include "pagetext/pagetext.h"
#include "platform/bass.h"
#include "tests/testfolder.h"

namespace {

// 2026-12-13 20:00:00 as milliseconds since 1970.
constexpr int64_t Evening = 1797192000000;

std::string Rows(const std::vector<std::string>& pages) {
    std::string text;
    for (const std::string& page : pages) {
        text += page + "\r\n";
        for (int row = 1; row < PageRows; row++) text += "\r\n";
    }
    return text;
}

class Hall : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(RunDir().empty()) << "TAMRIX_RUN_DIR is not set";
        folder_.Enter("hall_test");
        for (const char* name : {"c64font.bmp", "logo.bmp"}) ASSERT_TRUE(CopyFile(RunDir() + "/" + name, name));
        HeadlessDefaults(&config_, 32);
        config_.StartMs = 1000;
        config_.AudioDevice = 0;
        config_.FrameLimit = 4;
    }
    void TearDown() override {
        Stop();
        folder_.Leave();
    }

    void Stop() {
        DriveEnd(&run_);
        BASS_Free();
    }

    void Write(const std::string& text) { std::ofstream("tamrix.txt", std::ios::binary | std::ios::trunc) << text; }

    void Start(const char* commandLine, int64_t wallMs) {
        DriveBegin(&run_, &config_);
        HeadlessSetWallClock(wallMs, 0);
        ASSERT_EQ(DriveStart(&run_, commandLine), 0) << commandLine;
    }

    void Frame() { DriveFrame(&run_, 20); }

    // Page and offset per frame, for `frames` frames from wallMs (one frame a
    // 50 Hz step); a key pressed before frame keyAt (if >= 0).
    struct Seen {
        int32_t Page, Offset;
        bool operator==(const Seen& o) const { return Page == o.Page && Offset == o.Offset; }
    };
    std::vector<Seen> Run(int64_t wallMs, int frames, int keyAt = -1, int key = 0) {
        Start("--auto 1 --sync", wallMs);
        std::vector<Seen> seen;
        for (int i = 0; i < frames; i++) {
            if (i == keyAt) HeadlessKeyPress(key);
            Frame();
            seen.push_back({run_.Show.CurrentPage, run_.Show.PageOffset});
        }
        Stop();
        return seen;
    }

    TestFolder folder_;
    HeadlessConfig config_;
    Driver run_ = {};
};

// Pages 1, 3 and 4 with text and a second of rest: a slot of 50 + 162
// steps, a cycle of 636 steps (12.72 s). Runs start at a cycle's first step:
// page 1 rests in steps 0..49, turns to 3 in 50..211, 3 rests in 212..261,
// turns to 4 in 262..423, 4 rests in 424..473, turns to 1 in 474..635.
constexpr int Cycle = 636;
constexpr int64_t CycleStart = Evening / (Cycle * 20) * (Cycle * 20);

TEST_F(Hall, SyncedShowsStartedApartAgreeFrameByFrame) {
    Write(Rows({"one", "", "three", "four"}));
    const std::vector<Seen> early = Run(CycleStart, 3 * Cycle);
    // Started 4.6 s later, while page 3 rests: it shows page 3 at once (at
    // the height of a page never turned, one pixel higher) and from its first
    // turn on moves exactly as the first screen does.
    const int late = 230;
    const std::vector<Seen> later = Run(CycleStart + late * 20, 2 * Cycle);
    int turns = 0;
    for (size_t i = 0; i < later.size(); i++) {
        SCOPED_TRACE(i);
        ASSERT_EQ(later[i].Page, early[i + late].Page);
        if (i + late >= 262) {
            ASSERT_EQ(later[i].Offset, early[i + late].Offset);
        }
        if (i > 0 && later[i].Page != later[i - 1].Page) turns++;
    }
    EXPECT_EQ(turns, 6); // three pages, twice round
}

TEST_F(Hall, AKeyActsAtOnceAndTheScreenRejoinsAtTheNextTurn) {
    Write(Rows({"one", "", "three", "four"}));
    const std::vector<Seen> steady = Run(CycleStart, 800);
    // Left while page 3 rests: the screen turns at once to page 2 (blank:
    // an arrow key goes one page), so the scheduled turn to page 4 finds it
    // busy. At the next scheduled turn (step 474, to page 1) it turns with
    // the others from where it is, and from that turn's deepest point on it
    // shows what they show.
    const std::vector<Seen> pressed = Run(CycleStart, 800, 215, VK_LEFT);
    EXPECT_EQ(steady[300].Page, 2);
    EXPECT_EQ(pressed[300].Page, 1);
    EXPECT_GT(pressed[240].Offset, steady[240].Offset); // already falling
    for (int i = 474; i < 800; i++) EXPECT_EQ(pressed[i].Offset, steady[i].Offset) << i;
    for (int i = 474 + 81; i < 800; i++) {
        SCOPED_TRACE(i);
        ASSERT_EQ(pressed[i].Page, steady[i].Page);
        ASSERT_EQ(pressed[i].Offset, steady[i].Offset);
    }
}

TEST_F(Hall, LiveFieldsChangeOnlyTheirCellsOnceASecond) {
    // A clock with seconds at row 2, column 3, and a countdown at row 5,
    // column 10; the rest plain text.
    Write("plain text\r\n\r\n   <t1> now\r\n\r\n\r\n          <n0>21:00 demo\r\n");
    config_.FrameLimit = 200;
    Start("", Evening + 3600000 - 2500); // 20:59:57.5
    auto page = [&](int row, int col) { return run_.Show.CharGrid[row * 40 + col]; };
    auto text = [&](int row, int col, int n) {
        std::string s;
        for (int i = 0; i < n; i++) s += (char)page(row, col + i);
        return s;
    };
    Frame();
    EXPECT_EQ(text(2, 3, 8), "20:59:57");
    EXPECT_EQ(text(5, 10, 5), "00:01");
    for (int i = 0; i < 25; i++) Frame(); // 20:59:58.02
    EXPECT_EQ(text(2, 3, 8), "20:59:58");
    for (int i = 0; i < 100; i++) Frame(); // 21:00:00.02
    EXPECT_EQ(text(2, 3, 8), "21:00:00");
    EXPECT_EQ(text(5, 10, 5), "now  ");
    EXPECT_EQ(text(5, 15, 5), " demo");

    // Two frames across a second's change differ in the page area only in
    // the clock's cells (the logo band and masks aside).
    for (int i = 0; i < 30; i++) Frame(); // 21:00:00.62
    const int before = HeadlessFrameCount() - 1;
    for (int i = 0; i < 25; i++) Frame(); // 21:00:01.12
    const int after = HeadlessFrameCount() - 1;
    HeadlessFrame a, b;
    ASSERT_TRUE(HeadlessGetFrame(before, &a));
    ASSERT_TRUE(HeadlessGetFrame(after, &b));
    const int top = PageY + run_.Show.PageOffset;
    int changed = 0;
    for (int y = 150; y < 476; y++) {
        for (int x = 0; x < FrameWidth; x++) {
            if (a.Pixels[y * FrameWidth + x] == b.Pixels[y * FrameWidth + x]) continue;
            changed++;
            const int row = (y - top) / 16, col = (x - PageX) / 16;
            ASSERT_TRUE(y >= top && x >= PageX && row == 2 && col == 10) << x << "," << y;
        }
    }
    EXPECT_GT(changed, 0);
}

TEST_F(Hall, AReloadedTextsFieldsShowTheTimeAtOnce) {
    Write("no fields yet\r\n");
    Start("", Evening);
    for (int i = 0; i < 10; i++) Frame();
    // A new text with a clock: once read, its first frame shows the time.
    std::ofstream("tamrix.txt", std::ios::binary | std::ios::trunc) << "at <t1>\r\n";
    std::string shown;
    for (int i = 0; i < 200 && shown.substr(0, 2) != "at"; i++) {
        Frame();
        shown = std::string((const char*)run_.Show.CharGrid, 11);
    }
    EXPECT_EQ(shown.substr(0, 5), "at 20");
    EXPECT_EQ(shown.find('-'), std::string::npos) << shown;
}

} // namespace
