// Hands a fuzz input to code that reads through ResOpen, once as a loose
// file and once as a stored archive entry (a memory stream): the two kinds
// of stream end differently and both must be survived.
#pragma once

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <string>
#include <vector>

#include "resfs/resfs.h"

namespace resinput {

// A private scratch folder for the files. Names are used as absolute paths
// (short enough for ResOpen), so the working directory, where libFuzzer
// keeps its corpus paths, stays as it is.
inline void RemoveScratchFolder();

inline const char* ScratchFolder() {
    // Memory-backed when the machine has it: every input is written twice.
    static char shm[] = "/dev/shm/tamrix-fuzz-XXXXXX";
    static char tmp[] = "/tmp/tamrix-fuzz-XXXXXX";
    static const char* made = mkdtemp(shm) ? shm : mkdtemp(tmp) ? tmp : nullptr;
    static bool cleanup = made && std::atexit(RemoveScratchFolder) == 0;
    (void)cleanup;
    return made;
}

inline void RemoveScratchFolder() {
    std::error_code ignored;
    if (const char* folder = ScratchFolder()) std::filesystem::remove_all(folder, ignored);
}

inline std::string InScratch(const char* name) {
    const char* folder = ScratchFolder();
    return folder ? std::string(folder) + "/" + name : std::string();
}

inline bool WriteFile(const char* name, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(name, "wb");
    if (!f) return false;
    const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
    return std::fclose(f) == 0 && ok;
}

inline void Put32(std::vector<uint8_t>& out, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = (uint8_t)(v >> (8 * i));
}

// Writes a loose file and an archive whose one stored entry entryName holds
// the same bytes, and makes that archive the process's. Gives the loose
// file's path (empty on failure); the entry is opened by entryName.
inline std::string Prepare(const char* diskName, const char* entryName, const uint8_t* data, size_t size) {
    const std::string disk = InScratch(diskName), archiveName = InScratch("fuzz.dat");
    if (disk.empty() || size > 0x1000000) return std::string();
    if (!WriteFile(disk.c_str(), data, size)) return std::string();
    std::vector<uint8_t> archive(16, 0);
    archive.insert(archive.end(), data, data + size);
    const size_t directory = archive.size();
    archive.resize(directory + 80, 0);
    Put32(archive, 8, (uint32_t)directory);
    Put32(archive, 12, 1);
    Put32(archive, directory, 16);
    Put32(archive, directory + 4, TypeStored);
    Put32(archive, directory + 8, (uint32_t)size);
    Put32(archive, directory + 12, (uint32_t)size);
    std::strncpy((char*)&archive[directory + 16], entryName, 63);
    if (!WriteFile(archiveName.c_str(), archive.data(), archive.size())) return std::string();
    SetArchiveName(archiveName.c_str());
    return disk;
}

} // namespace resinput
