// tamrix-pack: makes and inspects the resource archives the program reads.
//
//   tamrix-pack create OUT.dat FILE...
//   tamrix-pack list ARCHIVE
//   tamrix-pack extract ARCHIVE [-C DIR] [NAME...]
//   tamrix-pack test ARCHIVE
//
// The reader here is independent of the program's own: it accepts any
// archive laid out in the format (entries in any order, gaps, other leading
// bytes) and checks every offset against the file instead of trusting it.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "lzrw3/lzrw3.h"

namespace {

constexpr int HeaderSize = 16;
constexpr int EntrySize = 80;
constexpr int NameField = 64;
constexpr int MaxName = NameField - 1;
constexpr int32_t TypeStoredCode = 0;
constexpr int32_t TypeLzrw3Code = 3;
// Written into the leading bytes; readers ignore them.
const char LeadingMark[8] = {'T', 'A', 'M', 'R', 'I', 'X', 0x1A, 0};

const char Usage[] = "usage: tamrix-pack create OUT.dat FILE...\n"
                     "       tamrix-pack list ARCHIVE\n"
                     "       tamrix-pack extract ARCHIVE [-C DIR] [NAME...]\n"
                     "       tamrix-pack test ARCHIVE\n"
                     "\n"
                     "create   packs each FILE as an entry named by its base name, LZRW3-compressed\n"
                     "         when that makes it smaller; replaces OUT.dat only when all went well\n"
                     "list     one line per entry: name, storage, packed and unpacked size, ratio\n"
                     "extract  writes the entries (or the NAMEs given) as files into DIR (default .),\n"
                     "         making DIR and its parents when missing\n"
                     "test     decodes every entry and checks its size; fails if any is damaged\n";

int UsageError(const char* what) {
    if (what) std::fprintf(stderr, "tamrix-pack: %s\n", what);
    std::fputs(Usage, stderr);
    return 2;
}

int Fail(const std::string& file, const std::string& what) {
    std::fprintf(stderr, "tamrix-pack: %s: %s\n", file.c_str(), what.c_str());
    return 1;
}

int LowerAscii(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); i++)
        if (LowerAscii(static_cast<unsigned char>(a[i])) != LowerAscii(static_cast<unsigned char>(b[i]))) return false;
    return true;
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

// Reads a whole file; on failure leaves why in 'error'.
bool ReadFile(const std::string& path, std::vector<uint8_t>& data, std::string& error) {
    FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) {
        error = std::strerror(errno);
        return false;
    }
    struct stat st;
    if (fstat(fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        error = "not a regular file";
        return false;
    }
    data.clear();
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
        data.insert(data.end(), chunk, chunk + n);
        if (data.size() > INT32_MAX) {
            std::fclose(f);
            error = "too large for an archive (over 2 GB)";
            return false;
        }
    }
    bool bad = std::ferror(f);
    std::fclose(f);
    if (bad) {
        error = "read error";
        return false;
    }
    return true;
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

