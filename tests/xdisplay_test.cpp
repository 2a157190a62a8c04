// The display engine on a real X server through the SDL host. The test starts
// its own Xvfb and the openbox window manager (so that Alt+F4 travels the
// window manager's real close path), runs xdisplay_probe at desktop depths
// 15, 16, 24 and 32, takes screenshots with xwd and checks the client area
// pixel for pixel, types keys with xdotool and watches the pump's flags.
#include <errno.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/testfolder.h"
#include "tests/xdisplay_frame.h"

namespace {

using Clock = std::chrono::steady_clock;

// Both stay 0 when SetUpTestSuite gives up early, and SetUp then skips every test. Stop ignores a
// pid of 0, so TearDownTestSuite does no harm either way. Display is ":" followed by the number
// Xvfb writes to its -displayfd pipe.
pid_t XServer = 0, WindowManager = 0;
std::string Display;
// The screenshots and the probes' error output, for the whole suite (one X
// server serves all its tests).
TestFolder Work;

// `command -v` in the shell exits 0 only when the tool can be found on PATH, so system returns 0
// just in that case.
bool Have(const char* tool) { return system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) == 0; }

// Returns the child's pid to the parent, or -1 if fork fails, which Probe::Start catches with Pid
// > 0. In the child, stdin is /dev/null, and any negative descriptor also falls back to /dev/null.
// putenv gets strdup copies because it keeps the pointer. If execvp fails, _exit(127) leaves
// without running the parent's exit handlers in the child.
pid_t Spawn(const std::vector<std::string>& args, int outFd, int errFd, const std::vector<std::string>& env = {}) {
    pid_t pid = fork();
    if (pid != 0) return pid;
    for (const std::string& e : env) putenv(strdup(e.c_str()));
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(outFd >= 0 ? outFd : null, 1);
    dup2(errFd >= 0 ? errFd : null, 2);
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(strdup(a.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

// Sends SIGTERM, then polls 50 times at 20 ms, about one second, before SIGKILL and a blocking
// waitpid, so the child is always reaped. Setting pid to 0 makes a second call a no-op.
void Stop(pid_t& pid) {
    if (pid <= 0) return;
    kill(pid, SIGTERM);
    int status;
    for (int i = 0; i < 50; i++) {
        if (waitpid(pid, &status, WNOHANG) == pid) {
            pid = 0;
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    pid = 0;
}

// Only this one shell command sees the test server's DISPLAY. The raw system status comes back, so
// callers compare it with 0.
int RunX(const std::string& command) { return system(("DISPLAY=" + Display + " " + command).c_str()); }

// Reads one line from fd, waiting at most `seconds`; "" on timeout or end.
std::string ReadLine(int fd, std::string& pending, double seconds) {
    // Bytes read past a newline stay in `pending` for the next call, so a line already buffered is
    // returned without polling. The line excludes its '\n'. On timeout or end of file, a partial
    // line stays in `pending`.
    auto deadline = Clock::now() + std::chrono::milliseconds((int)(seconds * 1000));
    for (;;) {
        size_t nl = pending.find('\n');
        if (nl != std::string::npos) {
            std::string line = pending.substr(0, nl);
            pending.erase(0, nl + 1);
            return line;
        }
        // Recomputed on each pass so that several partial reads still share one deadline. With 15
        // s, a read ending at 14.9 s leaves a last poll of 100 ms.
        int left = (int)std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return "";
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, left) <= 0) return "";
        char buf[512];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) return "";
        pending.append(buf, (size_t)n);
    }
}

// One running xdisplay_probe, with its stdout on a pipe whose read end is Out. The destructor
// stops a probe that is still running and closes the pipe.
struct Probe {
    pid_t Pid = 0;
    int Out = -1;
    std::string Pending;

    bool Start(int depth, const std::string& display, int fullScreen = 0) {
        int fds[2];
        if (pipe(fds) != 0) return false;
        std::string probe = std::string(getenv("TAMRIX_PROBE"));
        // The probe's stderr file is named after the depth. NoDisplayGivesOneLineAndFails reads
        // probe-32.err, so its depth argument and that name must match.
        std::string errPath = Work.dir.string() + "/probe-" + std::to_string(depth) + ".err";
        int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        Pid = Spawn({probe}, fds[1], err,
                    {"TAMRIX_HOST=sdl", "TAMRIX_DEPTH=" + std::to_string(depth), "DISPLAY=" + display,
                     "SDL_RENDER_DRIVER=software", "SDL_AUDIODRIVER=dummy", "ASAN_OPTIONS=detect_leaks=0",
                     std::string("TAMRIX_PROBE_FULLSCREEN=") + (fullScreen ? "1" : "0")});
        // Once the parent's copy of the write end is closed, the probe's exit gives end of file.
        // ReadLine then returns "" at once instead of waiting out its timeout.
        close(fds[1]);
        if (err >= 0) close(err);
        Out = fds[0];
        return Pid > 0;
    }
    std::string Line(double seconds = 15) { return ReadLine(Out, Pending, seconds); }
    // Returns the exit status, or 128 plus the signal number for a killed probe. It returns -1
    // after the deadline, once the probe has been stopped.
    int Wait(double seconds = 10) {
        auto deadline = Clock::now() + std::chrono::milliseconds((int)(seconds * 1000));
        int status = 0;
        while (Clock::now() < deadline) {
            if (waitpid(Pid, &status, WNOHANG) == Pid) {
                Pid = 0;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        Stop(Pid);
        return -1;
    }
    ~Probe() {
        Stop(Pid);
        if (Out >= 0) close(Out);
    }
};

struct Image {
    int Width = 0, Height = 0;
    std::vector<uint8_t> Rgb;
};

// These must match the -screen size given to Xvfb. Screenshot trusts them instead of reading a
// size from the dump.
const int ScreenWidth = 1024, ScreenHeight = 768;

// The whole X screen as raw RGB bytes.
bool Screenshot(Image* image) {
    std::string path = Work.dir.string() + "/screen.rgb", dump = Work.dir.string() + "/screen.xwd";
    // xwd dumps the root window, and ImageMagick's convert writes it as headerless 8-bit RGB,
    // three bytes per pixel, row by row. A file shorter than 1024 * 768 * 3 = 2359296 bytes makes
    // Screenshot fail.
    if (RunX("xwd -root -silent -out " + dump + " && convert xwd:" + dump + " -depth 8 rgb:" + path) != 0) return false;
    FILE* f = fopen(path.c_str(), "rb");
    if (!f) return false;
    image->Width = ScreenWidth;
    image->Height = ScreenHeight;
    image->Rgb.resize((size_t)ScreenWidth * ScreenHeight * 3);
    bool ok = fread(image->Rgb.data(), 1, image->Rgb.size(), f) == image->Rgb.size();
    fclose(f);
    return ok;
}

// --sync waits until a window named exactly ProbeTitle exists, and then until it is active. Keys
// that xdotool types afterwards reach the probe.
bool Activate() {
    return RunX(std::string("xdotool search --sync --name '^") + ProbeTitle +
                "$' windowactivate --sync >/dev/null 2>&1") == 0;
}

class XDisplayTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        // Returning here, before Xvfb starts, leaves XServer at 0, so each test skips instead of
        // failing.
        for (const char* tool : {"Xvfb", "openbox", "xdotool", "xwd", "convert", "xprop"})
            if (!Have(tool)) return;
        if (!getenv("TAMRIX_PROBE")) return;
        Work.Enter("xdisplay_test");
        int fds[2];
        if (pipe(fds) != 0) return;
        // -displayfd has Xvfb choose a free display and write its number to fds[1]. -noreset keeps
        // the server from resetting as each probe disconnects in turn.
        XServer = Spawn({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                         std::to_string(ScreenWidth) + "x" + std::to_string(ScreenHeight) + "x24", "-nolisten", "tcp",
                         "-noreset"},
                        -1, -1);
        // Closing the parent's write end means a failed Xvfb gives end of file, so ReadLine
        // returns "" instead of waiting the full 10 s.
        close(fds[1]);
        std::string pending;
        std::string number = ReadLine(fds[0], pending, 10);
        close(fds[0]);
        if (number.empty()) {
            Stop(XServer);
            return;
        }
        Display = ":" + number;
        // Waits up to 100 × 50 ms = 5 s for openbox to set _NET_SUPPORTING_WM_CHECK on the root
        // window. If the property never shows, the suite goes on regardless.
        WindowManager = Spawn({"openbox", "--sm-disable"}, -1, -1, {"DISPLAY=" + Display});
        for (int i = 0; i < 100; i++) {
            if (RunX("xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'") == 0) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    }
    static void TearDownTestSuite() {
        Stop(WindowManager);
        Stop(XServer);
        Work.Leave();
    }
    void SetUp() override {
        if (!XServer) GTEST_SKIP() << "needs Xvfb, openbox, xdotool, xwd, convert, xprop and TAMRIX_PROBE";
    }
};

// Each depth gets a fresh probe. Its ready line must report the depth it was started with and a
// client area exactly ProbeWidth x ProbeHeight.
TEST_F(XDisplayTest, FrameShowsExactlyAtEveryDepth) {
    std::vector<uint32_t> frame = ProbeFrame();
    for (int depth : {15, 16, 24, 32}) {
        Probe probe;
        ASSERT_TRUE(probe.Start(depth, Display));
        std::string ready = probe.Line();
        int left, top, right, bottom, bits;
        ASSERT_EQ(sscanf(ready.c_str(), "ready %d %d %d %d %d", &left, &top, &right, &bottom, &bits), 5)
            << "depth " << depth << ": " << ready;
        EXPECT_EQ(bits, depth);
        ASSERT_EQ(right - left, ProbeWidth);
        ASSERT_EQ(bottom - top, ProbeHeight);

        Image screen;
        ASSERT_TRUE(Screenshot(&screen));
        ASSERT_GE(screen.Width, right);
        ASSERT_GE(screen.Height, bottom);
        int bad = 0;
        std::string first;
        for (int y = 0; y < ProbeHeight; y++)
            for (int x = 0; x < ProbeWidth; x++) {
                // Rows are 1024 * 3 bytes apart. With left 10 and top 30, pixel (0,0) starts at
                // byte (30 * 1024 + 10) * 3 = 92190.
                const uint8_t* p = &screen.Rgb[((size_t)(top + y) * screen.Width + left + x) * 3];
                // Screen and frame are masked alike, so only the converted field bits are
                // compared. Frame pixel 0xFF123456 must read 0x00103050 at 15 or 16 bits, and
                // 0x00123456 at 24 or 32, where only the top byte is dropped.
                uint32_t seen = ((uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2]) & ProbeSeenMask(depth);
                uint32_t want = ProbeShown(frame[(size_t)y * ProbeWidth + x], depth);
                // `bad` counts every mismatch, but only the first one's text is kept for the
                // failure message.
                if (seen != want && bad++ == 0) {
                    char text[96];
                    snprintf(text, sizeof text, "(%d,%d) seen %06x want %06x", x, y, seen, want);
                    first = text;
                }
            }
        EXPECT_EQ(bad, 0) << "depth " << depth << ", first difference at " << first;

        // The Esc key ends it; the program then destroys the window itself.
        ASSERT_TRUE(Activate());
        RunX("xdotool key Escape");
        // The pump reports quit while DirectDraw is still set and the window still exists, hence
        // "released 0 window 1". The probe then destroys the window and exits 0.
        EXPECT_EQ(probe.Line(), "key 27 page 0 turn 0 quit 1");
        EXPECT_EQ(probe.Line(), "quit released 0 window 1");
        EXPECT_EQ(probe.Wait(), 0);
    }
}

TEST_F(XDisplayTest, ArrowKeysTurnWithinThePages) {
    Probe probe;
    ASSERT_TRUE(probe.Start(32, Display));
    // rfind with position 0 checks only whether the line starts with "ready ".
    ASSERT_EQ(probe.Line().rfind("ready ", 0), 0u);
    ASSERT_TRUE(Activate());
    // The window carries the program's own 32 x 32 icon (SDL gives none).
    std::string icon = Work.dir.string() + "/icon.txt";
    RunX(std::string("xprop -name '") + ProbeTitle + "' _NET_WM_ICON > " + icon + " 2>/dev/null");
    FILE* f = fopen(icon.c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[256] = "";
    EXPECT_NE(fgets(line, sizeof line, f), nullptr);
    fclose(f);
    EXPECT_NE(strstr(line, "Icon (32 x 32)"), nullptr) << line;
    // Each expected line shows CurrentPage before the probe adds TurnRequest. Left at page 0 gives
    // turn 0; Right gives turn 1 (page 1), Right again turn 1 (page 2), Left turn -1 (page 1). "a"
    // (65) turns nothing, so Esc finds page 1.
    struct Step {
        const char* Key;
        const char* Expected;
    } steps[] = {
        {"Left", "key 37 page 0 turn 0 quit 0"}, // page 0: no turn back
        {"Right", "key 39 page 0 turn 1 quit 0"}, {"Right", "key 39 page 1 turn 1 quit 0"},
        {"Left", "key 37 page 2 turn -1 quit 0"}, {"a", "key 65 page 1 turn 0 quit 0"},
    };
    for (const Step& s : steps) {
        RunX(std::string("xdotool key ") + s.Key);
        EXPECT_EQ(probe.Line(), s.Expected) << s.Key;
    }
    RunX("xdotool key Escape");
    EXPECT_EQ(probe.Line(), "key 27 page 1 turn 0 quit 1");
}

TEST_F(XDisplayTest, WindowManagerCloseEndsThroughDestroy) {
    Probe probe;
    ASSERT_TRUE(probe.Start(32, Display));
    ASSERT_EQ(probe.Line().rfind("ready ", 0), 0u);
    ASSERT_TRUE(Activate());
    // openbox takes Alt+F4 itself and asks the window to close.
    RunX("xdotool key alt+F4");
    // Alt+F4 goes through openbox's close. By the time the pump sees quit, DirectDraw is released
    // and the window is gone, hence "released 1 window 0".
    EXPECT_EQ(probe.Line(), "quit released 1 window 0");
    EXPECT_EQ(probe.Wait(), 0);
}

// Full screen: a 680 x 496 mode at 16 bits, which the SDL host shows as
// large as the screen allows with its proportions kept (full width here,
// thin black bars above and below); the flip chain carries the frames.
TEST_F(XDisplayTest, FullScreenFlipsFillTheScreen) {
    Probe probe;
    // Asked for 32 bits, but full screen must report a 680 x 496 area at 16 bits from (0,0).
    ASSERT_TRUE(probe.Start(32, Display, 1));
    std::string ready = probe.Line();
    ASSERT_EQ(ready, "ready 0 0 680 496 16");
    Image screen;
    ASSERT_TRUE(Screenshot(&screen));
    for (int bar = 0; bar < 8; bar++) {
        // Samples the middle of each 128-pixel screen column. Bar 0 gives x = 64 and bar 7 gives x
        // = 960, because the picture spans the full 1024-pixel width.
        int x = (2 * bar + 1) * ScreenWidth / 16;
        // The picture is ScreenWidth * 496 / 680 rows tall, centred.
        int shown = ScreenWidth * 496 / 680, top = (ScreenHeight - shown) / 2;
        for (int y : {top + 10, ScreenHeight / 2, top + shown - 10}) {
            const uint8_t* p = &screen.Rgb[((size_t)y * screen.Width + x) * 3];
            uint32_t seen = ((uint32_t)p[0] << 16 | (uint32_t)p[1] << 8 | p[2]) & ProbeSeenMask(16);
            EXPECT_EQ(seen, ProbeShown(ProbeBarColours[bar], 16)) << "bar " << bar << " at " << x << "," << y;
        }
        for (int y : {1, ScreenHeight - 2}) {
            const uint8_t* p = &screen.Rgb[((size_t)y * screen.Width + x) * 3];
            EXPECT_EQ(p[0] | p[1] | p[2], 0) << "black bar at " << x << "," << y;
        }
    }
    ASSERT_TRUE(Activate());
    RunX("xdotool key Escape");
    EXPECT_EQ(probe.Line(), "key 27 page 0 turn 0 quit 1");
    EXPECT_EQ(probe.Wait(), 0);
}

TEST_F(XDisplayTest, NoDisplayGivesOneLineAndFails) {
    Probe probe;
    // No server answers on :4093. The probe must print only "start failed", exit with 1, and leave
    // one stderr line starting "no display: " in probe-32.err, named after this depth of 32.
    ASSERT_TRUE(probe.Start(32, ":4093"));
    EXPECT_EQ(probe.Line(), "start failed");
    EXPECT_EQ(probe.Wait(), 1);
    FILE* f = fopen((Work.dir.string() + "/probe-32.err").c_str(), "r");
    ASSERT_NE(f, nullptr);
    char line[512] = "";
    int lines = 0;
    char first[512] = "";
    while (fgets(line, sizeof line, f))
        if (lines++ == 0) strcpy(first, line);
    fclose(f);
    EXPECT_EQ(lines, 1);
    EXPECT_EQ(strncmp(first, "no display: ", 12), 0) << first;
}

} // namespace
