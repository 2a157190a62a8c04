// The Windows program under Wine, in a window on its own X server (Xvfb)
// with a window manager (openbox): keys typed through XTEST with xdotool
// (Wine takes keys only in its focused window), screenshots taken with
// ImageMagick's import, compared with what the Linux program shows on the
// headless host (tamrix-record's stills) for the same data. Run from the
// Windows tree's ctest: TAMRIX_WINDOWS_RUN names the folder of tamrix.exe,
// TAMRIX_RUN_DIR the Linux run folder (tamrix, tamrix-record, the data).
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/spawn.h"
#include "tests/testfolder.h"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The screen's layout: a 680 x 496 frame, the logo band above row 150, the
// pages' 40 x 20 cells of 16 x 16 pixels from (20, 155), the bottom mask's
// 20 rows below them.
const int Width = 680, Height = 496, BandRows = 150, PageX = 20, PageY = 155, Cell = 16;
const int Columns = 40, Rows = 20, BottomMask = 20;

// What a Windows program wrote, with its CR LF line ends as LF.
std::string Lines(const std::string& path) {
    std::string text = Slurp(path), out;
    for (size_t i = 0; i < text.size(); i++)
        if (!(text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) out += text[i];
    return out;
}

bool SameRect(const Image& a, const Image& b, int x, int y, int w, int h) {
    for (int k = 0; k < h; k++) {
        if (std::memcmp(&a.Pixels[(size_t)(y + k) * a.Width + x], &b.Pixels[(size_t)(y + k) * b.Width + x], 4 * w))
            return false;
    }
    return true;
}

// A digest of the logo band (the logo and its side masks).
uint64_t BandDigest(const Image& image) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < (size_t)Width * BandRows; i++) h = (h ^ image.Pixels[i]) * 1099511628211ull;
    return h;
}

// What the Linux program shows for one state of the show: one still, the
// page cells that stay the same in all its stills (the others animate), and
// the logo band of each still.
struct Reference {
    Image First;
    std::vector<std::pair<int, int>> StaticCells; // x, y of each
    std::set<uint64_t> Bands;
};

// The page cells at rest at `top` (PageY, or one lower after a turn) that
// lie fully between the logo band and the bottom mask.
std::vector<std::pair<int, int>> PageCells(int top) {
    std::vector<std::pair<int, int>> cells;
    for (int r = 0; r < Rows; r++) {
        const int y = top + r * Cell;
        if (y < BandRows || y + Cell > Height - BottomMask) continue;
        for (int c = 0; c < Columns; c++) cells.push_back({PageX + c * Cell, y});
    }
    return cells;
}

// Adds a still: cells that differ from the first still animate.
void AddStill(Reference* ref, Image still) {
    ref->Bands.insert(BandDigest(still));
    if (ref->First.Pixels.empty()) {
        ref->First = std::move(still);
        return;
    }
    std::vector<std::pair<int, int>> kept;
    for (const auto& [x, y] : ref->StaticCells)
        if (SameRect(ref->First, still, x, y, Cell, Cell)) kept.push_back({x, y});
    ref->StaticCells.swap(kept);
}

// Static cells of the reference that differ in the shot.
int DifferingCells(const Image& shot, const Reference& ref) {
    if (shot.Width != Width || shot.Height != Height) return (int)ref.StaticCells.size();
    int n = 0;
    for (const auto& [x, y] : ref.StaticCells) n += !SameRect(shot, ref.First, x, y, Cell, Cell);
    return n;
}

// The logo band as one of the reference's stills shows it: the logo at a
// place on its sine path.
bool BandAsShown(const Image& shot, const Reference& ref) {
    return shot.Width == Width && shot.Height == Height && ref.Bands.count(BandDigest(shot)) != 0;
}

class WineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "openbox", "xdotool", "import"}) {
            std::string probe = std::string("command -v ") + tool + " >/dev/null 2>&1";
            ASSERT_EQ(std::system(probe.c_str()), 0) << tool << " is missing: run scripts/setup";
        }
        const char* source = std::getenv("TAMRIX_SOURCE_DIR");
        const char* windows = std::getenv("TAMRIX_WINDOWS_RUN");
        ASSERT_TRUE(source && windows && !RunDir().empty());
        wineRun_ = std::string(source) + "/scripts/wine-run";
        folder_.Enter("wine_test");
        work_ = folder_.dir.string();
        fs::create_directory(work_ + "/show");
        for (const char* f : {"tamrix.dat", "trainer.mod"})
            ASSERT_TRUE(CopyFile(RunDir() + "/" + f, work_ + "/show/" + f)) << f;
        ASSERT_TRUE(CopyFile(std::string(windows) + "/tamrix.exe", work_ + "/show/tamrix.exe"));
        StartX();
    }

    void TearDown() override {
        Stop(program_, 10000);
        Stop(wm_, 10000);
        Stop(xvfb_, 10000);
        folder_.Leave();
    }

    // Its own server, on a display number the server picks and tells on a
    // pipe, so runs side by side never share one.
    void StartX() {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        xvfb_ = fork();
        if (xvfb_ == 0) {
            setpgid(0, 0);
            close(fds[0]);
            dup2(fds[1], 3);
            int log = open((work_ + "/xvfb.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(log, 1);
            dup2(log, 2);
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   (char*)nullptr);
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        ASSERT_FALSE(number.empty()) << Slurp(work_ + "/xvfb.log");
        display_ = ":" + number;
        wm_ = Spawn({"openbox"}, {"DISPLAY=" + display_}, "", work_ + "/openbox.log");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }

    std::string X(const std::string& command) {
        std::string cmd = "DISPLAY=" + display_ + " timeout 20 " + command + " 2>/dev/null";
        std::string out;
        FILE* p = popen(cmd.c_str(), "r");
        if (!p) return out;
        char buf[256];
        while (std::fgets(buf, sizeof buf, p)) out += buf;
        pclose(p);
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        return out;
    }

    // No sound device here: Wine's ALSA driver stays out, so the output
    // cannot be opened and the program says so, as Linux does without one.
    void StartProgram(const std::vector<std::string>& options = {}) {
        std::vector<std::string> argv = {wineRun_, "tamrix.exe"};
        argv.insert(argv.end(), options.begin(), options.end());
        program_ = Spawn(argv, {"DISPLAY=" + display_, "WINEDLLOVERRIDES=winealsa.drv=d"}, work_ + "/show",
                         work_ + "/tamrix.log");
    }

    // The program's window, shown and focused; Wine starts in seconds.
    std::string Window() {
        std::string id;
        for (auto until = Clock::now() + std::chrono::seconds(60); id.empty() && Clock::now() < until;) {
            id = X("xdotool search --onlyvisible --name 'Tamrix Party 2001'");
            id = id.substr(0, id.find('\n'));
            if (id.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        if (!id.empty()) X("xdotool windowactivate --sync " + id);
        return id;
    }

    bool Shot(const std::string& id, Image* image) {
        const std::string path = work_ + "/shot.png";
        std::remove(path.c_str());
        X("import -window " + id + " -depth 8 PNG24:" + path);
        return ReadPng(path, image);
    }

    // Shots until one shows the page cells of `ref`, for at most `seconds`.
    bool ShowsWithin(const std::string& id, const Reference& ref, int seconds, Image* shot) {
        for (auto until = Clock::now() + std::chrono::seconds(seconds); Clock::now() < until;) {
            if (Shot(id, shot) && DifferingCells(*shot, ref) == 0) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        return false;
    }

    // Of `count` shots a few ticks apart, those whose logo band is one of
    // the reference's: the logo on its sine path at every moment.
    int BandsOnPath(const std::string& id, const Reference& ref, int count) {
        int n = 0;
        Image shot;
        for (int i = 0; i < count; i++) {
            n += Shot(id, &shot) && BandAsShown(shot, ref);
            std::this_thread::sleep_for(std::chrono::milliseconds(70));
        }
        return n;
    }

    // The Linux program's stills from `from` seconds on: a run of `seconds`
    // with `keys`, every `every`th frame.
    void Record(Reference* ref, double seconds, int every, double from, const std::string& keys, int top) {
        ASSERT_TRUE(ref->First.Pixels.empty());
        const std::string dir = work_ + "/ref" + std::to_string(serial_++);
        fs::create_directory(dir);
        std::string cmd = RunDir() + "/tamrix-record --mute --seconds " + std::to_string(seconds) + " --png-every " +
                          std::to_string(every) + " --png-dir " + dir;
        if (!keys.empty()) cmd += " --keys " + keys;
        ASSERT_EQ(std::system((cmd + " >/dev/null 2>&1").c_str()), 0) << cmd;
        ref->StaticCells = PageCells(top);
        int stills = 0;
        for (const auto& e : fs::directory_iterator(dir)) {
            const std::string name = e.path().string();
            const int frame = std::atoi(name.c_str() + name.rfind('-') + 1);
            if (frame < from * 50) continue;
            Image still;
            ASSERT_TRUE(ReadPng(name, &still)) << name;
            AddStill(ref, std::move(still));
            stills++;
        }
        fs::remove_all(dir);
        ASSERT_GE(stills, 2);
        ASSERT_GT(ref->StaticCells.size(), 300u);
    }

    int Ended(int ms) {
        const int status = WaitFor(program_, ms);
        if (status != -1) program_ = -1;
        return status;
    }

    TestFolder folder_;
    std::string wineRun_, work_, display_;
    pid_t xvfb_ = -1, wm_ = -1, program_ = -1;
    int serial_ = 0;
};

// Page 1 at rest with the logo on its path, page 2 after Right, Esc ends the
// run with status 0; a second run ends by the window manager's close.
TEST_F(WineTest, PagesTurnAndTheRunEnds) {
    Reference page0, page1;
    // Every frame of one whole swing of the logo (480 ticks).
    Record(&page0, 9.6, 1, 0, "", PageY);
    // Right at 0.5 s; the turn takes 3.2 s; one pixel low after it.
    Record(&page1, 14.5, 1, 4.8, "0.5:Right", PageY + 1);

    StartProgram();
    std::string id = Window();
    ASSERT_FALSE(id.empty()) << Slurp(work_ + "/tamrix.log");
    Image shot;
    EXPECT_TRUE(ShowsWithin(id, page0, 15, &shot))
        << "size " << shot.Width << "x" << shot.Height << ", " << DifferingCells(shot, page0) << " cells differ";
    EXPECT_EQ(BandsOnPath(id, page0, 10), 10);
    X("xdotool key Right");
    EXPECT_TRUE(ShowsWithin(id, page1, 15, &shot)) << DifferingCells(shot, page1) << " cells differ";
    EXPECT_EQ(BandsOnPath(id, page1, 10), 10);
    X("xdotool key Escape");
    EXPECT_EQ(Ended(10000), 0) << Slurp(work_ + "/tamrix.log");
    EXPECT_EQ(Lines(work_ + "/tamrix.log"), "tamrix: no sound output could be opened; the show runs silent\n");

    StartProgram();
    id = Window();
    ASSERT_FALSE(id.empty());
    std::this_thread::sleep_for(std::chrono::seconds(1));
    X("xdotool key alt+F4");
    EXPECT_EQ(Ended(10000), 0) << Slurp(work_ + "/tamrix.log");
}

TEST_F(WineTest, AnUnattendedShowTurnsByItself) {
    Reference page1;
    Record(&page1, 14.5, 1, 4.8, "0.5:Right", PageY + 1);
    StartProgram({"--auto", "1"});
    std::string id = Window();
    ASSERT_FALSE(id.empty()) << Slurp(work_ + "/tamrix.log");
    Image shot;
    EXPECT_TRUE(ShowsWithin(id, page1, 30, &shot)) << "page 2 did not come by itself";
    X("xdotool key Escape");
    EXPECT_EQ(Ended(10000), 0) << Slurp(work_ + "/tamrix.log");
}

// Where the program cannot run: the same line and status as on Linux.
TEST_F(WineTest, AMissingDataFolderIsSaidAsOnLinux) {
    const std::string missing = work_ + "/no-such-folder";
    const std::string linuxLog = work_ + "/linux.log";
    pid_t linux = Spawn({RunDir() + "/tamrix", "--data", missing}, {"DISPLAY=" + display_}, work_, linuxLog);
    const int linuxStatus = WaitFor(linux, 10000);
    ASSERT_NE(linuxStatus, -1);
    ASSERT_NE(linuxStatus, 0);
    StartProgram({"--data", missing});
    EXPECT_EQ(Ended(60000), linuxStatus);
    EXPECT_EQ(Lines(work_ + "/tamrix.log"), Slurp(linuxLog));
}

} // namespace
