// How tamrix-pack create scales, run as a user runs it: the built program in
// a child process, on files this benchmark writes into a scratch folder of
// its own (removed at the end). After the usual output a table gives the
// figures as ratios, min/median/max over the repetitions:
//
//   - time per file at 50,000 files over the time per file at 5,000 (about
//     2 KB each, 100 MB at 50,000): 1.0 is linear, the goal at most 1.5;
//   - create's peak RSS over 64 MB + twice the largest entry, for a set with
//     one large file among small ones: the goal is at most 1.0;
//   - create of the 100 MB set with one thread over two threads: the goal is
//     at least 1.6. The limit is what two threads gain on this machine at
//     all: the same LZRW3 compression in memory, no files, on one thread and
//     on two, is measured in the same run and printed beside it, with the
//     share of it that create reaches (a busy or shared machine gains less
//     than 2.0 from a second thread).
//
//   bench_pack [benchmark flags]        e.g. --benchmark_repetitions=3
// TAMRIX_PACK_BENCH_LARGEST=MB sets the large file (default 64; 512 is a
// harder test of the memory bound and takes longer). TAMRIX_PACK_TOOL names
// the program (default: the build's run folder).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "lzrw3/lzrw3.h"

#ifndef TAMRIX_RUN_DIR
#define TAMRIX_RUN_DIR "."
#endif

namespace {

namespace fs = std::filesystem;

constexpr int FewFiles = 5000;
constexpr int ManyFiles = 50000;
constexpr int SmallBeside = 1000; // small files beside the large one

std::string Tool;
fs::path Scratch;
uint64_t LargestBytes = 64ull << 20;

// Text-like content: words from a fixed list, so LZRW3 finds matches about
// as often as in page texts and notes.
struct TextSource {
    uint64_t state;
    std::vector<std::string> words;

    explicit TextSource(uint64_t seed) : state(seed) {
        for (int i = 0; i < 4000; i++) {
            std::string w;
            int n = 2 + int(Next() % 8);
            for (int k = 0; k < n; k++) w += char('a' + Next() % 26);
            words.push_back(w);
        }
    }
    uint64_t Next() {
        state ^= state << 13, state ^= state >> 7, state ^= state << 17;
        return state;
    }
    void Fill(std::string& out, size_t size) {
        out.clear();
        while (out.size() < size) {
            out += words[Next() % words.size()];
            out += (Next() % 12 == 0) ? "\r\n" : " ";
        }
        out.resize(size);
    }
};

bool WriteFile(const fs::path& path, const std::string& data) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

std::string SmallName(int i) {
    char name[16];
    std::snprintf(name, sizeof name, "f%05d", i);
    return name;
}

// The small files (1,000 to 3,000 bytes, 100 MB in all) and, in a folder of
// its own, the large file beside the first of them (hard links).
bool MakeFiles() {
    TextSource text(0x7A3B9C1D2E4F5061ull);
    fs::create_directories(Scratch / "small");
    fs::create_directories(Scratch / "large");
    std::string data;
    for (int i = 0; i < ManyFiles; i++) {
        text.Fill(data, 1000 + text.Next() % 2001);
        if (!WriteFile(Scratch / "small" / SmallName(i), data)) return false;
        if (i < SmallBeside) fs::create_hard_link(Scratch / "small" / SmallName(i), Scratch / "large" / SmallName(i));
    }
    FILE* f = std::fopen((Scratch / "large" / "large.bin").c_str(), "wb");
    if (!f) return false;
    for (uint64_t done = 0; done < LargestBytes;) {
        text.Fill(data, size_t(std::min<uint64_t>(1 << 20, LargestBytes - done)));
        std::fwrite(data.data(), 1, data.size(), f);
        done += data.size();
    }
    return std::fclose(f) == 0;
}

struct RunResult {
    bool Ok = false;
    double Seconds = 0;
    double PeakMB = 0;
};

// Runs tamrix-pack create in 'folder' with the arguments given and measures
// its wall time and peak resident memory.
RunResult RunCreate(const fs::path& folder, const std::vector<std::string>& args) {
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(Tool.c_str()));
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    RunResult r;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid < 0) return r;
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        execv(Tool.c_str(), argv.data());
        _exit(127);
    }
    int status = 0;
    struct rusage usage = {};
    if (wait4(pid, &status, 0, &usage) != pid) return r;
    r.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.PeakMB = double(usage.ru_maxrss) / 1024.0;
    r.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return r;
}

std::map<std::string, std::vector<RunResult>> Results;

