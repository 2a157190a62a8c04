// What a frame of the program costs on the headless host, against the peer
// that bounds it from below: one memcpy of the 1,349,120-byte frame. Also the
// start-up from WinMain to the first presented frame with the real archive,
// and the peak resident memory of a headless run (measured in a child
// process, so the benchmark's own memory does not count).
//
// Run from anywhere: the data come from the run folder next to the build.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/livepages.h"
#include "app/scene.h"
#include "display/display.h"
#include "drive/drive.h"
#include "platform/headless.h"

#ifndef TAMRIX_BENCH_RUN_DIR
#define TAMRIX_BENCH_RUN_DIR "."
#endif

namespace {

// The program's run; S is its show.
Driver Program;
Show& S = Program.Show;

std::string RunDir() {
    const char* d = std::getenv("TAMRIX_RUN_DIR");
    return d ? d : TAMRIX_BENCH_RUN_DIR;
}

bool Enter() { return chdir(RunDir().c_str()) == 0; }

void FreshHost(int bits, int audio) {
    HeadlessConfig config;
    HeadlessDefaults(&config, bits);
    config.StartMs = 1000;
    config.FrameLimit = 1;
    config.DropAudio = 1;
    config.AudioDevice = audio;
    DriveBegin(&Program, &config);
}

bool StartProgram(benchmark::State& state, int bits = 16) {
    if (!Enter()) {
        state.SkipWithError("no run folder");
        return false;
    }
    FreshHost(bits, 0);
    if (DriveStart(&Program, nullptr) != RunEnded) {
        state.SkipWithError(S.StartupFailure);
        return false;
    }
    return true;
}

void EndProgram() { DriveEnd(&Program); }

void BM_FrameMemcpy(benchmark::State& state) {
    std::vector<uint32_t> a((size_t)FramePixels, 0x123456), b((size_t)FramePixels);
    for (auto _ : state) {
        std::memcpy(b.data(), a.data(), (size_t)FramePixels * 4);
        benchmark::DoNotOptimize(b.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * (int64_t)FramePixels * 4);
}
BENCHMARK(BM_FrameMemcpy);

// A frame against its peer measured in the same run: batches of frames
// alternate with batches of memcpys of the frame, and the best batch of each
// stands for it. Other builds share these two cores; a batch they interrupted
// is slower, not better, so it cannot decide the ratio, and a load that lasts
// slows both sides alike. The peer's batches are kept out of the
// benchmark's own time.
class AgainstMemcpy {
  public:
    explicit AgainstMemcpy(benchmark::State& state)
        : State(state), From((size_t)FramePixels, 0x123456), To((size_t)FramePixels) {}

    void Start() { Began = Clock::now(); }

    void Stop() {
        Work += Clock::now() - Began;
        if (++Done < Batch) return;
        BestWork = std::min(BestWork, std::chrono::duration<double>(Work).count() / Batch);
        Work = Clock::duration::zero();
        Done = 0;
        State.PauseTiming();
        Clock::time_point began = Clock::now();
        for (int i = 0; i < Batch; i++) {
            std::memcpy(To.data(), From.data(), (size_t)FramePixels * 4);
            benchmark::ClobberMemory();
        }
        BestPeer = std::min(BestPeer, std::chrono::duration<double>(Clock::now() - began).count() / Batch);
        State.ResumeTiming();
    }

    // Best batch of frames over best batch of memcpys; also the best frame in
    // microseconds.
    void Report(const char* goal) {
        if (BestPeer <= 0 || BestWork >= 1e9) return;
        State.counters["x_memcpy"] = BestWork / BestPeer;
        State.counters["best_us"] = BestWork * 1e6;
        State.SetLabel(goal);
    }

  private:
    using Clock = std::chrono::steady_clock;
    static constexpr int Batch = 16;
    benchmark::State& State;
    std::vector<uint32_t> From, To;
    Clock::time_point Began;
    Clock::duration Work = Clock::duration::zero();
    int Done = 0;
    double BestWork = 1e9, BestPeer = 1e9;
};

// Logo band, logo, animated cells, masks, and the present with conversion
// to a desktop of 16 or 32 bits (the argument).
void BM_IdleFrame(benchmark::State& state) {
    const int bits = (int)state.range(0);
    if (!StartProgram(state, bits)) return;
    AgainstMemcpy peer(state);
    int32_t elapsed = 0;
    for (auto _ : state) {
        peer.Start();
        ComposeFrame(&S, elapsed);
        DisplayPresent(&S.Display, S.Framebuffer, FramePixels);
        peer.Stop();
        elapsed += 1;
    }
    peer.Report(bits == 16 ? "goal 2.5 x memcpy" : "");
    EndProgram();
}
BENCHMARK(BM_IdleFrame)->Arg(16)->Arg(32);

// The idle frame with the clock moving 20 ms a frame (50 frames a second),
// without (0) and with (1) the watch over the page text, which looks at the
// file once a second of that clock: the watch's cost is the ratio of the two.
void BM_IdleFrameWatch(benchmark::State& state) {
    if (!StartProgram(state)) return;
    const bool watch = state.range(0) != 0;
    int32_t elapsed = 0;
    for (auto _ : state) {
        if (watch) LivePagesStep(&S);
        ComposeFrame(&S, elapsed);
        DisplayPresent(&S.Display, S.Framebuffer, FramePixels);
        HeadlessAdvance(20);
        elapsed += 1;
    }
    EndProgram();
}
BENCHMARK(BM_IdleFrameWatch)->Arg(0)->Arg(1);

// The watch alone, per frame at 50 frames a second: mostly a clock reading,
// and once in 50 frames a look at the file's attributes.
void BM_WatchStep(benchmark::State& state) {
    if (!StartProgram(state)) return;
    for (auto _ : state) {
        LivePagesStep(&S);
        HeadlessAdvance(20);
    }
    EndProgram();
}
BENCHMARK(BM_WatchStep);

// The two halves of an idle frame: the drawing, and the present (conversion
// into the 16-bit back surface, the blit to the window, and the headless
// host's keeping of the frame).
void BM_IdleFrameDrawing(benchmark::State& state) {
    if (!StartProgram(state)) return;
    int32_t elapsed = 0;
    for (auto _ : state) {
        ComposeFrame(&S, elapsed);
        benchmark::ClobberMemory();
        elapsed += 1;
    }
    EndProgram();
}
BENCHMARK(BM_IdleFrameDrawing);

void BM_IdleFramePresent(benchmark::State& state) {
    if (!StartProgram(state)) return;
    ComposeFrame(&S, 0);
    for (auto _ : state) DisplayPresent(&S.Display, S.Framebuffer, FramePixels);
    EndProgram();
}
BENCHMARK(BM_IdleFramePresent);

// The program's own share of an idle frame: the drawing and the conversion to
// 16 bits into plain memory, without the DirectDraw layer and the host.
void BM_IdleFrameOwnWork(benchmark::State& state) {
    if (!StartProgram(state)) return;
    std::vector<uint16_t> surface((size_t)FramePixels);
    int32_t elapsed = 0;
    for (auto _ : state) {
        ComposeFrame(&S, elapsed);
        ConvertPixels((uint8_t*)surface.data(), S.Framebuffer, FramePixels, 16);
        benchmark::ClobberMemory();
        elapsed += 1;
    }
    EndProgram();
}
BENCHMARK(BM_IdleFrameOwnWork);

// A frame in the middle of a page turn: the page area cleared and the whole
// page drawn again before the rest of the frame.
void BM_TurnFrame(benchmark::State& state) {
    if (!StartProgram(state)) return;
    AgainstMemcpy peer(state);
    int32_t elapsed = 0;
    for (auto _ : state) {
        S.TurnClock = Ticks();
        S.TurnPosition = 5.0;
        peer.Start();
        TurnStep(&S);
        ComposeFrame(&S, elapsed);
        DisplayPresent(&S.Display, S.Framebuffer, FramePixels);
        peer.Stop();
        elapsed += 1;
    }
    peer.Report("goal 3.2 x memcpy");
    EndProgram();
}
BENCHMARK(BM_TurnFrame);

void QuitAfterFirstFrame(Show*) { S.QuitRequested = 1; }

// The whole program to the first presented frame with tamrix.dat and trainer.mod, the
// music included (its output kept in memory), then the shutdown.
void BM_StartUpToFirstFrame(benchmark::State& state) {
    if (!Enter()) {
        state.SkipWithError("no run folder");
        return;
    }
    for (auto _ : state) {
        FreshHost(32, 1);
        int status = DriveProgram(&Program, "", QuitAfterFirstFrame, nullptr);
        if (status != 0 || HeadlessFrameCount() < 1) {
            state.SkipWithError("the program did not present a frame");
            break;
        }
        state.PauseTiming();
        DriveEnd(&Program);
        state.ResumeTiming();
    }
    state.SetLabel("goal 20 ms");
}
BENCHMARK(BM_StartUpToFirstFrame)->Unit(benchmark::kMillisecond);

// --headless-run: ten virtual seconds of the program with music and a turn,
// in a process of its own.
int HeadlessRun() {
    if (!Enter()) return 1;
    FreshHost(16, 1);
    static int frames;
    ShowHook step = [](Show*) {
        frames++;
        if (frames == 50) HeadlessKeyPress(VK_RIGHT);
        if (frames == 500) HeadlessKeyPress(VK_ESCAPE);
        HeadlessAdvance(20);
    };
    int status = DriveProgram(&Program, "", step, nullptr);
    HeadlessStop();
    return status;
}

void BM_HeadlessRunPeakMemory(benchmark::State& state) {
    char self[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0) {
        state.SkipWithError("cannot find myself");
        return;
    }
    self[n] = 0;
    long peakKb = 0;
    for (auto _ : state) {
        pid_t pid = fork();
        if (pid == 0) {
            execl(self, self, "--headless-run", (char*)nullptr);
            _exit(127);
        }
        int status = 0;
        struct rusage usage;
        if (wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            state.SkipWithError("the headless run failed");
            return;
        }
        peakKb = usage.ru_maxrss;
    }
    state.counters["peak_MB"] = peakKb / 1024.0;
    state.SetLabel("goal 14 MB");
}
BENCHMARK(BM_HeadlessRunPeakMemory)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--headless-run") == 0) return HeadlessRun();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
