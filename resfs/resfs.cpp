#include "resfs/resfs.h"

#include <cstdlib>
#include <cstring>

#include "lzrw3/lzrw3.h"

ArchiveState Archive = {};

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

// A range of the archive file that lies wholly inside it.
int InsideArchive(int32_t offset, int32_t length) {
    return offset >= 0 && length >= 0 && static_cast<int64_t>(offset) + length <= Archive.FileSize;
}

// Reads an entry's content into a buffer of UnpackedSize + 1 bytes (or more),
// or null when the entry is damaged or memory runs out.
uint8_t* LoadEntry(const ArchiveEntry& entry) {
    FILE* f = Archive.ArchiveFile;
    if (entry.StorageType == TypeStored) {
        if (!InsideArchive(entry.DataOffset, entry.UnpackedSize)) return nullptr;
        uint8_t* data = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(entry.UnpackedSize) + 1));
        if (!data) return nullptr;
        if (std::fseek(f, entry.DataOffset, SEEK_SET) != 0 ||
            std::fread(data, 1, static_cast<size_t>(entry.UnpackedSize), f) !=
                static_cast<size_t>(entry.UnpackedSize)) {
            std::free(data);
            return nullptr;
        }
        data[entry.UnpackedSize] = 0;
        return data;
    }
    if (entry.StorageType == TypeLzrw3) {
        if (!InsideArchive(entry.DataOffset, entry.PackedSize) || entry.UnpackedSize < 0) return nullptr;
        // No block can decode to more than 9 bytes per byte of body; refuse a
        // size that could never come out before allocating anything.
        if (entry.PackedSize < 4 ||
            static_cast<int64_t>(entry.UnpackedSize) > (static_cast<int64_t>(entry.PackedSize) - 4) * 9)
            return nullptr;
        uint8_t* block = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(entry.PackedSize)));
        if (!block) return nullptr;
        if (std::fseek(f, entry.DataOffset, SEEK_SET) != 0 ||
            std::fread(block, 1, static_cast<size_t>(entry.PackedSize), f) != static_cast<size_t>(entry.PackedSize)) {
            std::free(block);
            return nullptr;
        }
        uint8_t* data =
            UnpackBlock(block, static_cast<uint32_t>(entry.PackedSize), static_cast<uint32_t>(entry.UnpackedSize));
        std::free(block);
        if (!data) return nullptr;
        data[entry.UnpackedSize] = 0; // the decoder's 128 spare bytes leave room
        return data;
    }
    return nullptr; // no other storage type has a meaning
}

} // namespace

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
    // Naming the archive again replaces the previous one. Open memory streams
    // keep only a reference to the old file and never read it.
    CloseArchive();
    std::memset(Archive.LeadingBytes, 0, sizeof Archive.LeadingBytes);
    Archive.DirectoryOffset = 0;
    Archive.EntryCount = 0;
    Archive.FileSize = 0;

    FILE* f = std::fopen(Archive.ArchiveName, "rb");
    if (!f) return;
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    uint8_t header[ArchiveHeaderSize];
    if (size < ArchiveHeaderSize || std::fseek(f, 0, SEEK_SET) != 0 ||
        std::fread(header, 1, sizeof header, f) != sizeof header) {
        std::fclose(f); // too short to be an archive: absent
        return;
    }
    Archive.FileSize = size;
    std::memcpy(Archive.LeadingBytes, header, 8);
    Archive.DirectoryOffset = ReadLe32(header + 8);
    Archive.EntryCount = ReadLe32(header + 12);

    if (Archive.EntryCount > 0) {
        int64_t bytes = static_cast<int64_t>(Archive.EntryCount) * ArchiveEntrySize;
        // A directory that does not lie inside the file is damage, not a reason
        // to allocate whatever the count says.
        if (Archive.DirectoryOffset < 0 || Archive.DirectoryOffset + bytes > Archive.FileSize) {
            std::fclose(f);
            return;
        }
        uint8_t* raw = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(bytes)));
        Archive.Entries = static_cast<ArchiveEntry*>(std::malloc(static_cast<size_t>(bytes)));
        if (!raw || !Archive.Entries || std::fseek(f, Archive.DirectoryOffset, SEEK_SET) != 0 ||
            std::fread(raw, 1, static_cast<size_t>(bytes), f) != static_cast<size_t>(bytes)) {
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

ResStream* ResOpen(const char* name, const char* mode) {
    if (!Archive.Initialised) OpenArchive();
    if (!name || !mode) return nullptr;
    if (strnlen(name, ResStreamNameSize) >= static_cast<size_t>(ResStreamNameSize)) return nullptr;

    for (int i = 0; i < SearchPrefixCount; i++) {
        char path[256];
        int n = std::snprintf(path, sizeof path, "%s%s", SearchPrefixes[i], name);
        if (n < 0 || n >= static_cast<int>(sizeof path)) continue;
        FILE* f = std::fopen(path, mode);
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
    if (index < 0) return nullptr;
    if (!ModeIsReadBinary(mode)) return nullptr; // entries can only be read
    const ArchiveEntry& entry = Archive.Entries[index];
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

int ResClose(ResStream* stream) {
    if (!stream) return 0;
    if (stream->Kind == KindDisk) {
        int result = std::fclose(stream->File);
        std::free(stream);
        return result;
    }
    std::free(stream->Data);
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
        for (;;) {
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
