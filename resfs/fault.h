// What can be wrong with an archive or one of its entries, found by one set
// of checks and put into words by one function, so that the program and
// tamrix-pack tell a user the same thing about the same file:
//
//   not an archive: too short for an archive header (10 bytes)
//   entry tamrix.txt: damaged LZRW3 block
//
// The text never names the archive file itself; the caller puts its name in
// front ("tamrix.dat: ...").
#pragma once

#include <cstddef>
#include <cstdint>

#include "resfs/resfs.h"

enum ArchiveFaultKind {
    FaultNone = 0,
    FaultEmpty,            // the file has no bytes at all
    FaultShortHeader,      // Values[0]: file size
    FaultDirectoryOutside, // Values[0]: entry count, Values[1]: directory offset
    FaultNameUnterminated, // the 64-byte name field has no NUL
    FaultUnknownType,      // Values[0]: storage type
    FaultDataOutside,      // Values[0]: data offset, Values[1]: stored length
    FaultBlockTooSmall,    // Values[0]: block length, Values[1]: unpacked size
    FaultDamagedBlock,     // the LZRW3 block does not decode
    FaultWrongSize,        // Values[0]: bytes decoded, Values[1]: unpacked size
    FaultNoMemory,         // Values[0]: bytes asked for
    FaultHeaderMismatch,   // figures no archive has: another kind of file
};

struct ArchiveFault {
    int32_t Kind;
    char Entry[ArchiveEntryNameSize]; // the entry's name for entry faults
    int64_t Values[2];
};

// Checks the 16-byte header's figures against the file's size. FaultNone when
// the directory (EntryCount records at DirectoryOffset) lies inside the file;
// an EntryCount of 0 or less is an empty directory and fine. A directory that
// does not fit is FaultDirectoryOutside (an archive cut short), unless its
// figures are ones no archive has (FaultHeaderMismatch).
int32_t CheckArchiveHeader(int64_t fileSize, int32_t directoryOffset, int32_t entryCount, ArchiveFault* fault);

// Checks one directory record before anything of it is read: its name, its
// storage type, that its bytes lie inside the file and that an LZRW3 block
// could decode to the stated size.
int32_t CheckArchiveEntry(const ArchiveEntry* entry, int64_t fileSize, ArchiveFault* fault);

// Why a block that passed CheckArchiveEntry did not decode to expectedLength:
// FaultDamagedBlock or FaultWrongSize (FaultNoMemory if the trial decoding
// finds no memory). Decodes the block again; only for the failure path.
int32_t DiagnoseArchiveBlock(const char* entryName, const uint8_t* block, uint32_t blockLength, uint32_t expectedLength,
                             ArchiveFault* fault);

// The fault in words, without a trailing newline. Control bytes (below 0x20
// and 0x7F) of an entry name are written as \xNN, so that a name cannot steer
// a terminal. Returns out.
const char* FormatArchiveFault(const ArchiveFault* fault, char* out, size_t size);
