// tamrix-pack create: the archive writer. Entries are read, compressed on
// all cores and written one after the other in command-line order, so the
// archive is the same byte for byte whatever the number of threads, and
// memory is bounded by a budget that always fits the largest entry.
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "lzrw3/lzrw3.h"
#include "resfs/archive.h"
#include "tools/pack/pack.h"

namespace pack {
namespace {

// Written into the leading bytes; readers ignore them.
const char LeadingMark[8] = {'T', 'A', 'M', 'R', 'I', 'X', 0x1A, 0};

struct Input {
    std::string Path;
    std::string Name;
    uint64_t Size; // as found before writing; for the memory budget only
};

// One entry on its way from the input file to the archive.
struct Packed {
    bool Compressed = false;
    std::string Error;
    uint32_t Size = 0;
    std::vector<uint8_t> Bytes; // what goes into the archive
};

// Consecutive entries handed from a worker to the writer together, so that
// many small files cost one hand-over instead of one each.
struct Batch {
    size_t First = 0, Count = 0;
    uint64_t Cost = 0; // reserved against the budget while it is in flight
    bool Done = false;
    std::vector<Packed> Entries;
};

// Reads, compresses and hands over entries in order. Workers take the next
// batch while the bytes held by batches in flight stay within the budget
// (one batch alone always may start), so memory stays bounded however many
// files there are; the writer takes the batches strictly in order.
class Compressor {
  public:
    Compressor(const std::vector<Input>& inputs, unsigned threads) : inputs_(inputs) {
        uint64_t largest = 0;
        Batch b;
        for (size_t i = 0; i < inputs.size(); i++) {
            uint64_t cost = Cost(inputs[i].Size);
            largest = std::max(largest, cost);
            if (b.Count > 0 && (b.Count == BatchEntries || b.Cost + cost > BatchBytes)) {
                batches_.push_back(b);
                b = Batch{};
                b.First = i;
            }
            b.Count++;
            b.Cost += cost;
        }
        if (b.Count > 0) batches_.push_back(b);
        budget_ = std::max<uint64_t>(MinBudget, largest);
        SignalsHeld held; // the workers never run the signal handler
        for (unsigned t = 0; t < threads; t++) workers_.emplace_back([this] { Work(); });
    }

    ~Compressor() {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        startable_.notify_all();
        for (std::thread& t : workers_) t.join();
    }

    size_t Batches() const { return batches_.size(); }

    // Waits for batch k (taken in order) and moves its entries out.
    std::vector<Packed> Take(size_t k) {
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return batches_[k].Done; });
        return std::move(batches_[k].Entries);
    }

    // The writer is done with batch k's bytes.
    void Release(size_t k) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            held_ -= batches_[k].Cost;
        }
        startable_.notify_all();
    }

  private:
    static constexpr uint64_t MinBudget = 32u << 20;
    static constexpr size_t BatchEntries = 256;
    static constexpr uint64_t BatchBytes = 1u << 20;
    // An entry needs its input and an output block of the same size + 32.
    static uint64_t Cost(uint64_t size) { return 2 * size + 32; }

    void Work() {
        std::vector<uint8_t> work(Lzrw3WorkMemory);
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            startable_.wait(lock, [&] {
                return stop_ || next_ == batches_.size() || held_ == 0 || held_ + batches_[next_].Cost <= budget_;
            });
            if (stop_ || next_ == batches_.size()) return;
            Batch& b = batches_[next_++];
            held_ += b.Cost;
            lock.unlock();
            std::vector<Packed> entries(b.Count);
            for (size_t i = 0; i < b.Count; i++) {
                entries[i] = Pack(inputs_[b.First + i], work.data());
                if (!entries[i].Error.empty()) break; // the writer stops there
            }
            lock.lock();
            b.Entries = std::move(entries);
            b.Done = true;
            done_.notify_all();
        }
    }

    static Packed Pack(const Input& in, void* work) {
        Packed p;
        std::vector<uint8_t> data;
        if (!ReadInput(in.Path, data, p.Error)) return p;
        p.Size = static_cast<uint32_t>(data.size());
        std::vector<uint8_t> block(data.size() + 32);
        uint32_t packed = 0;
        Lzrw3Compress(work, data.data(), p.Size, block.data(), &packed);
        p.Compressed = block[0] != 1 && packed < p.Size;
        if (p.Compressed) {
            // Not shrunk: a copy would briefly need a third buffer.
            data = {};
            block.resize(packed);
            p.Bytes = std::move(block);
        } else {
            p.Bytes = std::move(data);
        }
        return p;
    }

    const std::vector<Input>& inputs_;
    std::vector<Batch> batches_;
    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable startable_, done_;
    size_t next_ = 0;
    uint64_t held_ = 0, budget_ = 0;
    bool stop_ = false;
};