void BenchCreate(benchmark::State& state, std::string key, std::string folder, int files, int threads, bool large) {
    // Without a thread count the program picks its own (one per core), so
    // the figures other than threads can be taken of an older build too.
    std::vector<std::string> args = {"create"};
    if (threads > 0) args.insert(args.end(), {"-j", std::to_string(threads)});
    args.push_back("../out.dat");
    if (large) args.push_back("large.bin");
    for (int i = 0; i < files; i++) args.push_back(SmallName(i));
    for (auto _ : state) {
        RunResult r = RunCreate(Scratch / folder, args);
        if (!r.Ok) {
            state.SkipWithError("tamrix-pack create failed");
            return;
        }
        state.SetIterationTime(r.Seconds);
        Results[key].push_back(r);
        state.counters["us_per_file"] = r.Seconds * 1e6 / double(files + (large ? 1 : 0));
        state.counters["peak_MB"] = r.PeakMB;
    }
}

// The machine's own gain from a second thread: 100 MB of text compressed in
// memory in 2 KB pieces, by one thread or split between two. Done in a child
// process, so the text never counts in the peak RSS of the runs of create
// (a child's peak includes what it had before exec).
double MachineSeconds(int threads) {
    int fds[2];
    if (pipe(fds) != 0) return 0;
    pid_t pid = fork();
    if (pid < 0) return 0;
    if (pid == 0) {
        std::string text;
        TextSource source(0x1234567ull);
        source.Fill(text, size_t(ManyFiles) * 2000);
        std::atomic<size_t> next{0};
        auto work = [&] {
            std::vector<uint8_t> memory(Lzrw3WorkMemory), out(2000 + 32);
            uint32_t packed = 0;
            for (size_t i; (i = next.fetch_add(64)) * 2000 < text.size();)
                for (size_t k = i; k < i + 64 && k * 2000 < text.size(); k++)
                    Lzrw3Compress(memory.data(), reinterpret_cast<const uint8_t*>(text.data()) + k * 2000, 2000,
                                  out.data(), &packed);
        };
        auto start = std::chrono::steady_clock::now();
        std::vector<std::thread> helpers;
        for (int t = 1; t < threads; t++) helpers.emplace_back(work);
        work();
        for (std::thread& t : helpers) t.join();
        double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        ssize_t n = write(fds[1], &seconds, sizeof seconds);
        _exit(n == sizeof seconds ? 0 : 1);
    }
    close(fds[1]);
    double seconds = 0;
    if (read(fds[0], &seconds, sizeof seconds) != sizeof seconds) seconds = 0;
    close(fds[0]);
    waitpid(pid, nullptr, 0);
    return seconds;
}

void BenchMachine(benchmark::State& state, std::string key, int threads) {
    for (auto _ : state) {
        RunResult r;
        r.Seconds = MachineSeconds(threads);
        r.Ok = r.Seconds > 0;
        if (!r.Ok) {
            state.SkipWithError("the measuring child failed");
            return;
        }
        state.SetIterationTime(r.Seconds);
        Results[key].push_back(r);
    }
}

unsigned Cores() {
    cpu_set_t set;
    return sched_getaffinity(0, sizeof set, &set) == 0 ? unsigned(CPU_COUNT(&set)) : 1;
}

struct Spread {
    double Min = 0, Median = 0, Max = 0;
};

Spread Of(std::vector<double> v) {
    Spread s;
    if (v.empty()) return s;
    std::sort(v.begin(), v.end());
    s.Min = v.front();
    s.Max = v.back();
    s.Median = v[v.size() / 2];
    return s;
}

// Ratios of repetition k of one benchmark to repetition k of another.
template <class F> std::vector<double> Pairwise(const std::string& a, const std::string& b, F ratio) {
    std::vector<double> out;
    const auto& x = Results[a];
    const auto& y = Results[b];
    for (size_t k = 0; k < std::min(x.size(), y.size()); k++) out.push_back(ratio(x[k], y[k]));
    return out;
}

