#include "resfs/resfs.h"

#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <cstring>

#include "lzrw3/lzrw3.h"
#include "resfs/fault.h"
#include "resfs/fileaccess.h"
#include "resfs/stream.h"

ArchiveState Archive = {};
char ResProblem[ResProblemSize];

const char SearchPrefixes[SearchPrefixCount][SearchPrefixSize] = {""};

namespace {

int32_t ReadLe32(const uint8_t* p) {
    uint32_t v = static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                 (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
    return static_cast<int32_t>(v);
}

int LowerAscii(int c) { return (c >= 'A' && c <= 'Z') ? c + ('a' - 'A') : c; }

// Equal without regard to the case of A..Z; every other byte must match.
// The record's name is read no further than its field.
int EntryNameEquals(const char* name, const char (&field)[ArchiveEntryNameSize]) {
    for (int i = 0; i < ArchiveEntryNameSize; i++) {
        int a = static_cast<unsigned char>(name[i]);
        int b = static_cast<unsigned char>(field[i]);
        if (LowerAscii(a) != LowerAscii(b)) return 0;
        if (a == 0) return 1;
    }
    return 0; // a record name without its NUL never matches
}

int ModeIsReadBinary(const char* mode) {
    return LowerAscii(static_cast<unsigned char>(mode[0])) == 'r' &&
           LowerAscii(static_cast<unsigned char>(mode[1])) == 'b' && mode[2] == 0;
}

void CloseArchive() {
    if (Archive.ArchiveFile) std::fclose(Archive.ArchiveFile);
    Archive.ArchiveFile = nullptr;
    std::free(Archive.Entries);
    Archive.Entries = nullptr;
}

void CopyName(char* field, size_t fieldSize, const char* name) {
    size_t n = strnlen(name, fieldSize - 1);
    std::memcpy(field, name, n);
    std::memset(field + n, 0, fieldSize - n);
}

// Sets ResProblem to "ARCHIVE: <the fault in words>".
void ReportFault(const ArchiveFault& fault) {
    char text[ResProblemSize];
    ResSetProblem("%s: %s", Archive.ArchiveName, FormatArchiveFault(&fault, text, sizeof text));
}

// Reads an entry's content into a buffer of UnpackedSize + 1 bytes (or more),
// or null with ResProblem set when the entry is damaged or memory runs out.
uint8_t* LoadEntry(const ArchiveEntry& entry) {
    FILE* f = Archive.ArchiveFile;
    ArchiveFault fault;
    if (CheckArchiveEntry(&entry, Archive.FileSize, &fault) != FaultNone) {
        ReportFault(fault);
        return nullptr;
    }
    const int32_t length = entry.StorageType == TypeLzrw3 ? entry.PackedSize : entry.UnpackedSize;
    const size_t room = static_cast<size_t>(entry.StorageType == TypeLzrw3 ? length : length + 1);
    uint8_t* raw = static_cast<uint8_t*>(std::malloc(room ? room : 1));
    if (!raw) {
        fault.Kind = FaultNoMemory;
        fault.Values[0] = static_cast<int64_t>(room);
        ReportFault(fault);
        return nullptr;
    }
    if (std::fseek(f, entry.DataOffset, SEEK_SET) != 0 ||
        std::fread(raw, 1, static_cast<size_t>(length), f) != static_cast<size_t>(length)) {
        ResSetProblem("%s: entry %s: cannot be read: %s", Archive.ArchiveName, entry.Name,
                      std::ferror(f) ? std::strerror(errno) : "the file ended early");
        std::clearerr(f);
        std::free(raw);
        return nullptr;
    }
    if (entry.StorageType == TypeStored) {
        raw[entry.UnpackedSize] = 0;
        return raw;
    }
    uint8_t* data =
        UnpackBlock(raw, static_cast<uint32_t>(entry.PackedSize), static_cast<uint32_t>(entry.UnpackedSize));
    if (!data) {
        DiagnoseArchiveBlock(entry.Name, raw, static_cast<uint32_t>(entry.PackedSize),
                             static_cast<uint32_t>(entry.UnpackedSize), &fault);
        if (fault.Kind == FaultNone) { // decodes now: memory ran out the first time
            fault.Kind = FaultNoMemory;
            fault.Values[0] = entry.UnpackedSize;
        }
        ReportFault(fault);
    }
    std::free(raw);
    if (!data) return nullptr;
    data[entry.UnpackedSize] = 0; // the decoder's 128 spare bytes leave room
    return data;
}

// A name found neither on disk nor in the archive: the problem says where it
// was looked for. An earlier problem with the loose file (unreadable, say)
// stays, since it explains more.
void ReportNotFound(const char* name) {
    if (ResProblem[0]) return;
    char folder[200];
    FileWorkingFolder(folder, sizeof folder);
    if (Archive.ArchiveFile)
        ResSetProblem("%s is neither in %s nor an entry of %s", name, folder, Archive.ArchiveName);
    else if (Archive.FileMissing || !Archive.ArchiveName[0])
        ResSetProblem("neither %s nor %s is in %s", name, Archive.ArchiveName[0] ? Archive.ArchiveName : "an archive",
                      folder);
    else
        ResSetProblem("%s is not in %s, and %s cannot be used", name, folder, Archive.ArchiveName);
}

} // namespace

void ResSetProblem(const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(ResProblem, sizeof ResProblem, format, args);
    va_end(args);
}

void ResClearProblem() { ResProblem[0] = 0; }

void SetArchiveName(const char* name) {
    if (!name || strnlen(name, ArchiveNameSize) >= static_cast<size_t>(ArchiveNameSize)) {
        // Cutting the name could open some other file; an empty name opens none.
        std::memset(Archive.ArchiveName, 0, sizeof Archive.ArchiveName);
    } else {
        CopyName(Archive.ArchiveName, sizeof Archive.ArchiveName, name);
    }
    OpenArchive();
}

void OpenArchive() {
    // Set first, so that a failed opening is not tried again by ResOpen.
    Archive.Initialised = 1;
    ResClearProblem(); // what it finds is told afresh
    // Naming the archive again replaces the previous one. Open memory streams
    // keep only a reference to the old file and never read it.
    CloseArchive();
    std::memset(Archive.LeadingBytes, 0, sizeof Archive.LeadingBytes);
    Archive.DirectoryOffset = 0;
    Archive.EntryCount = 0;
    Archive.FileSize = 0;
    Archive.FileMissing = 0;
    if (!Archive.ArchiveName[0]) return;

    int opened = FileFailed;
    FILE* f = FileOpenRegular(Archive.ArchiveName, "rb", &opened);
    if (!f) {
        Archive.FileMissing = opened == FileAbsent;
        return;
    }
    const int64_t size = FileLength(f);
    uint8_t header[ArchiveHeaderSize];
    ArchiveFault fault;
    if (size < 0) {
        ResSetProblem("%s: cannot be read: %s", Archive.ArchiveName, std::strerror(errno));
        std::fclose(f);
        return;
    }
    if (size < ArchiveHeaderSize) {
        CheckArchiveHeader(size, 0, 0, &fault);
        ReportFault(fault); // too short to be an archive: absent
        std::fclose(f);
        return;
    }
    if (std::fread(header, 1, sizeof header, f) != sizeof header) {
        ResSetProblem("%s: cannot be read: %s", Archive.ArchiveName, std::strerror(errno));
        std::fclose(f);
        return;
    }
    Archive.FileSize = size;
    std::memcpy(Archive.LeadingBytes, header, 8);
    Archive.DirectoryOffset = ReadLe32(header + 8);
    Archive.EntryCount = ReadLe32(header + 12);

    // A directory that does not lie inside the file is damage, not a reason to
    // allocate whatever the count says.
    if (CheckArchiveHeader(Archive.FileSize, Archive.DirectoryOffset, Archive.EntryCount, &fault) != FaultNone) {
        ReportFault(fault);
        std::fclose(f);
        return;
    }
    if (Archive.EntryCount > 0) {
        int64_t bytes = static_cast<int64_t>(Archive.EntryCount) * ArchiveEntrySize;
        uint8_t* raw = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bytes)));
        Archive.Entries = static_cast<ArchiveEntry*>(std::malloc(static_cast<size_t>(bytes)));
        if (!raw || !Archive.Entries || std::fseek(f, Archive.DirectoryOffset, SEEK_SET) != 0 ||
            std::fread(raw, 1, static_cast<size_t>(bytes), f) != static_cast<size_t>(bytes)) {
            ResSetProblem("%s: its directory cannot be read: %s", Archive.ArchiveName,
                          raw && Archive.Entries ? "read error" : "no memory");
            std::free(raw);
            std::free(Archive.Entries);
            Archive.Entries = nullptr;
            std::fclose(f);
            return;
        }
        for (int32_t i = 0; i < Archive.EntryCount; i++) {
            const uint8_t* r = raw + static_cast<size_t>(i) * ArchiveEntrySize;
            ArchiveEntry& e = Archive.Entries[i];
            e.DataOffset = ReadLe32(r);
            e.StorageType = ReadLe32(r + 4);
            e.PackedSize = ReadLe32(r + 8);
            e.UnpackedSize = ReadLe32(r + 12);
            std::memcpy(e.Name, r + 16, ArchiveEntryNameSize);
        }
        std::free(raw);
    }
    Archive.ArchiveFile = f;
}

