// The program in a real window: its own X server (Xvfb), a window manager
// (openbox), keys typed with xdotool and screenshots taken with ImageMagick's
// import. The page area of a screenshot must show exactly what the headless
// host shows at the same state; Esc and the window manager's close end the
// process with status 0; a missing font sheet ends it with a status and one
// line on stderr.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app.h"
#include "app/scene.h"
#include "display/display.h"
#include "drive/drive.h"
#include "pagetext/pagetext.h"
#include "platform/bass.h"
#include "platform/headless.h"
#include "tests/spawn.h"
#include "tests/testfolder.h"

// Esc must end the run within a second; a sanitizer build spends extra time
// in its leak check at exit, which is not the program's.
#if defined(__SANITIZE_ADDRESS__)
constexpr long EscLimitMs = 3000;
#else
constexpr long EscLimitMs = 1000;
#endif

namespace {

// The headless run the real window is compared with; S is its show.
Driver Program;
Show& S = Program.Show;

using Clock = std::chrono::steady_clock;

bool Exists(const std::string& p) {
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

bool Have(const char* tool) {
    return std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0;
}

// Cells of `page` drawn at y0 that do not animate and lie fully between the
// logo band and the bottom mask: how many match between the two frames, and
// how many were compared.
struct CellCount {
    int Same = 0, Compared = 0;
};
CellCount ComparePage(const uint32_t* a, const uint32_t* b, int page, int y0) {
    CellCount n;
    for (int r = 0; r < PageRows; r++) {
        int y = y0 + r * 16;
        if (y < LogoBandRows || y + 16 > FrameHeight - BottomMaskHeight) continue;
        for (int c = 0; c < PageColumns; c++) {
            int cell = page * PageCells + r * PageColumns + c;
            if (S.AttrGrid[cell] >= 20 || S.CharGrid[cell] == '*' || S.CharGrid[cell] == 0xE7) continue;
            bool same = true;
            for (int k = 0; k < 16 && same; k++) {
                size_t at = (size_t)(y + k) * FrameWidth + PageX + c * 16;
                same = std::memcmp(a + at, b + at, 64) == 0;
            }
            n.Same += same;
            n.Compared++;
        }
    }
    return n;
}

class XRunTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (const char* tool : {"Xvfb", "openbox", "xdotool", "import"}) {
            if (!Have(tool)) GTEST_SKIP() << tool << " is not installed";
        }
        ASSERT_FALSE(RunDir().empty());
        exe_ = RunDir() + "/tamrix";
        ASSERT_TRUE(Exists(exe_));
        folder_.Enter("xrun_test");
        work_ = folder_.dir.string();
        ASSERT_TRUE(std::filesystem::create_directory(work_ + "/data"));
        ASSERT_TRUE(std::filesystem::create_directory(work_ + "/nofont"));
        for (const char* f : {"tamrix.dat", "trainer.mod"}) {
            ASSERT_TRUE(CopyFile(RunDir() + "/" + f, work_ + "/data/" + f)) << f;
        }
        for (const char* f : {"logo.bmp", "tamrix.txt"}) {
            ASSERT_TRUE(CopyFile(RunDir() + "/" + f, work_ + "/nofont/" + f)) << f;
        }
        // The server picks a free display number itself and tells it on a pipe,
        // so runs side by side never share a server.
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        xvfb_ = fork();
        if (xvfb_ == 0) {
            setpgid(0, 0);
            close(fds[0]);
            if (fds[1] != 3) {
                dup2(fds[1], 3);
                close(fds[1]);
            }
            int log = open((work_ + "/xvfb.log").c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (log >= 0) {
                dup2(log, 1);
                dup2(log, 2);
            }
            execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                   (char*)nullptr);
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        auto until = Clock::now() + std::chrono::seconds(15);
        fcntl(fds[0], F_SETFL, O_NONBLOCK);
        while (Clock::now() < until && (number.empty() || number.back() != '\n')) {
            char c;
            ssize_t n = read(fds[0], &c, 1);
            if (n == 1) {
                number += c;
            } else if (n == 0) {
                break;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        close(fds[0]);
        while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
        ASSERT_FALSE(number.empty()) << Slurp(work_ + "/xvfb.log");
        display_ = ":" + number;
        wm_ = Spawn({"openbox"}, {"DISPLAY=" + display_}, "", work_ + "/openbox.log");
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }

    void TearDown() override {
        Stop(program_, 2000);
        Stop(wm_, 2000);
        Stop(xvfb_, 2000);
        folder_.Leave(); // once nothing started here runs any more
    }

    std::string X(const std::string& command) {
        // No X client may hold the test up for ever.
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

    void StartProgram(const std::string& dir, const std::vector<std::string>& options = {}) {
        const char* source = std::getenv("TAMRIX_SOURCE_DIR");
        std::string suppressions = std::string("LSAN_OPTIONS=suppressions=") + (source ? source : ".") +
                                   "/tests/xrun_lsan.supp:print_suppressions=0";
        std::vector<std::string> argv = {exe_};
        argv.insert(argv.end(), options.begin(), options.end());
        program_ = Spawn(argv, {"DISPLAY=" + display_, "SDL_AUDIODRIVER=dummy", "TAMRIX_HOST=sdl", suppressions}, dir,
                         work_ + "/tamrix.log");
    }

    // The program's window, shown and focused.
    std::string Window() {
        std::string id;
        auto until = Clock::now() + std::chrono::seconds(15);
        while (id.empty() && Clock::now() < until) {
            id = X("xdotool search --onlyvisible --name 'Tamrix Party 2001'");
            id = id.substr(0, id.find('\n'));
            if (id.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (!id.empty()) X("xdotool windowactivate --sync " + id);
        return id;
    }

    // A screenshot of the window; tried again while the window is in the
    // middle of a change of size, when the server refuses to read it.
    bool Shot(const std::string& id, Image* image) {
        std::string path = work_ + "/shot.png";
        for (int attempt = 0; attempt < 5; attempt++) {
            std::remove(path.c_str());
            X("import -window " + id + " -depth 8 PNG24:" + path);
            if (ReadPng(path, image)) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        return false;
    }

    // Waits until the window has the given size (the window manager and the
    // program take a moment to agree on it).
    bool WaitForSize(const std::string& id, int width, int height) {
        std::string want = "Geometry: " + std::to_string(width) + "x" + std::to_string(height);
        auto until = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < until) {
            if (X("xdotool getwindowgeometry " + id).find(want) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }

    TestFolder folder_;
    std::string exe_, work_, display_;
    pid_t xvfb_ = -1, wm_ = -1, program_ = -1;
};

// What the headless host shows: the page book of the same data, page 0 at
// rest, then page 1 and page 0 again after a turn each way.
struct Reference {
    std::vector<uint32_t> Page0, Page1, Back0;
};

void Advance(int frames) {
    for (int i = 0; i < frames; i++) DriveFrame(&Program, 20);
}

bool MakeReference(const std::string& dir, Reference* ref) {
    WorkingFolder cwd;
    if (!cwd.Enter(dir)) return false;
    HeadlessConfig config;
    HeadlessDefaults(&config, 32);
    config.StartMs = 1000;
    config.AudioDevice = 0;
    DriveBegin(&Program, &config);
    bool ok = DriveStart(&Program, nullptr) == RunEnded;
    if (ok) {
        Advance(50);
        ref->Page0.assign(S.Framebuffer, S.Framebuffer + FramePixels);
        HeadlessKeyPress(VK_RIGHT);
        Advance(200);
        ref->Page1.assign(S.Framebuffer, S.Framebuffer + FramePixels);
        HeadlessKeyPress(VK_LEFT);
        Advance(200);
        ref->Back0.assign(S.Framebuffer, S.Framebuffer + FramePixels);
        ok = S.CurrentPage == 0;
    }
    // The grids stay for the comparisons; the rest of the run goes.
    HeadlessStop();
    return cwd.Leave() && ok;
}

TEST_F(XRunTest, PagesTurnInARealWindowAndTheRunEnds) {
    Reference ref;
    ASSERT_TRUE(MakeReference(work_ + "/data", &ref));

    StartProgram(work_ + "/data");
    std::string id = Window();
    ASSERT_FALSE(id.empty()) << Slurp(work_ + "/tamrix.log");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    Image shot;
    ASSERT_TRUE(Shot(id, &shot));
    ASSERT_EQ(shot.Width, FrameWidth);
    ASSERT_EQ(shot.Height, FrameHeight);
    CellCount n = ComparePage(shot.Pixels.data(), ref.Page0.data(), 0, PageY);
    EXPECT_GT(n.Compared, 300);
    EXPECT_EQ(n.Same, n.Compared) << "page 0";

    X("xdotool key Right");
    std::this_thread::sleep_for(std::chrono::milliseconds(4000));
    ASSERT_TRUE(Shot(id, &shot));
    n = ComparePage(shot.Pixels.data(), ref.Page1.data(), 1, PageY + 1);
    EXPECT_GT(n.Compared, 300);
    EXPECT_EQ(n.Same, n.Compared) << "page 1 after Right";

    X("xdotool key Left");
    std::this_thread::sleep_for(std::chrono::milliseconds(4000));
    ASSERT_TRUE(Shot(id, &shot));
    n = ComparePage(shot.Pixels.data(), ref.Back0.data(), 0, PageY + 1);
    EXPECT_EQ(n.Same, n.Compared) << "page 0 after Left";

    // Full screen on F11 and back on Alt+Enter: the window covers the whole
    // screen, then has its framed size again, showing the same page.
    X("xdotool key F11");
    EXPECT_TRUE(WaitForSize(id, 1024, 768));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(Shot(id, &shot));
    EXPECT_EQ(shot.Width, 1024);
    EXPECT_EQ(shot.Height, 768);
    X("xdotool key alt+Return");
    EXPECT_TRUE(WaitForSize(id, FrameWidth, FrameHeight));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ASSERT_TRUE(Shot(id, &shot));
    EXPECT_EQ(shot.Width, FrameWidth);
    EXPECT_EQ(shot.Height, FrameHeight);
    n = ComparePage(shot.Pixels.data(), ref.Back0.data(), 0, PageY + 1);
    EXPECT_EQ(n.Same, n.Compared) << "page 0 after full screen and back";

    auto pressed = Clock::now();
    X("xdotool key Escape");
    int status = WaitFor(program_, 3000);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - pressed).count();
    if (status != -1) program_ = -1;
    EXPECT_EQ(status, 0) << Slurp(work_ + "/tamrix.log");
    EXPECT_LE(took, EscLimitMs) << "Esc ends the run within a second";

    // Closed by the window manager (its Alt+F4 binding).
    StartProgram(work_ + "/data");
    id = Window();
    ASSERT_FALSE(id.empty());
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    X("xdotool key alt+F4");
    status = WaitFor(program_, 3000);
    if (status != -1) program_ = -1;
    EXPECT_EQ(status, 0) << Slurp(work_ + "/tamrix.log");

    // Without the font sheet: a status and one line saying what is missing.
    StartProgram(work_ + "/nofont");
    status = WaitFor(program_, 10000);
    if (status != -1) program_ = -1;
    EXPECT_NE(status, 0);
    EXPECT_NE(status, -1);
    std::string log = Slurp(work_ + "/tamrix.log");
    EXPECT_EQ(log.rfind("tamrix: neither c64font.bmp nor tamrix.dat is in ", 0), 0u) << log;
    EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
    ResetProgramState(&S);
}

TEST_F(XRunTest, AnUnattendedShowTurnsByItselfAndKeepsRunning) {
    Reference ref;
    ASSERT_TRUE(MakeReference(work_ + "/data", &ref));
    StartProgram(work_ + "/data", {"--auto", "1"});
    std::string id = Window();
    ASSERT_FALSE(id.empty()) << Slurp(work_ + "/tamrix.log");
    // Nobody touches a key: page 2 comes to rest by itself (1 s of rest and
    // a turn of about 3.2 s), one pixel low as after any turn.
    auto showsPage1 = [&](const Image& shot) {
        if (shot.Width != FrameWidth || shot.Height != FrameHeight) return false;
        CellCount n = ComparePage(shot.Pixels.data(), ref.Page1.data(), 1, PageY + 1);
        return n.Compared > 300 && n.Same == n.Compared;
    };
    Image shot;
    bool page1 = false;
    for (auto until = Clock::now() + std::chrono::seconds(20); !page1 && Clock::now() < until;) {
        page1 = Shot(id, &shot) && showsPage1(shot);
        if (!page1) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    ASSERT_TRUE(page1) << "the show did not turn to page 2 by itself";
    // M switches the music off; the show goes on and turns again.
    X("xdotool key m");
    bool moved = false;
    for (auto until = Clock::now() + std::chrono::seconds(10); !moved && Clock::now() < until;) {
        moved = Shot(id, &shot) && !showsPage1(shot);
        if (!moved) std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    EXPECT_TRUE(moved) << "no turn after M";
    EXPECT_EQ(WaitFor(program_, 0), -1) << "still running: " << Slurp(work_ + "/tamrix.log");
    // A service manager's stop ends it as Esc does.
    kill(program_, SIGTERM);
    int status = WaitFor(program_, 3000);
    if (status != -1) program_ = -1;
    EXPECT_EQ(status, 0) << Slurp(work_ + "/tamrix.log");

    // Full screen by whole steps: the 680 x 496 picture at its own size in
    // the middle of the 1024 x 768 screen, black around it.
    StartProgram(work_ + "/data", {"--fullscreen", "--sharp"});
    id = Window();
    ASSERT_FALSE(id.empty()) << Slurp(work_ + "/tamrix.log");
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    Image screen;
    std::string path = work_ + "/root.png";
    X("import -window root -depth 8 PNG24:" + path);
    ASSERT_TRUE(ReadPng(path, &screen));
    ASSERT_EQ(screen.Width, 1024);
    ASSERT_EQ(screen.Height, 768);
    int left = (1024 - FrameWidth) / 2, top = (768 - FrameHeight) / 2;
    long outside = 0, inside = 0;
    for (int y = 0; y < 768; y++) {
        for (int x = 0; x < 1024; x++) {
            bool in = x >= left && x < left + FrameWidth && y >= top && y < top + FrameHeight;
            if (screen.Pixels[(size_t)y * 1024 + x] != 0) (in ? inside : outside)++;
        }
    }
    EXPECT_EQ(outside, 0) << "black bars around the picture";
    EXPECT_GT(inside, 10000) << "the picture in the middle";
    kill(program_, SIGINT);
    status = WaitFor(program_, 3000);
    if (status != -1) program_ = -1;
    EXPECT_EQ(status, 0) << Slurp(work_ + "/tamrix.log");
    ResetProgramState(&S);
}

// A party PC's window manager may crash or restart while the window is being
// moved or resized; Xlib's own error handler would end the show on the first
// request about a window that went with it.
TEST_F(XRunTest, TheShowGoesOnWhenTheWindowManagerRestarts) {
    StartProgram(work_ + "/data");
    std::string id = Window();
    ASSERT_FALSE(id.empty()) << Slurp(work_ + "/tamrix.log");
    for (int round = 0; round < 6; round++) {
        // Resizes and moves in flight while the window manager goes away:
        // restarted in place on even rounds, killed and started afresh on odd.
        std::string storm = "sh -c 'for i in 1 2 3 4 5 6 7 8; do xdotool windowsize " + id +
                            " $((500 + i * 30)) $((400 + i * 20)) windowmove " + id + " $((i * 9)) $((i * 7)); done'";
        pid_t resizer = Spawn({"sh", "-c", "DISPLAY=" + display_ + " timeout 20 " + storm}, {}, "", "");
        if (round % 2 == 0) {
            X("openbox --restart");
        } else {
            Stop(wm_, 2000);
            wm_ = Spawn({"openbox"}, {"DISPLAY=" + display_}, "", work_ + "/openbox.log");
        }
        WaitFor(resizer, 20000);
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        ASSERT_EQ(WaitFor(program_, 0), -1) << "round " << round << ": " << Slurp(work_ + "/tamrix.log");
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    id = Window();
    ASSERT_FALSE(id.empty()) << "the window is found again";
    X("xdotool key Escape");
    int status = WaitFor(program_, 5000);
    if (status != -1) program_ = -1;
    EXPECT_EQ(status, 0) << Slurp(work_ + "/tamrix.log");
    EXPECT_EQ(Slurp(work_ + "/tamrix.log").find("X Error of failed request"), std::string::npos);
}

} // namespace
