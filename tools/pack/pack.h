// The parts of tamrix-pack and what they share: the command line
// (pack.cpp), entry names as they are shown and checked (names.cpp), files
// read without waiting and written whole or not at all (files.cpp), the
// archive reader with the commands list, test and extract (reader.cpp), and
// the archive writer behind create (writer.cpp).
#pragma once

#include <signal.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

#include "resfs/archive.h"

namespace pack {

constexpr int MaxName = ArchiveEntryNameSize - 1;

// One line "tamrix-pack: FILE: WHAT" on stderr; yields the exit status 1.
int Fail(const std::string& file, const std::string& what);

inline void PutLe32(uint8_t* p, int32_t value) {
    uint32_t v = static_cast<uint32_t>(value);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
}

inline int32_t GetLe32(const uint8_t* p) {
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
                                (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24));
}

// ---- names.cpp

std::string Folded(const std::string& name);
std::string Shown(const std::string& name);
bool SafeFileName(const std::string& name, std::string& why);

// ---- files.cpp

std::string NotRegular(mode_t mode);
int OpenRegular(const std::string& path, struct stat& st, std::string& error);
bool ReadAt(int fd, uint8_t* data, size_t size, uint64_t offset);
bool ReadInput(const std::string& path, std::vector<uint8_t>& data, std::string& error);
bool WriteAll(int fd, const uint8_t* data, size_t size);

// An interrupted run removes the temporary file being written.
void InstallSignalCleanup();

// Blocks the cleanup signals in the calling thread while held (and in
// threads started meanwhile), so the handler never sees a half-set path.
struct SignalsHeld {
    sigset_t old;
    SignalsHeld();
    ~SignalsHeld();
};

// A file written next to its target under a temporary name and renamed into
// place, so a failure never leaves a half-written file and an existing file
// is only replaced whole. Renaming also replaces a symbolic link instead of
// writing through it.
struct TempFile {
    int fd = -1;
    std::string target;
    bool Open(const std::string& path, std::string& error);
    // Gives the file the mode a new file would get, makes it durable and
    // renames it over the target.
    bool Commit(std::string& error);
    void Discard();
    ~TempFile();
};

bool WriteReplacing(const std::string& path, const std::vector<uint8_t>& data, std::string& error);

// ---- reader.cpp

int List(const std::string& path);
int Test(const std::string& path);
int Extract(const std::string& path, const std::string& dir, const std::vector<std::string>& names);

// ---- writer.cpp

// CPUs this process may run on (taskset and cgroups narrow it).
unsigned AvailableCores();
int Create(const std::string& out, const std::vector<std::string>& files, unsigned threads);

} // namespace pack
