// Archive and entry faults: the checks and their wording.
#include "resfs/fault.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "lzrw3/lzrw3.h"

namespace {

// Stores the fault only when a record is given, and always returns kind so that each check can end
// with return Set(...). At most 63 bytes of the name are copied and the rest of Entry is zeroed,
// so Entry always ends in a NUL.
int32_t Set(ArchiveFault* fault, int32_t kind, const char* entry, int64_t a, int64_t b) {
    if (!fault) return kind;
    fault->Kind = kind;
    std::memset(fault->Entry, 0, sizeof fault->Entry);
    if (entry) std::memcpy(fault->Entry, entry, strnlen(entry, sizeof fault->Entry - 1));
    fault->Values[0] = a;
    fault->Values[1] = b;
    return kind;
}

// The entry's name as it may be shown: control bytes escaped.
void ShownName(const char* name, char* out, size_t size) {
    // A byte below 0x20, or 0x7F, becomes four characters: 0x07 is written as \x07.
    size_t n = 0;
    // The test n + 5 < size keeps room for one four-character escape and the NUL. The loop stops
    // at a NUL or after 64 bytes, whichever comes first.
    for (size_t i = 0; i < ArchiveEntryNameSize && name[i] && n + 5 < size; ++i) {
        const unsigned char c = (unsigned char)name[i];
        if (c < 0x20 || c == 0x7F)
            n += (size_t)std::snprintf(out + n, size - n, "\\x%02x", c);
        else
            out[n++] = (char)c;
    }
    out[n] = 0;
}

} // namespace

int32_t CheckArchiveHeader(int64_t fileSize, int32_t directoryOffset, int32_t entryCount, ArchiveFault* fault) {
    // An empty file is checked before the short-header case so that it gets its own wording.
    if (fileSize == 0) return Set(fault, FaultEmpty, nullptr, 0, 0);
    if (fileSize < ArchiveHeaderSize) return Set(fault, FaultShortHeader, nullptr, fileSize, 0);
    // The end is computed in 64 bits so that a large count cannot wrap. For example, offset 100
    // and count 3 end at 340, which lies outside a 300-byte file.
    const int64_t end = directoryOffset + (int64_t)entryCount * ArchiveEntrySize;
    if (entryCount > 0 && (directoryOffset < 0 || end > fileSize)) {
        // A directory inside the header, or one that ends past the 2 GB that
        // 32-bit offsets reach, is in no archive: the bytes are text or some
        // other file, and their figures would mean nothing to a user.
        if (directoryOffset < ArchiveHeaderSize || end > INT32_MAX)
            return Set(fault, FaultHeaderMismatch, nullptr, entryCount, directoryOffset);
        return Set(fault, FaultDirectoryOutside, nullptr, entryCount, directoryOffset);
    }
    // A count of 0 or less passes whatever the offset is.
    return Set(fault, FaultNone, nullptr, 0, 0);
}

int32_t CheckArchiveEntry(const ArchiveEntry* entry, int64_t fileSize, ArchiveFault* fault) {
    // A strnlen of 64 means the field holds no NUL. The first 63 bytes are copied with a
    // terminator so that the message can still show them.
    if (strnlen(entry->Name, ArchiveEntryNameSize) == ArchiveEntryNameSize) {
        char name[ArchiveEntryNameSize];
        std::memcpy(name, entry->Name, ArchiveEntryNameSize - 1);
        name[ArchiveEntryNameSize - 1] = 0;
        return Set(fault, FaultNameUnterminated, name, 0, 0);
    }
    const char* name = entry->Name;
    if (entry->StorageType != TypeStored && entry->StorageType != TypeLzrw3)
        return Set(fault, FaultUnknownType, name, entry->StorageType, 0);
    // The stored length is PackedSize for an LZRW3 block and UnpackedSize for content stored as
    // is.
    const int32_t length = entry->StorageType == TypeLzrw3 ? entry->PackedSize : entry->UnpackedSize;
    // The sum is taken in 64 bits so that an offset near INT32_MAX cannot wrap. For example,
    // offset 1000 with 500 bytes in a 1200-byte file is outside.
    if (entry->DataOffset < 0 || length < 0 || entry->UnpackedSize < 0 ||
        (int64_t)entry->DataOffset + length > fileSize)
        return Set(fault, FaultDataOutside, name, entry->DataOffset, length);
    // This test runs only once both sizes are known to be non-negative.
    if (entry->StorageType == TypeLzrw3 && !Lzrw3CanHold(length, entry->UnpackedSize))
        return Set(fault, FaultBlockTooSmall, name, length, entry->UnpackedSize);
    return Set(fault, FaultNone, name, 0, 0);
}

