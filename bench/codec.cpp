// Throughput of the LZRW3 codec against LZ4 (default level) and zlib (level
// 1), measured in the same run on the same files, one whole file per call as
// archive entries are coded. After the usual benchmark output a table gives
// each codec's compression ratio and its speeds as ratios to LZ4's.
//
//   bench_codec [benchmark flags]
// The corpus folder comes from TAMRIX_CORPUS (default: the one the build made
// with bench/make_corpus.sh).
#include <benchmark/benchmark.h>
#include <lz4.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "lzrw3/lzrw3.h"

#ifndef TAMRIX_CORPUS_DIR
#define TAMRIX_CORPUS_DIR "bench-corpus"
#endif

namespace {

using Bytes = std::vector<uint8_t>;

struct Sample {
    std::string Name;
    Bytes Data;
};

enum Codec { CodecLzrw3, CodecLz4, CodecZlib1, CodecCount };
const char* const CodecNames[CodecCount] = {"lzrw3", "lz4", "zlib1"};

alignas(8) uint8_t Work[Lzrw3WorkMemory];

size_t Bound(Codec codec, size_t n) {
    switch (codec) {
    case CodecLzrw3:
        return n + 32;
    case CodecLz4:
        return size_t(LZ4_compressBound(int(n)));
    default:
        return size_t(compressBound(uLong(n)));
    }
}

size_t Compress(Codec codec, const Bytes& in, Bytes& out) {
    switch (codec) {
    case CodecLzrw3: {
        uint32_t n = 0;
        Lzrw3Compress(Work, in.data(), uint32_t(in.size()), out.data(), &n);
        return n;
    }
    case CodecLz4:
        return size_t(LZ4_compress_default(reinterpret_cast<const char*>(in.data()),
                                           reinterpret_cast<char*>(out.data()), int(in.size()), int(out.size())));
    default: {
        uLongf n = uLongf(out.size());
        compress2(out.data(), &n, in.data(), uLong(in.size()), 1);
        return size_t(n);
    }
    }
}

size_t Decompress(Codec codec, const uint8_t* in, size_t n, Bytes& out) {
    switch (codec) {
    case CodecLzrw3: {
        uint32_t length = 0;
        Lzrw3Decompress(Work, in, uint32_t(n), out.data(), uint32_t(out.size()), &length);
        return length;
    }
    case CodecLz4:
        return size_t(LZ4_decompress_safe(reinterpret_cast<const char*>(in), reinterpret_cast<char*>(out.data()),
                                          int(n), int(out.size())));
    default: {
        uLongf length = uLongf(out.size());
        uncompress(out.data(), &length, in, uLong(n));
        return size_t(length);
    }
    }
}

std::vector<Sample> LoadCorpus() {
    const char* env = std::getenv("TAMRIX_CORPUS");
    std::filesystem::path dir = env ? env : TAMRIX_CORPUS_DIR;
    std::vector<Sample> samples;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(dir, ec)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        Sample s{entry.path().filename().string(),
                 Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>())};
        if (!s.Data.empty()) samples.push_back(std::move(s));
    }
    std::sort(samples.begin(), samples.end(), [](const Sample& a, const Sample& b) { return a.Name < b.Name; });
    if (samples.empty()) std::fprintf(stderr, "bench_codec: no corpus in %s (run bench/make_corpus.sh)\n", dir.c_str());
    return samples;
}

struct Measure {
    double CompressRate = 0;   // bytes per second of source
    double DecompressRate = 0; // bytes per second of output
    double Ratio = 0;          // packed size over source size
};

// Rates by sample name and codec, filled from the benchmark results.
std::map<std::string, Measure> Results[CodecCount];

void BenchCompress(benchmark::State& state, Codec codec, const Sample* sample) {
    Bytes out(Bound(codec, sample->Data.size()));
    size_t packed = 0;
    for (auto _ : state) {
        packed = Compress(codec, sample->Data, out);
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sample->Data.size()));
    state.counters["ratio"] = double(packed) / double(sample->Data.size());
}

void BenchDecompress(benchmark::State& state, Codec codec, const Sample* sample) {
    Bytes packed(Bound(codec, sample->Data.size()));
    packed.resize(Compress(codec, sample->Data, packed));
    Bytes out(sample->Data.size());
    for (auto _ : state) {
        size_t n = Decompress(codec, packed.data(), packed.size(), out);
        benchmark::DoNotOptimize(n);
    }
    if (out != sample->Data) state.SkipWithError("decoded data differs");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(sample->Data.size()));
}