int FindArchiveEntry(const char* name) {
    if (!Archive.ArchiveFile || !Archive.Entries || !name) return -1;
    for (int32_t i = 0; i < Archive.EntryCount; i++) {
        if (EntryNameEquals(name, Archive.Entries[i].Name)) return i;
    }
    return -1;
}

ResStream* ResOpen(const char* name, const char* mode) { return ResOpenAtMost(name, mode, INT32_MAX); }

ResStream* ResOpenAtMost(const char* name, const char* mode, int32_t limit) {
    // Each open tells only its own story.
    ResClearProblem();
    if (!Archive.Initialised) OpenArchive();
    if (!name || !mode) return nullptr;
    if (strnlen(name, ResStreamNameSize) >= static_cast<size_t>(ResStreamNameSize)) return nullptr;

    for (int i = 0; i < SearchPrefixCount; i++) {
        char path[256];
        int n = std::snprintf(path, sizeof path, "%s%s", SearchPrefixes[i], name);
        if (n < 0 || n >= static_cast<int>(sizeof path)) continue;
        int opened = FileFailed;
        FILE* f = FileOpenRegular(path, mode, &opened);
        // Something there that cannot be read is an error to tell, never a
        // reason to show the archive's older copy instead.
        if (opened == FileRefused || opened == FileFailed) return nullptr;
        if (!f) continue;
        ResStream* s = static_cast<ResStream*>(std::calloc(1, sizeof(ResStream)));
        if (!s) {
            std::fclose(f);
            return nullptr;
        }
        s->Kind = KindDisk;
        s->File = f;
        CopyName(s->Name, sizeof s->Name, name);
        return s;
    }

    int index = FindArchiveEntry(name);
    if (index < 0) {
        ReportNotFound(name);
        return nullptr;
    }
    if (!ModeIsReadBinary(mode)) return nullptr; // entries can only be read
    const ArchiveEntry& entry = Archive.Entries[index];
    if (entry.UnpackedSize > limit) {
        // Not even read: the size alone rules it out.
        ResSetProblem("%s in %s is too large: %.1f MB, more than the %.1f MB it may have", name, Archive.ArchiveName,
                      entry.UnpackedSize / 1048576.0, limit / 1048576.0);
        return nullptr;
    }
    uint8_t* data = LoadEntry(entry);
    if (!data) return nullptr;
    ResStream* s = static_cast<ResStream*>(std::calloc(1, sizeof(ResStream)));
    if (!s) {
        std::free(data);
        return nullptr;
    }
    s->Kind = KindMemory;
    s->File = Archive.ArchiveFile;
    s->EntryOffset = entry.DataOffset;
    s->Data = data;
    CopyName(s->Name, sizeof s->Name, name);
    s->Position = 0;
    s->Size = entry.UnpackedSize;
    return s;
}

