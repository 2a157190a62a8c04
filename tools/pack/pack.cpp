// tamrix-pack: makes and inspects the resource archives the program reads.
//
//   tamrix-pack create [-j N] OUT.dat FILE...
//   tamrix-pack list ARCHIVE
//   tamrix-pack extract ARCHIVE [-C DIR] [NAME...]
//   tamrix-pack test ARCHIVE
//
// The reader here is independent of the program's own: it accepts any
// archive laid out in the format (entries in any order, gaps, other leading
// bytes) and checks every offset against the file instead of trusting it.
// It reads the header and directory, then one entry at a time, so memory
// follows the largest entry, never the archive.
//
// create streams too: entries are read, compressed on all cores and written
// one after the other in command-line order, so the archive is the same
// byte for byte whatever the number of threads, and memory is bounded by a
// budget that always fits the largest entry.
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "lzrw3/lzrw3.h"
#include "resfs/archive.h"
#include "resfs/fault.h"
#include "resfs/resfs.h"

namespace {

constexpr int MaxName = ArchiveEntryNameSize - 1;
// Written into the leading bytes; readers ignore them.
const char LeadingMark[8] = {'T', 'A', 'M', 'R', 'I', 'X', 0x1A, 0};

#ifndef TAMRIX_VERSION
#define TAMRIX_VERSION "unknown"
#endif
const char Version[] = "tamrix-pack " TAMRIX_VERSION "\n";

const char Usage[] = "usage: tamrix-pack create [-j N] OUT.dat FILE...\n"
                     "       tamrix-pack list ARCHIVE\n"
                     "       tamrix-pack extract ARCHIVE [-C DIR] [NAME...]\n"
                     "       tamrix-pack test ARCHIVE\n"
                     "       tamrix-pack --help | --version\n"
                     "\n"
                     "create   packs each FILE as an entry named by its base name, LZRW3-compressed\n"
                     "         when that makes it smaller; replaces OUT.dat only when all went well.\n"
                     "         Compresses on N threads (default: one per core); the archive is the\n"
                     "         same whatever N is\n"
                     "list     one line per entry: name, storage, packed and unpacked size, ratio;\n"
                     "         control characters and bytes that are not UTF-8 in a name are shown\n"
                     "         as \\xHH\n"
                     "extract  writes the entries (or the NAMEs given) as files into DIR (default .),\n"
                     "         making DIR and its parents when missing; refuses names that are not\n"
                     "         plain file names\n"
                     "test     decodes every entry and checks its size; fails if any is damaged\n"
                     "\n"
                     "Exit status: 0 done, 1 an error (one line on stderr each), 2 a wrong command line.\n";

int UsageError(const std::string& what) {
    std::fprintf(stderr, "tamrix-pack: %s; try 'tamrix-pack --help'\n", what.c_str());
    return 2;
}

int Fail(const std::string& file, const std::string& what) {
    std::fprintf(stderr, "tamrix-pack: %s: %s\n", file.c_str(), what.c_str());
    return 1;
}

// The program matches names ignoring the case of A..Z only; so do we.
std::string Folded(const std::string& name) {
    std::string f = name;
    for (char& c : f)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c + ('a' - 'A'));
    return f;
}

