// tamrix-pack's archive reader and the commands that read: list, test and
// extract. The reader is independent of the program's own: it accepts any
// archive laid out in the format (entries in any order, gaps, other leading
// bytes) and checks every offset against the file instead of trusting it.
// It reads the header and directory, then one entry at a time, so memory
// follows the largest entry, never the archive.
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <unordered_map>
#include <vector>

#include "lzrw3/lzrw3.h"
#include "resfs/archive.h"
#include "resfs/fault.h"
#include "tools/pack/pack.h"

namespace pack {
namespace {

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

} // namespace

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

} // namespace pack