// Keeps the console output and remembers each rate for the closing table.
class RatioReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            // With repetitions the median stands for the benchmark (it comes after
            // the single runs and replaces them); other aggregates are left out.
            if (run.run_type == Run::RT_Aggregate && run.aggregate_name != "median") continue;
            // Names are "compress/<codec>/<sample>" or "decompress/<codec>/<sample>".
            std::string name = run.run_name.str();
            size_t a = name.find('/'), b = name.find('/', a + 1);
            if (a == std::string::npos || b == std::string::npos) continue;
            std::string kind = name.substr(0, a), codec = name.substr(a + 1, b - a - 1), sample = name.substr(b + 1);
            auto rate = run.counters.find("bytes_per_second");
            if (rate == run.counters.end()) continue;
            for (int c = 0; c < CodecCount; c++) {
                if (codec != CodecNames[c]) continue;
                Measure& m = Results[c][sample];
                if (kind == "compress") {
                    m.CompressRate = rate->second.value;
                    auto ratio = run.counters.find("ratio");
                    if (ratio != run.counters.end()) m.Ratio = ratio->second.value;
                } else {
                    m.DecompressRate = rate->second.value;
                }
            }
        }
    }
};

void PrintTable(const std::vector<Sample>& samples) {
    std::printf("\n%-14s %-6s %7s %10s %7s %10s %7s\n", "sample", "codec", "ratio", "comp MB/s", "x lz4", "dec MB/s",
                "x lz4");
    auto row = [](const std::string& name, int c, double ratio, double comp, double dec, double lz4comp,
                  double lz4dec) {
        std::printf("%-14s %-6s %6.1f%% %10.1f %7.2f %10.1f %7.2f\n", name.c_str(), CodecNames[c], ratio * 100,
                    comp / 1e6, lz4comp > 0 ? comp / lz4comp : 0, dec / 1e6, lz4dec > 0 ? dec / lz4dec : 0);
    };
    // Whole corpus: total bytes over total time, so big files weigh more.
    double totalBytes = 0;
    double compTime[CodecCount] = {}, decTime[CodecCount] = {}, packed[CodecCount] = {};
    for (const Sample& s : samples) {
        double n = double(s.Data.size());
        totalBytes += n;
        for (int c = 0; c < CodecCount; c++) {
            const Measure& m = Results[c][s.Name];
            const Measure& lz4 = Results[CodecLz4][s.Name];
            double ratio = m.Ratio;
            row(s.Name, c, ratio, m.CompressRate, m.DecompressRate, lz4.CompressRate, lz4.DecompressRate);
            if (m.CompressRate > 0) compTime[c] += n / m.CompressRate;
            if (m.DecompressRate > 0) decTime[c] += n / m.DecompressRate;
            packed[c] += ratio * n;
        }
    }
    for (int c = 0; c < CodecCount; c++) {
        double comp = compTime[c] > 0 ? totalBytes / compTime[c] : 0;
        double dec = decTime[c] > 0 ? totalBytes / decTime[c] : 0;
        double lz4comp = compTime[CodecLz4] > 0 ? totalBytes / compTime[CodecLz4] : 0;
        double lz4dec = decTime[CodecLz4] > 0 ? totalBytes / decTime[CodecLz4] : 0;
        row("ALL", c, totalBytes > 0 ? packed[c] / totalBytes : 0, comp, dec, lz4comp, lz4dec);
    }
}

} // namespace

int main(int argc, char** argv) {
    std::vector<Sample> samples = LoadCorpus();
    for (const Sample& s : samples) {
        for (int c = 0; c < CodecCount; c++) {
            Codec codec = Codec(c);
            benchmark::RegisterBenchmark(("compress/" + std::string(CodecNames[c]) + "/" + s.Name).c_str(),
                                         BenchCompress, codec, &s);
            benchmark::RegisterBenchmark(("decompress/" + std::string(CodecNames[c]) + "/" + s.Name).c_str(),
                                         BenchDecompress, codec, &s);
        }
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    PrintTable(samples);
    return samples.empty() ? 1 : 0;
}