void PutLe32(uint8_t* p, int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

int32_t GetLe32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

// ---------------------------------------------------------------- names

// Length of the well-formed UTF-8 sequence at s[i] (1 to 4), or 0 when the
// byte there does not start one.
size_t Utf8Length(const std::string& s, size_t i, uint32_t& code) {
    unsigned char c = static_cast<unsigned char>(s[i]);
    size_t length;
    uint32_t min;
    if (c < 0x80) {
        code = c;
        return 1;
    } else if (c >= 0xC2 && c <= 0xDF) {
        length = 2, code = c & 0x1F, min = 0x80;
    } else if (c >= 0xE0 && c <= 0xEF) {
        length = 3, code = c & 0x0F, min = 0x800;
    } else if (c >= 0xF0 && c <= 0xF4) {
        length = 4, code = c & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (i + length > s.size()) return 0;
    for (size_t k = 1; k < length; k++) {
        unsigned char d = static_cast<unsigned char>(s[i + k]);
        if ((d & 0xC0) != 0x80) return 0;
        code = (code << 6) | (d & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
    return length;
}

// C0 and C1 control characters and DEL: a terminal acts on them.
bool IsControl(uint32_t code) { return code < 0x20 || (code >= 0x7F && code <= 0x9F); }

std::string Hex(unsigned char c) {
    char text[8];
    std::snprintf(text, sizeof text, "\\x%02x", c);
    return text;
}

// A name as it may be shown on a terminal: control characters and bytes
// that are not UTF-8 become \xHH and a backslash \\, so a name can neither
// move the cursor nor retitle the window, and two names never look alike.
std::string Shown(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size();) {
        uint32_t code = 0;
        size_t length = Utf8Length(name, i, code);
        if (length == 0 || IsControl(code)) {
            size_t bad = length == 0 ? 1 : length;
            for (size_t k = 0; k < bad; k++) out += Hex(static_cast<unsigned char>(name[i + k]));
            i += bad;
        } else if (name[i] == '\\') {
            out += "\\\\";
            i++;
        } else {
            out.append(name, i, length);
            i += length;
        }
    }
    return out;
}

// An entry name that is safe to write as a file inside the target folder:
// one plain UTF-8 name without control characters.
bool SafeFileName(const std::string& name, std::string& why) {
    if (name.empty()) {
        why = "empty name";
        return false;
    }
    if (name.find('/') != std::string::npos || name.find('\\') != std::string::npos) {
        why = "name contains a path separator";
        return false;
    }
    if (name == "." || name.compare(0, 2, "..") == 0) {
        why = "name is \".\" or starts with \"..\"";
        return false;
    }
    for (size_t i = 0; i < name.size();) {
        uint32_t code = 0;
        size_t length = Utf8Length(name, i, code);
        if (length == 0) {
            why = "name holds the byte " + Hex(static_cast<unsigned char>(name[i])) + ", which is not UTF-8";
            return false;
        }
        if (IsControl(code)) {
            why = "name holds the control character " + Shown(name.substr(i, length));
            return false;
        }
        i += length;
    }
    return true;
}

// ---------------------------------------------------------------- files

// What a path is when it is not a regular file, for the refusal line (worded
// as the program words it).
std::string NotRegular(mode_t mode) { return std::string(ResFileKind(mode)) + ", not a regular file"; }

// Opens a file for reading, refusing anything but a regular file. Opening
// never blocks: a FIFO would wait for a writer for ever, so the open is
// non-blocking and the type is checked on what was opened.
int OpenRegular(const std::string& path, struct stat& st, std::string& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // A socket cannot be opened at all; say what it is rather than ENXIO.
        struct stat named;
        error =
            (errno == ENXIO && ::stat(path.c_str(), &named) == 0) ? NotRegular(named.st_mode) : std::strerror(errno);
        return -1;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = NotRegular(st.st_mode);
        ::close(fd);
        return -1;
    }
    // O_NONBLOCK changes nothing for a regular file, so it may stay.
    return fd;
}

// Reads exactly size bytes at offset; false on a short read or an error.
bool ReadAt(int fd, uint8_t* data, size_t size, uint64_t offset) {
    while (size > 0) {
        ssize_t n = ::pread(fd, data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

// Reads a whole input file; on failure leaves why in 'error'.
bool ReadInput(const std::string& path, std::vector<uint8_t>& data, std::string& error) {
    struct stat st;
    int fd = OpenRegular(path, st, error);
    if (fd < 0) return false;
    data.clear();
    data.reserve(static_cast<size_t>(std::min<off_t>(st.st_size, INT32_MAX)) + 1);
    bool ok = true;
    for (;;) {
        if (data.size() == data.capacity()) data.reserve(data.size() * 2 + 65536);
        size_t room = data.capacity() - data.size();
        size_t old = data.size();
        data.resize(data.capacity());
        ssize_t n = ::read(fd, data.data() + old, room);
        data.resize(old + static_cast<size_t>(std::max<ssize_t>(n, 0)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::string("read error: ") + std::strerror(errno);
            ok = false;
            break;
        }
        if (data.size() > INT32_MAX) {
            error = "too large for an archive (over 2 GB)";
            ok = false;
            break;
        }
        // Short only at the end for a regular file: saves a read per file.
        if (static_cast<size_t>(n) < room) break;
    }
    ::close(fd);
    return ok;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

std::string DirOf(const std::string& path) {
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// ---------------------------------------------------------------- temporary files

// The one temporary file being written, known to the signal handler so that
// an interrupted run leaves nothing behind. Only async-signal-safe calls
// touch it there.
char TempPath[4096];
volatile sig_atomic_t TempActive = 0;
const int CleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnTerminatingSignal(int sig) {
    if (TempActive) ::unlink(TempPath);
    // Die of the signal itself so the caller sees the usual status (130, 143...).
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

void InstallSignalCleanup() {
    for (int sig : CleanupSignals) {
        struct sigaction old;
        // A signal ignored by whoever started us (nohup, a background job) stays ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction action = {};
        action.sa_handler = OnTerminatingSignal;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, nullptr);
    }
    // Past a file-size limit the write then fails with EFBIG and takes the
    // ordinary error path, which removes the temporary file and says why.
    ::signal(SIGXFSZ, SIG_IGN);
}

// Blocks the cleanup signals in the calling thread while held (and in
// threads started meanwhile), so the handler never sees a half-set path.
struct SignalsHeld {
    sigset_t old;
    SignalsHeld() {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : CleanupSignals) sigaddset(&set, sig);
        pthread_sigmask(SIG_BLOCK, &set, &old);
    }
    ~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }
};

// A file written next to its target under a temporary name and renamed into
// place, so a failure never leaves a half-written file and an existing file
// is only replaced whole. Renaming also replaces a symbolic link instead of
// writing through it.
struct TempFile {
    int fd = -1;
    std::string target;

    bool Open(const std::string& path, std::string& error) {
        target = path;
        std::string pattern = DirOf(path) + "/.tamrix-pack.XXXXXX";
        if (pattern.size() >= sizeof TempPath) {
            error = "path too long";
            return false;
        }
        SignalsHeld held;
        std::memcpy(TempPath, pattern.c_str(), pattern.size() + 1);
        fd = mkstemp(TempPath);
        if (fd < 0) {
            error = std::string("cannot create a temporary file: ") + std::strerror(errno);
            return false;
        }
        TempActive = 1;
        return true;
    }

    // Gives the file the mode a new file would get, makes it durable and
    // renames it over the target.
    bool Commit(std::string& error) {
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
        bool ok = fsync(fd) == 0;
        int saved = errno;
        if (::close(fd) != 0 && ok) {
            ok = false;
            saved = errno;
        }
        fd = -1;
        if (ok) {
            // Held so that a signal never finds the name cleared but the file unmoved, or the reverse.
            SignalsHeld held;
            if (std::rename(TempPath, target.c_str()) == 0) {
                TempActive = 0;
                return true;
            }
            saved = errno;
        }
        Discard();
        error = std::strerror(saved);
        return false;
    }

    void Discard() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        SignalsHeld held;
        if (TempActive) ::unlink(TempPath);
        TempActive = 0;
    }

    ~TempFile() {
        if (fd >= 0 || TempActive) Discard();
    }
};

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

// ---------------------------------------------------------------- reading

struct Entry : ArchiveEntry {
    std::string FullName; // the name field up to its NUL, or all 64 bytes
    bool NameTerminated;  // the field held a NUL
};

struct ArchiveReader {
    std::string Path;
    int Fd = -1;
    uint64_t Size = 0;
    std::vector<Entry> Entries;

    ~ArchiveReader() {
        if (Fd >= 0) ::close(Fd);
    }
};

// Says what is wrong in the words the program uses for the same fault.
int ArchiveFail(const std::string& path, const ArchiveFault& fault) {
    char text[512];
    return Fail(path, FormatArchiveFault(&fault, text, sizeof text));
}

// Opens an archive and reads its header and directory, nothing else. Says
// "not an archive" when the file cannot be one: too short for the header or
// a directory that does not fit in it.
bool OpenArchiveFile(const std::string& path, ArchiveReader& archive) {
    archive.Path = path;
    std::string error;
    struct stat st;
    archive.Fd = OpenRegular(path, st, error);
    if (archive.Fd < 0) {
        Fail(path, error);
        return false;
    }
    archive.Size = static_cast<uint64_t>(st.st_size);
    uint8_t header[ArchiveHeaderSize] = {};
    if (archive.Size >= ArchiveHeaderSize && !ReadAt(archive.Fd, header, ArchiveHeaderSize, 0)) {
        Fail(path, std::string("read error: ") + std::strerror(errno));
        return false;
    }
    int32_t directory = GetLe32(header + 8);
    int32_t count = GetLe32(header + 12);
    ArchiveFault fault;
    if (CheckArchiveHeader(static_cast<int64_t>(archive.Size), directory, count, &fault) != FaultNone) {
        ArchiveFail(path, fault);
        return false;
    }
    if (count <= 0) return true; // an empty directory
    uint64_t bytes = static_cast<uint64_t>(count) * ArchiveEntrySize;
    std::vector<uint8_t> records(bytes);
    if (!ReadAt(archive.Fd, records.data(), records.size(), static_cast<uint64_t>(directory))) {
        Fail(path, std::string("read error: ") + std::strerror(errno));
        return false;
    }
    archive.Entries.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; i++) {
        const uint8_t* r = &records[static_cast<size_t>(i) * ArchiveEntrySize];
        Entry e;
        e.DataOffset = GetLe32(r);
        e.StorageType = GetLe32(r + 4);
        e.PackedSize = GetLe32(r + 8);
        e.UnpackedSize = GetLe32(r + 12);
        std::memcpy(e.Name, r + 16, ArchiveEntryNameSize);
        size_t length = strnlen(e.Name, ArchiveEntryNameSize);
        e.FullName.assign(e.Name, length);
        e.NameTerminated = length < ArchiveEntryNameSize;
        archive.Entries.push_back(std::move(e));
    }
    return true;
}

// Bytes the entry occupies in the file.
int32_t StoredLength(const Entry& e) { return e.StorageType == TypeLzrw3 ? e.PackedSize : e.UnpackedSize; }

// Reads and decodes one entry into content, reusing the buffers given. On
// failure prints the line that says what is wrong with it.
bool DecodeEntry(const ArchiveReader& archive, const Entry& e, std::vector<uint8_t>& content,
                 std::vector<uint8_t>& block) {
    ArchiveFault fault;
    if (CheckArchiveEntry(&e, static_cast<int64_t>(archive.Size), &fault) != FaultNone) {
        ArchiveFail(archive.Path, fault);
        return false;
    }
    int32_t length = StoredLength(e);
    std::vector<uint8_t>& stored = e.StorageType == TypeStored ? content : block;
    stored.resize(static_cast<size_t>(length));
    if (!ReadAt(archive.Fd, stored.data(), stored.size(), static_cast<uint64_t>(e.DataOffset))) {
        Fail(archive.Path, "entry " + Shown(e.FullName) + ": cannot read its data");
        return false;
    }
    if (e.StorageType == TypeStored) return true;
    static uint8_t work[Lzrw3WorkMemory];
    content.resize(static_cast<size_t>(e.UnpackedSize));
    uint32_t decoded = 0;
    int whole = Lzrw3Decompress(work, block.data(), static_cast<uint32_t>(length), content.data(),
                                static_cast<uint32_t>(e.UnpackedSize), &decoded);
    if (whole && decoded == static_cast<uint32_t>(e.UnpackedSize)) return true;
    // The decoding just done already tells which fault it is.
    fault.Kind = whole ? FaultWrongSize : FaultDamagedBlock;
    fault.Values[0] = decoded;
    fault.Values[1] = e.UnpackedSize;
    ArchiveFail(archive.Path, fault);
    return false;
}

// ---------------------------------------------------------------- create

// CPUs this process may run on (taskset and cgroups narrow it).
unsigned AvailableCores() {
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(std::max(1, CPU_COUNT(&set)));
    return std::max(1u, std::thread::hardware_concurrency());
}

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

// ---------------------------------------------------------------- list, test, extract

int List(const std::string& path) {
    ArchiveReader archive;
    if (!OpenArchiveFile(path, archive)) return 1;
    int64_t packedTotal = 0, unpackedTotal = 0;
    std::printf("%-40s %-7s %10s %10s %7s\n", "name", "storage", "packed", "unpacked", "ratio");
    for (const Entry& e : archive.Entries) {
        const char* storage = e.StorageType == TypeStored ? "stored" : e.StorageType == TypeLzrw3 ? "lzrw3" : "?";
        int32_t packed = StoredLength(e);
        std::string name = e.NameTerminated ? Shown(e.FullName) : Shown(e.FullName) + "...";
        double ratio = e.UnpackedSize > 0 ? 100.0 * packed / e.UnpackedSize : 100.0;
        std::printf("%-40s %-7s %10d %10d %6.1f%%\n", name.c_str(), storage, packed, e.UnpackedSize, ratio);
        packedTotal += packed;
        unpackedTotal += e.UnpackedSize;
    }
    double ratio =
        unpackedTotal > 0 ? 100.0 * static_cast<double>(packedTotal) / static_cast<double>(unpackedTotal) : 100.0;
    std::string total = "total: " + std::to_string(archive.Entries.size()) + " entries";
    std::printf("%-40s %-7s %10lld %10lld %6.1f%%\n", total.c_str(), "", static_cast<long long>(packedTotal),
                static_cast<long long>(unpackedTotal), ratio);
    return 0;
}

int Test(const std::string& path) {
    ArchiveReader archive;
    if (!OpenArchiveFile(path, archive)) return 1;
    int damaged = 0;
    std::vector<uint8_t> content, block;
    for (const Entry& e : archive.Entries)
        if (!DecodeEntry(archive, e, content, block)) damaged++;
    if (damaged) {
        std::fprintf(stderr, "tamrix-pack: %s: %d of %zu entries damaged\n", path.c_str(), damaged,
                     archive.Entries.size());
        return 1;
    }
    std::printf("%s: %zu entries ok\n", path.c_str(), archive.Entries.size());
    return 0;
}

int Extract(const std::string& path, const std::string& dir, const std::vector<std::string>& names) {
    ArchiveReader archive;
    if (!OpenArchiveFile(path, archive)) return 1;
    // A folder that does not exist yet is made, parents and all, as mkdir -p
    // would; only after the archive opened, so a bad archive leaves no folder.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return Fail(dir, "cannot create the folder: " + ec.message());
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Fail(dir, "not a folder");

    // The first entry of a name is the one the program would open; later ones
    // of the same name are shadowed.
    std::unordered_map<std::string, size_t> first;
    first.reserve(archive.Entries.size());
    for (size_t i = 0; i < archive.Entries.size(); i++) first.emplace(Folded(archive.Entries[i].FullName), i);

    int status = 0;
    std::vector<bool> wanted(archive.Entries.size(), names.empty());
    for (const std::string& name : names) {
        auto at = first.find(Folded(name));
        if (at == first.end())
            status = Fail(path, "no entry named \"" + Shown(name) + "\"");
        else
            wanted[at->second] = true;
    }
    std::vector<uint8_t> content, block;
    for (size_t i = 0; i < archive.Entries.size(); i++) {
        if (!wanted[i]) continue;
        const Entry& e = archive.Entries[i];
        if (first[Folded(e.FullName)] != i) {
            // The program never sees it, and writing it would overwrite the first.
            std::fprintf(stderr, "tamrix-pack: %s: entry %s: skipped, an earlier entry has the same name\n",
                         path.c_str(), Shown(e.FullName).c_str());
            continue;
        }
        // An unterminated name is reported by DecodeEntry in the shared words.
        std::string why;
        if (e.NameTerminated && !SafeFileName(e.FullName, why)) {
            status = Fail(path, "entry \"" + Shown(e.FullName) + "\" refused: " + why);
            continue;
        }
        if (!DecodeEntry(archive, e, content, block)) {
            status = 1;
            continue;
        }
        std::string target = dir + "/" + e.FullName, error;
        if (!WriteReplacing(target, content, error)) status = Fail(target, "cannot write: " + error);
    }
    return status;
}

bool ParseThreads(const std::string& text, unsigned& threads) {
    if (text.empty() || text.size() > 4 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    threads = static_cast<unsigned>(std::stoul(text));
    return threads >= 1 && threads <= 1024;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return UsageError("no command given");
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (a == "--version") {
            std::fputs(Version, stdout);
            return 0;
        }
    }
    InstallSignalCleanup();
    const std::string& command = args[0];
    if (command == "create") {
        unsigned threads = AvailableCores();
        size_t at = 1;
        while (at < args.size() && (args[at] == "-j" || args[at].compare(0, 2, "-j") == 0)) {
            std::string value = args[at] == "-j" ? (at + 1 < args.size() ? args[at + 1] : "") : args[at].substr(2);
            if (!ParseThreads(value, threads)) return UsageError("-j needs a number of threads from 1 to 1024");
            at += args[at] == "-j" ? 2 : 1;
        }
        if (args.size() < at + 2) return UsageError("create needs OUT.dat and at least one FILE");
        return Create(args[at], std::vector<std::string>(args.begin() + long(at) + 1, args.end()), threads);
    }
    if (command == "list" || command == "test") {
        if (args.size() != 2) return UsageError(command + " needs exactly one ARCHIVE");
        return command == "list" ? List(args[1]) : Test(args[1]);
    }
    if (command == "extract") {
        if (args.size() < 2) return UsageError("extract needs an ARCHIVE");
        std::string dir = ".";
        std::vector<std::string> names;
        for (size_t i = 2; i < args.size(); i++) {
            if (args[i] == "-C") {
                if (i + 1 >= args.size()) return UsageError("-C needs a folder");
                dir = args[++i];
            } else {
                names.push_back(args[i]);
            }
        }
        return Extract(args[1], dir, names);
    }
    return UsageError("unknown command \"" + Shown(command) + "\"");
}
