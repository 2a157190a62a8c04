// A small ProTracker module built in memory for the music tests: one
// pattern, one looping square-wave sample, a note on every channel-0 row
// and speed 1, so it plays for 64 rows x 20 ms = 1.28 s and then ends.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

inline std::vector<unsigned char> TinyModule() {
    std::vector<unsigned char> mod(1084 + 1024 + 64, 0);
    std::memcpy(mod.data(), "tiny", 4);
    unsigned char* sample = mod.data() + 20; // sample 1 header
    std::memcpy(sample, "square", 6);
    sample[22] = 0;
    sample[23] = 32; // length in words: 64 bytes
    sample[25] = 64; // volume
    sample[26] = 0;
    sample[27] = 0; // loop start
    sample[28] = 0;
    sample[29] = 32; // loop length in words
    mod[950] = 1;    // song length
    mod[951] = 127;
    mod[952] = 0; // order 0: pattern 0
    std::memcpy(mod.data() + 1080, "M.K.", 4);
    unsigned char* pattern = mod.data() + 1084;
    for (int row = 0; row < 64; row++) {
        unsigned char* cell = pattern + row * 16; // channel 0
        const int period = row % 2 ? 428 : 320;
        cell[0] = (unsigned char)((1 & 0xF0) | (period >> 8));
        cell[1] = (unsigned char)(period & 0xFF);
        cell[2] = (unsigned char)(((1 & 0x0F) << 4) | (row == 0 ? 0xF : 0));
        cell[3] = row == 0 ? 1 : 0; // F01: one tick per row
    }
    unsigned char* data = pattern + 1024;
    for (int i = 0; i < 64; i++) data[i] = (unsigned char)(i < 32 ? 0x60 : 0xA0);
    return mod;
}

// The tiny module made to play nothing in one of the ways a real module can,
// or (LateNotes) to stay silent for its first half and sound only then.
enum TinyModuleChange { EmptySample, NoNotes, ZeroVolume, SilentData, LateNotes };

inline std::vector<unsigned char> ChangedTinyModule(TinyModuleChange change) {
    std::vector<unsigned char> mod = TinyModule();
    unsigned char* sample = mod.data() + 20;
    unsigned char* pattern = mod.data() + 1084;
    switch (change) {
    case EmptySample: // length 0, loop of one word: the header of an unused slot
        sample[22] = sample[23] = sample[28] = 0;
        sample[29] = 1;
        mod.resize(1084 + 1024);
        break;
    case NoNotes: // the speed command stays, so the song is as long
        for (int row = 0; row < 64; row++) std::memset(pattern + row * 16, 0, row == 0 ? 3 : 4);
        pattern[2] = 0xF;
        break;
    case ZeroVolume:
        sample[25] = 0;
        break;
    case SilentData:
        std::memset(pattern + 1024, 0, 64);
        break;
    case LateNotes:
        for (int row = 0; row < 32; row++) std::memset(pattern + row * 16, 0, row == 0 ? 3 : 4);
        pattern[2] = 0xF;
        break;
    }
    return mod;
}

inline bool WriteFileBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}