// Writes data next to 'path' under a temporary name and renames it into
// place, so a failure never leaves a half-written file and an existing file
// is only replaced whole. Renaming also replaces a symbolic link instead of
// writing through it.
bool WriteReplacing(const std::string& path, const std::vector<uint8_t>& data, std::string& error) {
    std::string temp = DirOf(path) + "/.tamrix-pack.XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back(0);
    int fd = mkstemp(name.data());
    if (fd < 0) {
        error = std::string("cannot create a temporary file: ") + std::strerror(errno);
        return false;
    }
    bool ok = WriteAll(fd, data.data(), data.size());
    int saved = errno;
    if (ok) {
        // mkstemp makes the file private; give it the mode a new file would get.
        mode_t mask = umask(0);
        umask(mask);
        fchmod(fd, 0666 & ~mask);
        ok = fsync(fd) == 0;
        saved = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    if (ok && std::rename(name.data(), path.c_str()) != 0) {
        ok = false;
        saved = errno;
    }
    if (!ok) {
        ::unlink(name.data());
        error = std::strerror(saved);
    }
    return ok;
}

// ---------------------------------------------------------------- reading

struct Entry {
    int32_t DataOffset;
    int32_t StorageType;
    int32_t PackedSize;
    int32_t UnpackedSize;
    std::string Name;
    bool NameTerminated; // the 64-byte field held a NUL
};

struct ArchiveFileData {
    std::vector<uint8_t> Bytes;
    std::vector<Entry> Entries;
};

bool LoadArchive(const std::string& path, ArchiveFileData& archive) {
    std::string error;
    if (!ReadFile(path, archive.Bytes, error)) {
        Fail(path, error);
        return false;
    }
    const std::vector<uint8_t>& b = archive.Bytes;
    if (b.size() < HeaderSize) {
        Fail(path, "too short for an archive header (" + std::to_string(b.size()) + " bytes)");
        return false;
    }
    int32_t directory = GetLe32(&b[8]);
    int32_t count = GetLe32(&b[12]);
    if (count <= 0) return true; // an empty directory
    if (directory < 0 || static_cast<uint64_t>(directory) + static_cast<uint64_t>(count) * EntrySize > b.size()) {
        Fail(path, "directory of " + std::to_string(count) + " entries at offset " + std::to_string(directory) +
                       " does not fit in the file");
        return false;
    }
    for (int32_t i = 0; i < count; i++) {
        const uint8_t* r = &b[static_cast<size_t>(directory) + static_cast<size_t>(i) * EntrySize];
        Entry e;
        e.DataOffset = GetLe32(r);
        e.StorageType = GetLe32(r + 4);
        e.PackedSize = GetLe32(r + 8);
        e.UnpackedSize = GetLe32(r + 12);
        const char* name = reinterpret_cast<const char*>(r + 16);
        size_t length = strnlen(name, NameField);
        e.Name.assign(name, length);
        e.NameTerminated = length < NameField;
        archive.Entries.push_back(e);
    }
    return true;
}

// Bytes the entry occupies in the file.
int32_t StoredLength(const Entry& e) { return e.StorageType == TypeLzrw3Code ? e.PackedSize : e.UnpackedSize; }

// Decodes one entry; on failure leaves why in 'error'.
bool DecodeEntry(const ArchiveFileData& archive, const Entry& e, std::vector<uint8_t>& content, std::string& error) {
    if (!e.NameTerminated) {
        error = "name field has no terminating NUL";
        return false;
    }
    if (e.StorageType != TypeStoredCode && e.StorageType != TypeLzrw3Code) {
        error = "unknown storage type " + std::to_string(e.StorageType);
        return false;
    }
    int32_t length = StoredLength(e);
    if (e.DataOffset < 0 || length < 0 || e.UnpackedSize < 0 ||
        static_cast<uint64_t>(e.DataOffset) + static_cast<uint64_t>(length) > archive.Bytes.size()) {
        error = "data (offset " + std::to_string(e.DataOffset) + ", " + std::to_string(length) +
                " bytes) lies outside the file";
        return false;
    }
    const uint8_t* data = archive.Bytes.data() + e.DataOffset;
    if (e.StorageType == TypeStoredCode) {
        content.assign(data, data + e.UnpackedSize);
        return true;
    }
    if (length < 4 || static_cast<uint64_t>(e.UnpackedSize) > (static_cast<uint64_t>(length) - 4) * 9) {
        error =
            "a block of " + std::to_string(length) + " bytes cannot hold " + std::to_string(e.UnpackedSize) + " bytes";
        return false;
    }
    static uint8_t work[Lzrw3WorkMemory];
    content.assign(static_cast<size_t>(e.UnpackedSize), 0);
    uint32_t decoded = 0;
    int whole = Lzrw3Decompress(work, data, static_cast<uint32_t>(length), content.data(),
                                static_cast<uint32_t>(e.UnpackedSize), &decoded);
    if (!whole) {
        error = "damaged LZRW3 block";
        return false;
    }
    if (decoded != static_cast<uint32_t>(e.UnpackedSize)) {
        error = "decodes to " + std::to_string(decoded) + " bytes, not " + std::to_string(e.UnpackedSize);
        return false;
    }
    return true;
}

// An entry name that is safe to write as a file inside the target folder.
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
    return true;
}

// ---------------------------------------------------------------- commands

int Create(const std::string& out, const std::vector<std::string>& files) {
    struct Input {
        std::string Path;
        std::string Name;
        std::vector<uint8_t> Data;
    };
    std::vector<Input> inputs;
    for (const std::string& path : files) {
        Input in;
        in.Path = path;
        size_t slash = path.rfind('/');
        in.Name = slash == std::string::npos ? path : path.substr(slash + 1);
        if (in.Name.empty()) return Fail(path, "has no file name");
        if (in.Name.size() > MaxName)
            return Fail(path, "name \"" + in.Name + "\" is " + std::to_string(in.Name.size()) + " bytes; at most " +
                                  std::to_string(MaxName) + " fit");
        for (const Input& other : inputs)
            if (SameName(other.Name, in.Name))
                return Fail(path, "name \"" + in.Name + "\" equals that of " + other.Path + " without regard to case");
        std::string error;
        if (!ReadFile(path, in.Data, error)) return Fail(path, error);
        inputs.push_back(std::move(in));
    }

    std::vector<uint8_t> archive(HeaderSize, 0);
    std::memcpy(archive.data(), LeadingMark, 8);
    std::vector<uint8_t> directory;
    static uint8_t work[Lzrw3WorkMemory];
    std::vector<uint8_t> block;
    for (const Input& in : inputs) {
        uint32_t size = static_cast<uint32_t>(in.Data.size());
        block.assign(static_cast<size_t>(size) + 32, 0);
        uint32_t packed = 0;
        Lzrw3Compress(work, in.Data.data(), size, block.data(), &packed);
        bool compressed = block[0] != 1 && packed < size;
        uint64_t offset = archive.size();
        uint64_t stored = compressed ? packed : size;
        if (offset + stored > INT32_MAX) return Fail(out, "archive would exceed 2 GB at " + in.Path);
        if (compressed)
            archive.insert(archive.end(), block.begin(), block.begin() + packed);
        else
            archive.insert(archive.end(), in.Data.begin(), in.Data.end());
        uint8_t record[EntrySize] = {};
        PutLe32(record, static_cast<int32_t>(offset));
        PutLe32(record + 4, compressed ? TypeLzrw3Code : TypeStoredCode);
        PutLe32(record + 8, static_cast<int32_t>(stored));
        PutLe32(record + 12, static_cast<int32_t>(size));
        std::memcpy(record + 16, in.Name.data(), in.Name.size());
        directory.insert(directory.end(), record, record + EntrySize);
    }
    if (archive.size() + directory.size() > INT32_MAX) return Fail(out, "archive would exceed 2 GB");
    PutLe32(&archive[8], static_cast<int32_t>(archive.size()));
    PutLe32(&archive[12], static_cast<int32_t>(inputs.size()));
    archive.insert(archive.end(), directory.begin(), directory.end());

    std::string error;
    if (!WriteReplacing(out, archive, error)) return Fail(out, "cannot write: " + error);
    return 0;
}

