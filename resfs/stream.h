// The resource layer's own records: the archive state and the stream handle.
// Only resfs/ and its white-box tests include this; the rest of the program
// reaches streams and the archive through resfs/resfs.h.
#pragma once

#include <cstdint>
#include <cstdio>

#include "resfs/resfs.h"

constexpr int32_t KindMemory = 1; // an archive entry (or a caller's buffer) held in memory
constexpr int32_t KindDisk = 2;   // a loose file

constexpr int ArchiveNameSize = 128;
constexpr int ResStreamNameSize = 56; // at most 55 characters
constexpr int SearchPrefixSize = 32;
constexpr int SearchPrefixCount = 1;

struct ArchiveState {
    char ArchiveName[ArchiveNameSize];
    int Initialised;   // OpenArchive has run, whatever its outcome
    FILE* ArchiveFile; // null: no usable archive
    uint8_t LeadingBytes[8];
    int32_t DirectoryOffset;
    int32_t EntryCount;
    ArchiveEntry* Entries;
    int64_t FileSize; // length of the archive file, for checking offsets
    int FileMissing;  // no file of ArchiveName exists at all (not an error)
};

// The one archive of the process.
extern ArchiveState Archive;

// Directory prefixes tried in order for loose files; joined to the name with
// nothing in between. One entry, the empty string: the working directory.
extern const char SearchPrefixes[SearchPrefixCount][SearchPrefixSize];

struct ResStream {
    int32_t Kind;        // KindMemory or KindDisk
    FILE* File;          // disk: the loose file, owned; memory: the archive, shared
    int32_t EntryOffset; // memory: the entry's DataOffset; disk: 0
    uint8_t* Data;       // memory: Size bytes and a NUL, owned; disk: null
    char Name[ResStreamNameSize];
    int32_t Position; // memory: read position, 0 <= Position <= Size
    int32_t Size;     // memory: content length; disk: 0
    int32_t Borrowed; // memory: Data is the caller's (ResOpenMemory), not freed, no NUL after it
};

// Opens the archive named in Archive.ArchiveName and reads its directory.
// A missing, truncated or damaged archive (header short, directory outside
// the file) counts as absent for the rest of the run; ResProblem says why,
// except for a file that simply does not exist.
void OpenArchive();

// Index of the first directory record whose name equals name without regard
// to the case of A..Z, or -1.
int FindArchiveEntry(const char* name);
