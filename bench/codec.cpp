// Throughput of the LZRW3 codec against LZ4 (default level) and zlib (level
// 1), measured in the same run on the same files, one whole file per call as
// archive entries are coded. After the usual benchmark output a table gives
// each codec's compression ratio and its speeds as ratios to LZ4's, and a
// second one the cost per coded event: nanoseconds per LZRW3 item (a literal
// or a copy) and per LZ4 sequence (a literal run and a match). LZRW3 emits
// far more items per byte than LZ4 emits sequences, so the byte rates alone
// understate how much work each event takes.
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

// Items of an LZRW3 block: after the 4-byte header, groups of a 16-bit
// control word (bits from the lowest, 1 = a two-byte copy, 0 = a literal byte)
// and up to 16 items. A block stored as it is has none.
size_t Lzrw3Items(const Bytes& block) {
    if (block.size() < 4 || block[0] == 1) return 0;
    size_t p = 4, items = 0;
    while (p + 2 <= block.size()) {
        uint32_t bits = block[p] | uint32_t(block[p + 1]) << 8;
        p += 2;
        for (int k = 0; k < 16 && p < block.size(); k++, bits >>= 1) {
            p += (bits & 1) ? 2 : 1;
            items++;
        }
    }
    return items;
}

// Sequences of an LZ4 block: a token (literal length high, match length low
// nibble, 15 meaning more length bytes follow), the literals, then a 2-byte
// offset and the match's extra length bytes, except in the last sequence.
size_t Lz4Sequences(const Bytes& block) {
    size_t p = 0, sequences = 0;
    auto length = [&](size_t n) {
        if (n != 15) return n;
        while (p < block.size()) {
            uint8_t b = block[p++];
            n += b;
            if (b != 255) break;
        }
        return n;
    };
    while (p < block.size()) {
        uint8_t token = block[p++];
        sequences++;
        p += length(token >> 4);
        if (p >= block.size()) break;
        p += 2;
        length(token & 15);
    }
    return sequences;
}

// Coded events per sample: LZRW3 items and LZ4 sequences.
std::map<std::string, size_t> Events[CodecCount];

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
    out.resize(packed);
    if (codec == CodecLzrw3) Events[codec][sample->Name] = Lzrw3Items(out);
    if (codec == CodecLz4) Events[codec][sample->Name] = Lz4Sequences(out);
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

    // Per coded event: time per call over the events of that call.
    std::printf("\n%-14s %10s %8s %9s %9s %10s %8s %9s %9s %8s\n", "sample", "lzrw3 item", "per KB", "ns/enc", "ns/dec",
                "lz4 seq", "per KB", "ns/enc", "ns/dec", "items/seq");
    double events[2] = {}, eventCompTime[2] = {}, eventDecTime[2] = {};
    const Codec pair[2] = {CodecLzrw3, CodecLz4};
    auto eventRow = [](const std::string& name, double bytes, const double* n, const double* comp, const double* dec) {
        std::printf("%-14s", name.c_str());
        for (int i = 0; i < 2; i++)
            std::printf(" %10.0f %8.1f %9.2f %9.2f", n[i], n[i] > 0 ? n[i] / (bytes / 1024) : 0,
                        n[i] > 0 ? comp[i] * 1e9 / n[i] : 0, n[i] > 0 ? dec[i] * 1e9 / n[i] : 0);
        std::printf(" %8.2f\n", n[1] > 0 ? n[0] / n[1] : 0);
    };
    for (const Sample& s : samples) {
        double n[2], comp[2], dec[2];
        for (int i = 0; i < 2; i++) {
            const Measure& m = Results[pair[i]][s.Name];
            n[i] = double(Events[pair[i]][s.Name]);
            comp[i] = m.CompressRate > 0 ? double(s.Data.size()) / m.CompressRate : 0;
            dec[i] = m.DecompressRate > 0 ? double(s.Data.size()) / m.DecompressRate : 0;
            events[i] += n[i];
            eventCompTime[i] += comp[i];
            eventDecTime[i] += dec[i];
        }
        eventRow(s.Name, double(s.Data.size()), n, comp, dec);
    }
    eventRow("ALL", totalBytes, events, eventCompTime, eventDecTime);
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
