// The archive file's layout, shared by the program's reader and tamrix-pack.
//
// Archive file (all integers 32-bit signed little-endian, offsets absolute):
//   0  8 bytes  LeadingBytes (kept, never interpreted)
//   8  4        DirectoryOffset
//  12  4        EntryCount (0 or less: empty directory)
// and at DirectoryOffset EntryCount records of 80 bytes: DataOffset,
// StorageType, PackedSize, UnpackedSize, then the name in 64 bytes.
#pragma once

#include <cstdint>

constexpr int32_t TypeStored = 0; // content stored as is
constexpr int32_t TypeLzrw3 = 3;  // content stored as one LZRW3 block

constexpr int ArchiveHeaderSize = 16;
constexpr int ArchiveEntrySize = 80;
constexpr int ArchiveEntryNameSize = 64; // NUL-terminated: at most 63 characters

// One directory record as read from the file.
struct ArchiveEntry {
    int32_t DataOffset;
    int32_t StorageType;
    int32_t PackedSize;   // block length of a TypeLzrw3 entry
    int32_t UnpackedSize; // length of the content
    char Name[ArchiveEntryNameSize];
};
static_assert(sizeof(ArchiveEntry) == ArchiveEntrySize, "directory records are 80 bytes");
