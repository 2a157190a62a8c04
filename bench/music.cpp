// The cost of loading the music at start-up. The layer's BASS_MusicLoad
// parses the module and then plays a scratch copy until it gives a sound, to
// tell a module that plays nothing; the peer is libopenmpt's parse alone, as
// the load was without the check. A real module sounds at once, so the check
// should add little; a silent one is run through to its end (at most two
// minutes of song), the cost paid only by a module the user is told about.
//
//   bench_music [benchmark flags]
// The module is the run folder's trainer.mod (TAMRIX_BENCH_RUN_DIR).
#include <benchmark/benchmark.h>
#include <libopenmpt/libopenmpt.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "bench/timesreporter.h"
#include "platform/bass.h"
#include "tests/tinymod.h"

#ifndef TAMRIX_BENCH_RUN_DIR
#define TAMRIX_BENCH_RUN_DIR "."
#endif

namespace {

typedef std::vector<unsigned char> Bytes;

const Bytes& Trainer() {
    static const Bytes bytes = [] {
        std::ifstream in(std::string(TAMRIX_BENCH_RUN_DIR) + "/trainer.mod", std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }();
    return bytes;
}

// trainer.mod with every sample's data zeroed: all its notes still play, on
// silence, for the whole song: the dearest module the check meets.
const Bytes& SilentTrainer() {
    static const Bytes bytes = [] {
        Bytes mod = Trainer();
        if (mod.size() < 1084) return mod;
        int patterns = 0;
        for (int i = 0; i < 128; i++) patterns = std::max(patterns, (int)mod[952 + i] + 1);
        for (size_t at = 1084 + (size_t)patterns * 1024; at < mod.size(); at++) mod[at] = 0;
        return mod;
    }();
    return bytes;
}

void LoadWithLibopenmpt(benchmark::State& state, const Bytes& bytes) {
    for (auto _ : state) {
        openmpt_module* mod =
            openmpt_module_create_from_memory2(bytes.data(), bytes.size(), openmpt_log_func_silent, nullptr,
                                               openmpt_error_func_ignore, nullptr, nullptr, nullptr, nullptr);
        if (!mod) state.SkipWithError("libopenmpt does not load the module");
        openmpt_module_destroy(mod);
    }
}

void LoadWithLayer(benchmark::State& state, const Bytes& bytes, int silent) {
    for (auto _ : state) {
        BASS_Init(0, 44100, 0, nullptr);
        HMUSIC handle = BASS_MusicLoad(1, (void*)bytes.data(), 0, (DWORD)bytes.size(), 5);
        if (!handle || BassMusicIsSilent(handle) != silent) state.SkipWithError("the layer's load went wrong");
        BASS_Free();
    }
}

void LoadTrainerLibopenmpt(benchmark::State& state) { LoadWithLibopenmpt(state, Trainer()); }
void LoadTrainerLayer(benchmark::State& state) { LoadWithLayer(state, Trainer(), 0); }
void LoadSilentTrainerLayer(benchmark::State& state) { LoadWithLayer(state, SilentTrainer(), 1); }
void LoadSilentTinyLayer(benchmark::State& state) { LoadWithLayer(state, ChangedTinyModule(EmptySample), 1); }
BENCHMARK(LoadTrainerLibopenmpt)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadTrainerLayer)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadSilentTrainerLayer)->Unit(benchmark::kMillisecond);
BENCHMARK(LoadSilentTinyLayer)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    TimesReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    const double peer = reporter.Times["LoadTrainerLibopenmpt"], layer = reporter.Times["LoadTrainerLayer"];
    if (peer > 0 && layer > 0)
        std::printf("ratio layer load / libopenmpt load of trainer.mod: %.2fx (%.3f ms more)\n", layer / peer,
                    layer - peer);
    benchmark::Shutdown();
    return 0;
}