struct FileCheck {
    int Errno = 0;
    mode_t Mode = 0;
    uint64_t Size = 0;
};

// stat of every path, on several threads: with tens of thousands of small
// files the lookups are a good part of the work.
std::vector<FileCheck> CheckFiles(const std::vector<std::string>& paths, unsigned threads) {
    std::vector<FileCheck> checks(paths.size());
    auto check = [&](size_t from, size_t step) {
        for (size_t i = from; i < paths.size(); i += step) {
            struct stat st;
            if (::stat(paths[i].c_str(), &st) != 0) {
                checks[i].Errno = errno;
                continue;
            }
            checks[i].Mode = st.st_mode;
            checks[i].Size = static_cast<uint64_t>(st.st_size);
        }
    };
    threads = std::max(1u, std::min<unsigned>(threads, unsigned(paths.size() / 1024 + 1)));
    std::vector<std::thread> helpers;
    {
        SignalsHeld held;
        for (unsigned t = 1; t < threads; t++) helpers.emplace_back(check, t, threads);
    }
    check(0, threads);
    for (std::thread& t : helpers) t.join();
    return checks;
}

// Collects small writes into larger ones.
struct BufferedWriter {
    int fd;
    std::vector<uint8_t> buffer;
    bool ok = true;
    int error = 0;

    explicit BufferedWriter(int f) : fd(f) { buffer.reserve(Capacity); }
    void Put(const uint8_t* data, size_t size) {
        if (!ok) return;
        if (buffer.size() + size > Capacity) Flush();
        if (size >= Capacity) {
            Direct(data, size);
            return;
        }
        buffer.insert(buffer.end(), data, data + size);
    }
    void Flush() {
        Direct(buffer.data(), buffer.size());
        buffer.clear();
    }
    void Direct(const uint8_t* data, size_t size) {
        if (ok && !WriteAll(fd, data, size)) {
            ok = false;
            error = errno;
        }
        written += size;
#ifdef SYNC_FILE_RANGE_WRITE
        // Start writing back what is done while compression goes on, so the
        // final fsync has little left to wait for.
        if (ok && written - started >= WritebackStep) {
            sync_file_range(fd, static_cast<off_t>(started), static_cast<off_t>(written - started),
                            SYNC_FILE_RANGE_WRITE);
            started = written;
        }
#endif
    }
    static constexpr size_t Capacity = 256 * 1024;
    static constexpr uint64_t WritebackStep = 8u << 20;
    uint64_t written = 0, started = 0;
};

} // namespace

// CPUs this process may run on (taskset and cgroups narrow it).
unsigned AvailableCores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