int32_t DiagnoseArchiveBlock(const char* entryName, const uint8_t* block, uint32_t blockLength, uint32_t expectedLength,
                             ArchiveFault* fault) {
    // Room for exactly the expected bytes: a block that would write more is
    // damaged, one that writes fewer has the wrong size.
    alignas(8) static uint8_t work[Lzrw3WorkMemory];
    // One byte is asked for when nothing is expected, so a null here stands for a shortage of
    // memory.
    uint8_t* out = (uint8_t*)std::malloc(expectedLength ? expectedLength : 1);
    if (!out) return Set(fault, FaultNoMemory, entryName, expectedLength, 0);
    uint32_t decoded = 0;
    // A zero result counts as a damaged block; otherwise the count written to decoded is compared
    // with expectedLength. The decoded bytes themselves are discarded.
    const int whole = Lzrw3Decompress(work, block, blockLength, out, expectedLength, &decoded);
    std::free(out);
    if (!whole) return Set(fault, FaultDamagedBlock, entryName, 0, 0);
    if (decoded != expectedLength) return Set(fault, FaultWrongSize, entryName, decoded, expectedLength);
    return Set(fault, FaultNone, entryName, 0, 0);
}

const char* FormatArchiveFault(const ArchiveFault* fault, char* out, size_t size) {
    if (!out || size == 0) return out;
    // The buffer is sized for all 64 bytes escaped at four characters each, plus the NUL.
    char name[ArchiveEntryNameSize * 4 + 1];
    ShownName(fault->Entry, name, sizeof name);
    // The values are cast to match the %lld conversions below.
    const long long a = (long long)fault->Values[0], b = (long long)fault->Values[1];
    switch (fault->Kind) {
    case FaultNone:
        std::snprintf(out, size, "no fault");
        break;
    case FaultEmpty:
        std::snprintf(out, size, "not an archive: the file is empty");
        break;
    case FaultShortHeader:
        std::snprintf(out, size, "not an archive: too short for an archive header (%lld bytes)", a);
        break;
    case FaultDirectoryOutside:
        std::snprintf(out, size, "not an archive: directory of %lld entries at offset %lld does not fit in the file", a,
                      b);
        break;
    case FaultHeaderMismatch:
        std::snprintf(out, size, "not an archive (its header does not match)");
        break;
    case FaultNameUnterminated:
        std::snprintf(out, size, "entry %s: name field has no terminating NUL", name);
        break;
    case FaultUnknownType:
        std::snprintf(out, size, "entry %s: unknown storage type %lld", name, a);
        break;
    case FaultDataOutside:
        std::snprintf(out, size, "entry %s: data (offset %lld, %lld bytes) lies outside the file", name, a, b);
        break;
    case FaultBlockTooSmall:
        std::snprintf(out, size, "entry %s: a block of %lld bytes cannot hold %lld bytes", name, a, b);
        break;
    case FaultDamagedBlock:
        std::snprintf(out, size, "entry %s: damaged LZRW3 block", name);
        break;
    case FaultWrongSize:
        std::snprintf(out, size, "entry %s: decodes to %lld bytes, not %lld", name, a, b);
        break;
    case FaultNoMemory:
        std::snprintf(out, size, "entry %s: no memory for its %lld bytes", name, a);
        break;
    // A kind outside the enum is still put into words rather than left blank.
    default:
        std::snprintf(out, size, "unknown fault %d", (int)fault->Kind);
        break;
    }
    // Returning out lets a caller pass the call straight in as a format argument.
    return out;
}
