// Per-frame pixel conversion of a 680 x 496 frame into each display layout,
// against SDL2's SDL_ConvertPixels for the same source and destination
// layouts and against a plain memcpy of the source frame, all in one run.
// After the table, each conversion's time is printed as ratios to its peers.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <stdio.h>
#include <string.h>

#include <map>
#include <string>
#include <vector>

#include "display/display.h"

namespace {

const int W = 680, H = 496, N = W * H;

std::vector<uint32_t>& Source() {
    static std::vector<uint32_t> frame = [] {
        std::vector<uint32_t> f((size_t)N);
        uint32_t x = 0x12345678;
        for (uint32_t& p : f) { // a noisy frame: no shortcut fits it
            x ^= x << 13, x ^= x >> 17, x ^= x << 5;
            p = x;
        }
        return f;
    }();
    return frame;
}

// Large enough for the widest layout, aligned like surface memory.
uint8_t* Dest() {
    static std::vector<uint32_t> d((size_t)N + 16);
    return (uint8_t*)d.data();
}

void Ours(benchmark::State& state, int bits) {
    const uint32_t* src = Source().data();
    uint8_t* dst = Dest();
    for (auto _ : state) {
        ConvertPixels(dst, src, N, bits);
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * N * 4);
}

void Sdl(benchmark::State& state, Uint32 format, int bytes) {
    const uint32_t* src = Source().data();
    uint8_t* dst = Dest();
    for (auto _ : state) {
        SDL_ConvertPixels(W, H, SDL_PIXELFORMAT_RGB888, src, W * 4, format, dst, W * bytes);
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * N * 4);
}

void Memcpy(benchmark::State& state) {
    const uint32_t* src = Source().data();
    uint8_t* dst = Dest();
    for (auto _ : state) {
        memcpy(dst, src, (size_t)N * 4);
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * N * 4);
}

// One path of the conversions at one depth, whichever the dispatch picks.
void Path(benchmark::State& state, const ConvertVariant* variant, int bits) {
    const uint32_t* src = Source().data();
    uint8_t* dst = Dest();
    for (auto _ : state) {
        if (bits == 15) variant->To15((uint16_t*)dst, src, N);
        if (bits == 16) variant->To16((uint16_t*)dst, src, N);
        if (bits == 24) variant->To24((uint32_t*)dst, src, N);
        benchmark::DoNotOptimize(dst);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed((int64_t)state.iterations() * N * 4);
}

BENCHMARK_CAPTURE(Ours, ConvertTo15, 15);
BENCHMARK_CAPTURE(Sdl, SDL_RGB555, SDL_PIXELFORMAT_RGB555, 2);
BENCHMARK_CAPTURE(Ours, ConvertTo16, 16);
BENCHMARK_CAPTURE(Sdl, SDL_RGB565, SDL_PIXELFORMAT_RGB565, 2);
BENCHMARK_CAPTURE(Ours, ConvertTo24, 24);
BENCHMARK_CAPTURE(Sdl, SDL_BGR24, SDL_PIXELFORMAT_BGR24, 3);
BENCHMARK_CAPTURE(Ours, Copy32, 32);
BENCHMARK(Memcpy);

// Keeps each run's processor time per iteration for the ratios: the
// machine may be shared, and wall time then measures the neighbours.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    std::map<std::string, double> Times, Medians;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs) {
            if (r.error_occurred) continue;
            if (r.run_type == Run::RT_Iteration) Times[r.run_name.str()] = r.GetAdjustedCPUTime();
            // with repetitions, the median stands for the run
            if (r.run_type == Run::RT_Aggregate && r.aggregate_name == "median")
                Medians[r.run_name.str()] = r.GetAdjustedCPUTime();
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    // Five repetitions and their medians unless told otherwise: single runs
    // swing too much on a shared machine.
    std::vector<char*> args(argv, argv + argc);
    char repeat[] = "--benchmark_repetitions=5", aggregates[] = "--benchmark_report_aggregates_only=true";
    bool told = false;
    for (int i = 1; i < argc; i++) told |= strncmp(argv[i], "--benchmark_repetitions", 23) == 0;
    if (!told) {
        args.insert(args.begin() + 1, aggregates);
        args.insert(args.begin() + 1, repeat);
    }
    int count = (int)args.size();
    benchmark::Initialize(&count, args.data());
    // Every path this processor has, so the table shows what each wider one
    // gains.
    std::vector<std::string> paths;
    for (int v = 0; const ConvertVariant* variant = ConvertVariantAt(v); v++) {
        if (!variant->Runs()) continue;
        for (int bits : {15, 16, 24}) {
            std::string name = "Path/" + std::string(variant->Name) + "/" + std::to_string(bits);
            benchmark::RegisterBenchmark(name.c_str(), Path, variant, bits);
            paths.push_back(name);
        }
    }
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    auto t = [&](const char* name) {
        auto m = reporter.Medians.find(name);
        if (m != reporter.Medians.end()) return m->second;
        auto it = reporter.Times.find(name);
        return it == reporter.Times.end() ? 0.0 : it->second;
    };
    double memcpyTime = t("Memcpy");
    struct Row {
        const char* Ours;
        const char* Peer;
        double Goal; // how many times faster than the peer
    } rows[] = {
        {"Ours/ConvertTo15", "Sdl/SDL_RGB555", 2.0},
        {"Ours/ConvertTo16", "Sdl/SDL_RGB565", 2.0},
        {"Ours/ConvertTo24", "Sdl/SDL_BGR24", 1.5},
        {"Ours/Copy32", nullptr, 0},
    };
    printf("\n%-18s %12s %12s %14s\n", "conversion", "x SDL", "goal", "time / memcpy");
    for (const Row& r : rows) {
        double ours = t(r.Ours);
        if (ours <= 0 || memcpyTime <= 0) continue;
        if (r.Peer && t(r.Peer) > 0)
            printf("%-18s %11.2fx %11.1fx %14.2f\n", r.Ours + 5, t(r.Peer) / ours, r.Goal, ours / memcpyTime);
        else
            printf("%-18s %12s %12s %14.2f   (goal <= 1.10)\n", r.Ours + 5, "-", "-", ours / memcpyTime);
    }
    printf("(every conversion's goal: time / memcpy <= 2.00)\n");
    printf("\n%-28s %14s\n", "path", "time / memcpy");
    for (const std::string& name : paths)
        if (t(name.c_str()) > 0 && memcpyTime > 0)
            printf("%-28s %14.2f\n", name.c_str() + 5, t(name.c_str()) / memcpyTime);
    benchmark::Shutdown();
    return 0;
}