ResStream* ResOpenMemory(const unsigned char* data, size_t size) {
    if (size > static_cast<size_t>(INT32_MAX)) return nullptr;
    ResStream* s = static_cast<ResStream*>(std::calloc(1, sizeof(ResStream)));
    if (!s) return nullptr;
    s->Kind = KindMemory;
    s->Data = const_cast<uint8_t*>(data); // only read
    s->Size = static_cast<int32_t>(size);
    s->Borrowed = 1;
    return s;
}

const unsigned char* ResMemoryData(ResStream* stream, int32_t* size) {
    if (!stream || stream->Kind != KindMemory) return nullptr;
    if (size) *size = stream->Size;
    return stream->Data;
}

int ResArchiveMissing() { return Archive.FileMissing; }

int ResClose(ResStream* stream) {
    if (!stream) return 0;
    if (stream->Kind == KindDisk) {
        int result = std::fclose(stream->File);
        std::free(stream);
        return result;
    }
    if (!stream->Borrowed) std::free(stream->Data);
    std::free(stream);
    return 1;
}

int ResGetc(ResStream* stream) {
    if (stream->Kind == KindDisk) return std::getc(stream->File);
    if (stream->Position >= stream->Size) return 0;
    return stream->Data[stream->Position++];
}

size_t ResRead(void* destination, size_t itemSize, size_t itemCount, ResStream* stream) {
    if (stream->Kind == KindDisk) return std::fread(destination, itemSize, itemCount, stream->File);
    if (stream->Position >= stream->Size || itemSize == 0) return 0;
    size_t left = static_cast<size_t>(stream->Size - stream->Position);
    // itemSize * itemCount can wrap; compare by division instead.
    size_t n = itemCount > left / itemSize ? left : itemSize * itemCount;
    std::memcpy(destination, stream->Data + stream->Position, n);
    stream->Position += static_cast<int32_t>(n);
    return n / itemSize;
}