int List(const std::string& path) {
    ArchiveFileData archive;
    if (!LoadArchive(path, archive)) return 1;
    int64_t packedTotal = 0, unpackedTotal = 0;
    std::printf("%-40s %-7s %10s %10s %7s\n", "name", "storage", "packed", "unpacked", "ratio");
    for (const Entry& e : archive.Entries) {
        const char* storage = e.StorageType == TypeStoredCode  ? "stored"
                              : e.StorageType == TypeLzrw3Code ? "lzrw3"
                                                               : "?";
        int32_t packed = StoredLength(e);
        std::string name = e.NameTerminated ? e.Name : e.Name + "...";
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
    ArchiveFileData archive;
    if (!LoadArchive(path, archive)) return 1;
    int damaged = 0;
    std::vector<uint8_t> content;
    for (const Entry& e : archive.Entries) {
        std::string error;
        if (!DecodeEntry(archive, e, content, error)) {
            Fail(path, e.Name + ": " + error);
            damaged++;
        }
    }
    if (damaged) {
        std::fprintf(stderr, "tamrix-pack: %s: %d of %zu entries damaged\n", path.c_str(), damaged,
                     archive.Entries.size());
        return 1;
    }
    std::printf("%s: %zu entries ok\n", path.c_str(), archive.Entries.size());
    return 0;
}

int Extract(const std::string& path, const std::string& dir, const std::vector<std::string>& names) {
    ArchiveFileData archive;
    if (!LoadArchive(path, archive)) return 1;
    // A folder that does not exist yet is made, parents and all, as mkdir -p
    // would; only after the archive loaded, so a bad archive leaves no folder.
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) return Fail(dir, "cannot create the folder: " + ec.message());
    struct stat st;
    if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return Fail(dir, "not a folder");

    int status = 0;
    std::vector<bool> wanted(archive.Entries.size(), names.empty());
    for (const std::string& name : names) {
        // The first entry of a name is the one the program would open.
        bool found = false;
        for (size_t i = 0; i < archive.Entries.size() && !found; i++) {
            if (SameName(archive.Entries[i].Name, name)) {
                wanted[i] = true;
                found = true;
            }
        }
        if (!found) status = Fail(path, "no entry named \"" + name + "\"");
    }
    std::vector<uint8_t> content;
    for (size_t i = 0; i < archive.Entries.size(); i++) {
        if (!wanted[i]) continue;
        const Entry& e = archive.Entries[i];
        bool shadowed = false;
        for (size_t j = 0; j < i && !shadowed; j++) shadowed = SameName(archive.Entries[j].Name, e.Name);
        if (shadowed) {
            // The program never sees it, and writing it would overwrite the first.
            std::fprintf(stderr, "tamrix-pack: %s: %s: skipped, an earlier entry has the same name\n", path.c_str(),
                         e.Name.c_str());
            continue;
        }
        std::string why;
        if (!SafeFileName(e.Name, why)) {
            status = Fail(path, "entry \"" + e.Name + "\" refused: " + why);
            continue;
        }
        std::string error;
        if (!DecodeEntry(archive, e, content, error)) {
            status = Fail(path, e.Name + ": " + error);
            continue;
        }
        std::string target = dir + "/" + e.Name;
        if (!WriteReplacing(target, content, error)) status = Fail(target, "cannot write: " + error);
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty()) return UsageError(nullptr);
    for (const std::string& a : args) {
        if (a == "--help" || a == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        }
    }
    const std::string& command = args[0];
    if (command == "create") {
        if (args.size() < 3) return UsageError("create needs OUT.dat and at least one FILE");
        return Create(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
    }
    if (command == "list" || command == "test") {
        if (args.size() != 2) return UsageError((command + " needs exactly one ARCHIVE").c_str());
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
    return UsageError(("unknown command \"" + command + "\"").c_str());
}