void PrintTable() {
    auto row = [](const char* what, const Spread& s, const char* goal) {
        std::printf("%-52s %8.2f %8.2f %8.2f   %s\n", what, s.Min, s.Median, s.Max, goal);
    };
    std::printf("\n%-52s %8s %8s %8s   %s\n", "figure", "min", "median", "max", "goal");
    row("time per file, 50,000 files / 5,000 files",
        Of(Pairwise(
            "many", "few",
            [](const RunResult& m, const RunResult& f) { return (m.Seconds / ManyFiles) / (f.Seconds / FewFiles); })),
        "<= 1.5");
    std::vector<double> perFile, peakMany, peakLarge, overBound;
    for (const RunResult& r : Results["many"]) {
        perFile.push_back(r.Seconds * 1e6 / ManyFiles);
        peakMany.push_back(r.PeakMB);
    }
    double largestMB = double(LargestBytes) / (1 << 20);
    for (const RunResult& r : Results["large"]) {
        peakLarge.push_back(r.PeakMB / largestMB);
        overBound.push_back(r.PeakMB / (64 + 2 * largestMB));
    }
    row("  (us per file at 50,000)", Of(perFile), "");
    char label[96];
    std::snprintf(label, sizeof label, "peak RSS / (64 MB + 2 x largest entry of %.0f MB)", largestMB);
    row(label, Of(overBound), "<= 1.0");
    row("  (peak RSS / largest entry)", Of(peakLarge), "");
    row("  (peak RSS in MB, 50,000 files of about 2 KB)", Of(peakMany), "");
    auto gain = [](const RunResult& one, const RunResult& two) { return one.Seconds / two.Seconds; };
    std::vector<double> pack = Pairwise("threads1", "threads2", gain);
    std::vector<double> machine = Pairwise("machine1", "machine2", gain);
    std::snprintf(label, sizeof label, "100 MB set: time 1 thread / 2 threads (%u cores)", Cores());
    row(label, Of(pack), Cores() >= 2 ? ">= 1.6" : "needs 2 cores");
    row("  limit: LZRW3 in memory, 1 thread / 2 threads", Of(machine), "2.0 on 2 idle cores");
    std::vector<double> share;
    for (size_t k = 0; k < std::min(pack.size(), machine.size()); k++) share.push_back(pack[k] / machine[k]);
    row("  create's gain / the machine's gain", Of(share), "");
}

} // namespace

int main(int argc, char** argv) {
    const char* tool = std::getenv("TAMRIX_PACK_TOOL");
    Tool = tool ? tool : std::string(TAMRIX_RUN_DIR) + "/tamrix-pack";
    if (access(Tool.c_str(), X_OK) != 0) {
        std::fprintf(stderr, "bench_pack: %s: no such program (set TAMRIX_PACK_TOOL)\n", Tool.c_str());
        return 1;
    }
    if (const char* mb = std::getenv("TAMRIX_PACK_BENCH_LARGEST")) {
        long value = std::atol(mb);
        if (value < 1 || value > 2000) {
            std::fprintf(stderr, "bench_pack: TAMRIX_PACK_BENCH_LARGEST must be 1..2000 (MB)\n");
            return 1;
        }
        LargestBytes = uint64_t(value) << 20;
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;

    std::string pattern = (fs::temp_directory_path() / "tamrix-bench-pack.XXXXXX").string();
    if (!mkdtemp(pattern.data())) {
        std::perror("bench_pack: scratch folder");
        return 1;
    }
    Scratch = pattern;
    std::fprintf(stderr, "bench_pack: writing %d files and a %llu MB file into %s\n", ManyFiles,
                 (unsigned long long)(LargestBytes >> 20), Scratch.c_str());
    bool made = MakeFiles();
    if (made) {
        auto add = [](const char* name, const std::string& key, const char* folder, int files, int threads,
                      bool large) {
            benchmark::RegisterBenchmark(name, BenchCreate, key, std::string(folder), files, threads, large)
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        };
        add("create/files:5000", "few", "small", FewFiles, 0, false);
        add("create/files:50000", "many", "small", ManyFiles, 0, false);
        add("create/large_plus_1000_small", "large", "large", SmallBeside, 0, true);
        // Each next to its limit, so both see the same load on the machine.
        auto machine = [](const char* name, const std::string& key, int threads) {
            benchmark::RegisterBenchmark(name, BenchMachine, key, threads)
                ->UseManualTime()
                ->Iterations(1)
                ->Unit(benchmark::kMillisecond);
        };
        machine("machine/lzrw3_in_memory/threads:1", "machine1", 1);
        add("create/100MB/threads:1", "threads1", "small", ManyFiles, 1, false);
        machine("machine/lzrw3_in_memory/threads:2", "machine2", 2);
        add("create/100MB/threads:2", "threads2", "small", ManyFiles, 2, false);
        benchmark::RunSpecifiedBenchmarks();
        PrintTable();
    } else {
        std::fprintf(stderr, "bench_pack: cannot write the files into %s\n", Scratch.c_str());
    }
    benchmark::Shutdown();
    std::error_code ec;
    fs::remove_all(Scratch, ec);
    return made ? 0 : 1;
}
