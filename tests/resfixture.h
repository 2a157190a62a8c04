// Test fixtures for code that reads through ResOpen: loose files written into
// the test's own folder (TestFolder, the working directory), and a small
// archive writer with stored entries (memory streams).
#pragma once

#include <dirent.h>
#if defined(_WIN32)
#include <io.h>
#endif

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "resfs/resfs.h"
#include "tests/testfolder.h"

namespace resfixture {

typedef std::vector<unsigned char> Bytes;

inline Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

inline bool WriteFile(const std::string& name, const Bytes& data) {
    FILE* f = std::fopen(name.c_str(), "wb");
    if (!f) return false;
    const bool ok = data.empty() || std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return std::fclose(f) == 0 && ok;
}

inline void PutLe32(Bytes& out, size_t at, int32_t v) {
    for (int i = 0; i < 4; ++i) out[at + i] = (unsigned char)((uint32_t)v >> (8 * i));
}

// An archive of entries stored as they are, in the order given.
inline Bytes StoredArchive(const std::vector<std::pair<std::string, Bytes>>& entries) {
    Bytes out(ArchiveHeaderSize, 0);
    std::vector<int32_t> offsets;
    for (const auto& e : entries) {
        offsets.push_back((int32_t)out.size());
        out.insert(out.end(), e.second.begin(), e.second.end());
    }
    const int32_t directory = (int32_t)out.size();
    PutLe32(out, 8, directory);
    PutLe32(out, 12, (int32_t)entries.size());
    for (size_t i = 0; i < entries.size(); ++i) {
        const size_t at = out.size();
        out.resize(at + ArchiveEntrySize, 0);
        PutLe32(out, at, offsets[i]);
        PutLe32(out, at + 4, TypeStored);
        PutLe32(out, at + 8, (int32_t)entries[i].second.size());
        PutLe32(out, at + 12, (int32_t)entries[i].second.size());
        std::strncpy((char*)&out[at + 16], entries[i].first.c_str(), ArchiveEntryNameSize - 1);
    }
    return out;
}

// Writes an archive of stored entries and makes it the process's archive.
inline bool UseArchive(const std::string& archiveName, const std::vector<std::pair<std::string, Bytes>>& entries) {
    if (!WriteFile(archiveName, StoredArchive(entries))) return false;
    SetArchiveName(archiveName.c_str());
    return true;
}

#if defined(_WIN32)
// Open file descriptors of the C library: a stream left open shows here.
inline int OpenDescriptors() {
    int n = 0;
    for (int fd = 0; fd < 2048; fd++) n += _get_osfhandle(fd) != -1;
    return n;
}
#else
// Open file descriptors of this process: a stream left open shows here.
inline int OpenDescriptors() {
    int n = 0;
    if (DIR* d = opendir("/proc/self/fd")) {
        while (readdir(d)) ++n;
        closedir(d);
    }
    return n;
}
#endif

} // namespace resfixture