int ResSeek(ResStream* stream, int32_t offset, int origin) {
    if (stream->Kind == KindDisk) return std::fseek(stream->File, offset, origin);
    int64_t target;
    int64_t last; // the furthest position the origin may reach
    switch (origin) {
    case 0:
        target = offset;
        last = static_cast<int64_t>(stream->Size) - 1;
        break;
    case 1:
        target = static_cast<int64_t>(stream->Position) + offset;
        last = static_cast<int64_t>(stream->Size) - 1;
        break;
    case 2:
        target = static_cast<int64_t>(stream->Size) + offset;
        last = stream->Size;
        break;
    default:
        return 0;
    }
    if (target > last) target = last;
    if (target < 0) target = 0;
    stream->Position = static_cast<int32_t>(target);
    return 1;
}

int ResEof(ResStream* stream) {
    // A disk read error counts as the end too: the data will not come, and a
    // reader looping until the end must not spin on it.
    if (stream->Kind == KindDisk) return std::feof(stream->File) || std::ferror(stream->File);
    return stream->Position >= stream->Size;
}

int ResReadLine(char* buffer, size_t capacity, ResStream* stream) {
    size_t i = 0;
    int stop;
    if (stream->Kind == KindMemory) {
        const uint8_t* data = stream->Data;
        int32_t pos = stream->Position;
        const int32_t size = stream->Size;
        for (;;) {
            if (pos >= size) {
                stop = 0xFF;
                break;
            }
            int c = data[pos++];
            if (c == '\n') {
                stop = c;
                break;
            }
            if (c == '\r') {
                stop = c;
                if (pos < size && data[pos] == '\n') pos++;
                break;
            }
            if (i + 1 < capacity) buffer[i++] = static_cast<char>(c);
        }
        stream->Position = pos;
    } else {
        FILE* f = stream->File;
        for (size_t taken = 0;; ++taken) {
            if (taken == ResLineLimit) { // long enough: the rest is the next line
                stop = 0xFF;
                break;
            }
            int c = std::getc(f);
            if (c == EOF) { // end of file or a read error: the line ends here
                stop = 0xFF;
                break;
            }
            if (c == '\n') {
                stop = c;
                break;
            }
            if (c == '\r') {
                stop = c;
                int next = std::getc(f);
                if (next != '\n' && next != EOF) std::ungetc(next, f);
                break;
            }
            if (i + 1 < capacity) buffer[i++] = static_cast<char>(c);
        }
    }
    if (i < capacity) buffer[i] = static_cast<char>(stop);
    return ResEof(stream) ? 0 : 1;
}
