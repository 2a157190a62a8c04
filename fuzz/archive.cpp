// ResOpen and full reads on arbitrary archive files: the input is written as
// the archive, then every entry is opened and read with each stream
// operation.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "resfs/resfs.h"
#include "resfs/stream.h"

namespace {

std::string ArchivePath() {
    const char* base = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    return std::string(base) + "/tamrix-fuzz-archive-" + std::to_string(getpid()) + ".dat";
}

void ReadWhole(ResStream* s, int style) {
    char line[64];
    uint8_t block[37];
    // Bounded: memory streams end by themselves, disk streams might not.
    for (int step = 0; step < 4096 && !ResEof(s); step++) {
        switch (style) {
        case 0:
            ResGetc(s);
            break;
        case 1:
            ResRead(block, 1 + step % 5, 7, s);
            break;
        case 2:
            ResReadLine(line, sizeof line, s);
            break;
        default:
            ResSeek(s, (step * 7919) % 97 - 40, step % 4);
            ResGetc(s);
            if (step > 64) return;
            break;
        }
        if (s->Kind == KindMemory && (s->Position < 0 || s->Position > s->Size)) __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const std::string path = ArchivePath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    SetArchiveName(path.c_str());
    // The archive stays open for reading; the name is no longer needed, and
    // removing it now leaves nothing behind however the run ends.
    std::remove(path.c_str());
    int count = Archive.Entries ? Archive.EntryCount : 0;
    for (int i = 0; i < count && i < 64; i++) {
        char name[64];
        std::memcpy(name, Archive.Entries[i].Name, 63);
        name[63] = 0;
        // Only archive entries: a name with a slash could reach any file.
        if (std::strchr(name, '/')) continue;
        ResStream* s = ResOpen(name, "rb");
        if (!s) continue;
        if (s->Kind == KindMemory && s->Data[s->Size] != 0) __builtin_trap();
        ReadWhole(s, i % 4);
        ResClose(s);
    }
    return 0;
}