int Create(const std::string& out, const std::vector<std::string>& files, unsigned threads) {
    // Refuse what the rename would silently replace: a FIFO, a device, a folder.
    struct stat st;
    if (lstat(out.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode))
        return Fail(out, NotRegular(st.st_mode));

    std::vector<Input> inputs;
    inputs.reserve(files.size());
    std::unordered_map<std::string, size_t> seen; // folded name -> input
    seen.reserve(files.size());
    for (const std::string& path : files) {
        Input in;
        in.Path = path;
        size_t slash = path.rfind('/');
        in.Name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (in.Name.empty()) return Fail(path, "has no file name");
        if (in.Name.size() > MaxName)
            return Fail(path, "name \"" + Shown(in.Name) + "\" is " + std::to_string(in.Name.size()) +
                                  " bytes; at most " + std::to_string(MaxName) + " fit");
        auto [at, fresh] = seen.emplace(Folded(in.Name), inputs.size());
        if (!fresh)
            return Fail(path, "name \"" + Shown(in.Name) + "\" equals that of " + inputs[at->second].Path +
                                  " without regard to case");
        inputs.push_back(std::move(in));
    }
    // Every input is looked at before anything is written, so a bad one
    // fails early; stat never blocks, whatever the file is.
    std::vector<FileCheck> checks = CheckFiles(files, threads);
    for (size_t i = 0; i < inputs.size(); i++) {
        const FileCheck& c = checks[i];
        if (c.Errno) return Fail(inputs[i].Path, std::strerror(c.Errno));
        if (!S_ISREG(c.Mode)) return Fail(inputs[i].Path, NotRegular(c.Mode));
        if (c.Size > INT32_MAX) return Fail(inputs[i].Path, "too large for an archive (over 2 GB)");
        inputs[i].Size = c.Size;
    }

    std::string error;
    TempFile temp;
    if (!temp.Open(out, error)) return Fail(out, "cannot write: " + error);
    BufferedWriter writer(temp.fd);
    uint8_t header[ArchiveHeaderSize] = {};
    std::memcpy(header, LeadingMark, 8);
    writer.Put(header, sizeof header); // the directory's place is filled in last

    std::vector<uint8_t> directory;
    directory.reserve(inputs.size() * ArchiveEntrySize);
    uint64_t offset = ArchiveHeaderSize;
    size_t next = 0; // the input whose entry comes next
    {
        Compressor compressor(inputs, std::max(1u, std::min<unsigned>(threads, unsigned(inputs.size()))));
        for (size_t k = 0; k < compressor.Batches() && writer.ok; k++) {
            std::vector<Packed> batch = compressor.Take(k);
            for (Packed& p : batch) {
                const Input& in = inputs[next];
                if (!p.Error.empty()) {
                    temp.Discard();
                    return Fail(in.Path, p.Error);
                }
                if (offset + p.Bytes.size() > INT32_MAX) {
                    temp.Discard();
                    return Fail(out, "archive would exceed 2 GB at " + in.Path);
                }
                uint8_t record[ArchiveEntrySize] = {};
                PutLe32(record, static_cast<int32_t>(offset));
                PutLe32(record + 4, p.Compressed ? TypeLzrw3 : TypeStored);
                PutLe32(record + 8, static_cast<int32_t>(p.Bytes.size()));
                PutLe32(record + 12, static_cast<int32_t>(p.Size));
                std::memcpy(record + 16, in.Name.data(), in.Name.size());
                directory.insert(directory.end(), record, record + ArchiveEntrySize);
                writer.Put(p.Bytes.data(), p.Bytes.size());
                offset += p.Bytes.size();
                next++;
            }
            batch = {};
            compressor.Release(k);
        }
    }
    if (writer.ok && offset + directory.size() > INT32_MAX) {
        temp.Discard();
        return Fail(out, "archive would exceed 2 GB");
    }
    writer.Put(directory.data(), directory.size());
    writer.Flush();
    PutLe32(header + 8, static_cast<int32_t>(offset));
    PutLe32(header + 12, static_cast<int32_t>(inputs.size()));
    if (writer.ok && ::pwrite(temp.fd, header, sizeof header, 0) != ArchiveHeaderSize) {
        writer.ok = false;
        writer.error = errno;
    }
    if (!writer.ok) {
        temp.Discard();
        return Fail(out, std::string("cannot write: ") + std::strerror(writer.error));
    }
    if (!temp.Commit(error)) return Fail(out, "cannot write: " + error);
    return 0;
}

// Both systems' file rooms give TempFile; the write over it is the same.
bool WriteReplacing(const std::string& path, const std::vector<uint8_t>& data, std::string& error) {
    TempFile temp;
    if (!temp.Open(path, error)) return false;
    if (!WriteAll(temp.fd, data.data(), data.size())) {
        error = std::strerror(errno);
        temp.Discard();
        return false;
    }
    return temp.Commit(error);
}

} // namespace pack
