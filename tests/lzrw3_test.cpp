#include "lzrw3/lzrw3.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

alignas(8) uint8_t Work[Lzrw3WorkMemory + 8];

Bytes Compress(const Bytes& source) {
    Bytes block(source.size() + 32);
    uint32_t length = 0;
    Lzrw3Compress(Work, source.data(), static_cast<uint32_t>(source.size()), block.data(), &length);
    block.resize(length);
    return block;
}

Bytes FromString(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A decoder written straight from the block format, one item at a time with
// plain vectors, to check the compressor's output independently of the fast
// decoder. Empty optional-like result: ok=false for a cut item.
Bytes ReferenceDecode(const Bytes& block, bool* ok) {
    *ok = true;
    Bytes out;
    if (block.size() < 4) {
        *ok = false;
        return out;
    }
    if (block[0] == 1) return Bytes(block.begin() + 4, block.end());
    const char* start = "123456789012345678";
    std::vector<long> slot(4096, -1); // -1: the start string
    auto hash = [&](size_t at) {
        uint32_t key = (uint32_t(out[at]) << 8) ^ (uint32_t(out[at + 1]) << 4) ^ out[at + 2];
        return ((40543u * key) >> 4) & 0xFFFu;
    };
    size_t pos = 4;
    uint32_t control = 1;
    int pending = 0;
    while (pos < block.size()) {
        if (control == 1) {
            if (pos + 2 > block.size()) {
                *ok = false;
                return out;
            }
            control = 0x10000u | block[pos] | (uint32_t(block[pos + 1]) << 8);
            pos += 2;
        }
        if (control & 1) {
            if (pos + 2 > block.size()) {
                *ok = false;
                return out;
            }
            uint32_t a = block[pos], b = block[pos + 1];
            pos += 2;
            uint32_t index = ((a >> 4) << 8) | b;
            uint32_t length = (a & 15) + 3;
            long from = slot[index];
            size_t d = out.size();
            for (uint32_t k = 0; k < length; k++) out.push_back(from < 0 ? uint8_t(start[k]) : out[size_t(from) + k]);
            if (pending == 2) {
                slot[hash(d - 2)] = long(d - 2);
                slot[hash(d - 1)] = long(d - 1);
            } else if (pending == 1) {
                slot[hash(d - 1)] = long(d - 1);
            }
            pending = 0;
            slot[index] = long(d);
        } else {
            if (pos >= block.size()) {
                *ok = false;
                return out;
            }
            out.push_back(block[pos++]);
            if (++pending == 3) {
                slot[hash(out.size() - 3)] = long(out.size() - 3);
                pending = 2;
            }
        }
        control >>= 1;
    }
    return out;
}

// A compressor written straight from the rules, one item at a time with
// plain vectors and byte compares, to hold the codec's fast compressor to the
// exact blocks: a block that differs would still round-trip, so only this
// comparison shows it.
Bytes ReferenceCompress(const Bytes& source) {
    const size_t n = source.size();
    const char* start = "123456789012345678";
    std::vector<long> slot(4096, -1); // -1: the start string
    auto hash = [&](size_t at) {
        uint32_t key = (uint32_t(source[at]) << 8) ^ (uint32_t(source[at + 1]) << 4) ^ source[at + 2];
        return ((40543u * key) >> 4) & 0xFFFu;
    };
    Bytes out = {0, 0, 0, 0, 0, 0};
    size_t control = 4;
    uint32_t word = 0;
    int items = 0;
    long older = -1, newer = -1; // literals whose slots wait for two more bytes
    size_t z = 0;
    auto item = [&] {
        if (n - z < 18) {
            out.push_back(source[z++]); // near the end: table and pending left alone
        } else {
            uint32_t index = hash(z);
            long from = slot[index];
            size_t length = 0;
            while (length < 18 &&
                   (from < 0 ? uint8_t(start[length]) : source[size_t(from) + length]) == source[z + length])
                length++;
            if (length < 3) {
                out.push_back(source[z]);
                if (older >= 0) slot[hash(size_t(older))] = older;
                older = newer;
                newer = long(z);
                z++;
            } else {
                out.push_back(uint8_t(((index >> 4) & 0xF0u) | uint32_t(length - 3)));
                out.push_back(uint8_t(index & 0xFFu));
                if (older >= 0) slot[hash(size_t(older))] = older;
                if (newer >= 0) slot[hash(size_t(newer))] = newer;
                older = newer = -1;
                slot[index] = long(z);
                word |= 1u << items;
                z += length;
            }
        }
        if (++items == 16) {
            out[control] = uint8_t(word);
            out[control + 1] = uint8_t(word >> 8);
            control = out.size();
            out.push_back(0);
            out.push_back(0);
            word = 0;
            items = 0;
        }
    };
    for (;;) {
        // The overrun test before every step: a whole group while 288 bytes
        // remain, a single item after that.
        if (out.size() > n) {
            Bytes copied = {1, 0, 0, 0};
            copied.insert(copied.end(), source.begin(), source.end());
            return copied;
        }
        if (z == n) break;
        int steps = n - z >= 288 ? 16 : 1;
        for (int i = 0; i < steps; i++) item();
    }
    if (items == 0) {
        out.resize(control); // no item after the last control word
    } else {
        word |= 0xFFFFu << items; // vacant places read as copies
        out[control] = uint8_t(word);
        out[control + 1] = uint8_t(word >> 8);
    }
    return out;
}

// Decodes with the codec into a heap buffer of exactly 'capacity' bytes, so
// the sanitizer tree catches any write past it.
int Decode(const Bytes& block, uint32_t capacity, Bytes* out) {
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(capacity ? capacity : 1));
    // The block too lives in an exact-size heap buffer: reading past it shows.
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(block.empty() ? 1 : block.size()));
    if (!block.empty()) std::memcpy(copy, block.data(), block.size());
    uint32_t length = 12345;
    int whole = Lzrw3Decompress(Work, copy, static_cast<uint32_t>(block.size()), buffer, capacity, &length);
    EXPECT_LE(length, capacity);
    out->assign(buffer, buffer + length);
    std::free(copy);
    std::free(buffer);
    return whole;
}

Bytes RandomBytes(size_t n, uint32_t seed, int alphabet) {
    std::mt19937 rng(seed);
    Bytes b(n);
    for (auto& c : b) c = static_cast<uint8_t>('a' + rng() % alphabet);
    return b;
}

// Text-like data with repeats at all distances: words drawn from a small list.
Bytes Wordy(size_t n, uint32_t seed) {
    static const char* words[] = {"tamrix ", "party ", "2001 ", "demo ", "the ", "C64 ", "sid\r\n", "<c5>", "compo "};
    std::mt19937 rng(seed);
    Bytes b;
    while (b.size() < n) {
        const char* w = words[rng() % 9];
        b.insert(b.end(), w, w + std::strlen(w));
    }
    b.resize(n);
    return b;
}

void ExpectRoundTrip(const Bytes& source, const std::string& what) {
    SCOPED_TRACE(what + ", " + std::to_string(source.size()) + " bytes");
    Bytes block = Compress(source);
    ASSERT_LE(block.size(), source.size() + 4);
    if (block[0] != 1) {
        EXPECT_LE(block.size(), source.size()) << "a compressed block must not be longer than the source";
    }
    Bytes decoded;
    ASSERT_EQ(Decode(block, static_cast<uint32_t>(source.size()), &decoded), 1);
    EXPECT_TRUE(decoded == source);
    bool ok;
    EXPECT_TRUE(ReferenceDecode(block, &ok) == source) << "the block does not follow the format";
    EXPECT_TRUE(ok);
}

TEST(Lzrw3Format, CompressorWritesTheDocumentedBlocks) {
    struct Case {
        const char* what;
        Bytes source;
        Bytes blockStart; // the block, or its first bytes
        bool whole;
    };
    Bytes as40(40, 'a');
    Bytes startString = FromString("123456789012345678 and then some more text after the start string");
    Bytes short17 = FromString("abcabcabcabcabcab");
    Bytes short17Block = {1, 0, 0, 0};
    short17Block.insert(short17Block.end(), short17.begin(), short17.end());
    const Case cases[] = {
        {"empty source", {}, {0x01, 0x00, 0x00, 0x00}, true},
        {"40 x 'a'", as40, {0x00, 0x00, 0x00, 0x00, 0xD8, 0xFF, 0x61, 0x61, 0x61, 0x2F, 0x0E, 0x2F, 0x0E, 0x61}, true},
        {"starts with the start string", startString, {0x00, 0x00, 0x00, 0x00, 0x01, 0x00, 0x4F, 0xF0}, false},
        {"17 bytes, too short for any copy", short17, short17Block, true},
        {"one byte", {0x42}, {0x01, 0x00, 0x00, 0x00, 0x42}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes block = Compress(c.source);
        if (c.whole) {
            EXPECT_TRUE(block == c.blockStart);
        } else {
            ASSERT_GE(block.size(), c.blockStart.size());
            EXPECT_TRUE(Bytes(block.begin(), block.begin() + c.blockStart.size()) == c.blockStart);
        }
    }
}

TEST(Lzrw3Format, DecompressorReadsHandMadeBlocks) {
    struct Case {
        const char* what;
        Bytes block;
        std::string expected;
    };
    const Case cases[] = {
        {"copied block", {1, 0, 0, 0, 'x', 'y', 'z'}, "xyz"},
        {"copied block with reserved bytes set", {1, 9, 9, 9, 'q'}, "q"},
        {"compressed block of 4 bytes", {0, 0, 0, 0}, ""},
        {"flag 2 reads as compressed", {2, 0, 0, 0, 0xFE, 0xFF, 'k'}, "k"},
        {"copy of 18 bytes from the start string", {0, 0, 0, 0, 0xFF, 0xFF, 0x4F, 0xF0}, "123456789012345678"},
        {"copy of 3 bytes from the start string", {0, 0, 0, 0, 0xFF, 0xFF, 0x00, 0x00}, "123"},
        {"40 x 'a'",
         {0x00, 0x00, 0x00, 0x00, 0xD8, 0xFF, 0x61, 0x61, 0x61, 0x2F, 0x0E, 0x2F, 0x0E, 0x61},
         std::string(40, 'a')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes out;
        EXPECT_EQ(Decode(c.block, 64, &out), 1);
        EXPECT_EQ(std::string(out.begin(), out.end()), c.expected);
    }
}

TEST(Lzrw3Format, OverlappingCopyRepeatsRecentOutput) {
    // A long run is coded as copies that start a few bytes behind their own
    // output: each must repeat the bytes it has just written.
    Bytes run(300, 'z');
    run[0] = 'y';
    ExpectRoundTrip(run, "long run");
    Bytes block = Compress(run);
    EXPECT_LT(block.size(), 60u);
}

TEST(Lzrw3RoundTrip, RandomDataOfManySizes) {
    const size_t sizes[] = {0,   1,   2,   3,   17,  18,  19,   20,   31,   32,   33,   287,   288,   289,
                            290, 304, 305, 575, 576, 577, 1000, 4095, 4096, 4097, 9999, 65536, 100003};
    for (size_t n : sizes) {
        ExpectRoundTrip(RandomBytes(n, uint32_t(n), 256), "random");
        ExpectRoundTrip(RandomBytes(n, uint32_t(n) + 1, 3), "three letters");
        ExpectRoundTrip(Wordy(n, uint32_t(n) + 2), "words");
        ExpectRoundTrip(Bytes(n, 0), "zeros");
    }
}

TEST(Lzrw3Format, CompressorMatchesAPlainCompressor) {
    // Sizes around a group's reach and the points where long inputs change
    // pace, in every kind of data.
    const size_t sizes[] = {0,    1,    17,   18,   19,   287,  288,  289,  305,  306,   577,
                            2047, 2048, 2049, 2335, 2336, 2337, 4096, 4400, 9999, 65536, 100003};
    for (size_t n : sizes) {
        const std::pair<const char*, Bytes> cases[] = {{"random", RandomBytes(n, uint32_t(n) + 5, 256)},
                                                       {"three letters", RandomBytes(n, uint32_t(n) + 6, 3)},
                                                       {"words", Wordy(n, uint32_t(n) + 7)},
                                                       {"zeros", Bytes(n, 0)}};
        for (const auto& c : cases)
            EXPECT_TRUE(Compress(c.second) == ReferenceCompress(c.second)) << c.first << ", " << n;
    }
    const char* source = std::getenv("TAMRIX_SOURCE_DIR");
    std::string root = source ? source : ".";
    for (std::string path : {root + "/lzrw3/lzrw3.cpp", std::string("/bin/ls")}) {
        std::ifstream in(path, std::ios::binary);
        if (!in) continue;
        Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        EXPECT_TRUE(Compress(data) == ReferenceCompress(data)) << path;
    }
}

TEST(Lzrw3RoundTrip, StartStringAndHashCollisions) {
    // The start string repeated and cut at odd places, and data mixing it with
    // runs, exercise copies from the start string after the table filled up.
    std::string s;
    for (int i = 0; i < 50; i++)
        s += std::string("123456789012345678").substr(0, size_t(i % 19)) + "aaa" + char('0' + i % 10);
    ExpectRoundTrip(FromString(s), "start string pieces");
}

TEST(Lzrw3RoundTrip, RealFiles) {
    const char* source = std::getenv("TAMRIX_SOURCE_DIR");
    std::string root = source ? source : ".";
    const char* files[] = {"lzrw3/lzrw3.cpp", "resfs/resfs.cpp", "tools/pack/pack.cpp", "/usr/include/stdio.h",
                           "/bin/ls"};
    int read = 0;
    for (const char* f : files) {
        std::string path = f[0] == '/' ? std::string(f) : root + "/" + f;
        std::ifstream in(path, std::ios::binary);
        if (!in) continue;
        Bytes data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        ExpectRoundTrip(data, path);
        read++;
    }
    EXPECT_GE(read, 3);
}

TEST(Lzrw3RoundTrip, TextCompresses) {
    Bytes text = Wordy(20000, 7);
    Bytes block = Compress(text);
    EXPECT_EQ(block[0], 0);
    EXPECT_LT(block.size(), text.size() / 2);
}

TEST(Lzrw3RoundTrip, UnalignedWorkMemory) {
    // The table starts at the first 4-byte boundary of whatever the caller gives.
    Bytes text = Wordy(5000, 3);
    Bytes block(text.size() + 32);
    uint32_t length = 0;
    Lzrw3Compress(Work + 1, text.data(), uint32_t(text.size()), block.data(), &length);
    block.resize(length);
    EXPECT_TRUE(block == Compress(text));
    Bytes out(text.size());
    ASSERT_EQ(Lzrw3Decompress(Work + 3, block.data(), length, out.data(), uint32_t(out.size()), &length), 1);
    EXPECT_TRUE(out == text);
}

TEST(Lzrw3Damage, CutBlocksNeverOverrunAndReportDamage) {
    for (const Bytes& source : {Wordy(700, 1), RandomBytes(900, 2, 4), Bytes(400, 'q')}) {
        Bytes block = Compress(source);
        ASSERT_EQ(block[0], 0);
        for (size_t cut = 0; cut < block.size(); cut++) {
            Bytes part(block.begin(), block.begin() + cut);
            Bytes out;
            int whole = Decode(part, uint32_t(source.size()) + 128, &out);
            // Whatever a cut block gives, it is never the whole source ...
            EXPECT_FALSE(whole && out == source) << "cut at " << cut;
            // ... and what came out before the cut is right.
            EXPECT_TRUE(std::equal(out.begin(), out.end(), source.begin())) << "cut at " << cut;
            uint8_t* unpacked = UnpackBlock(part.data(), uint32_t(part.size()), uint32_t(source.size()));
            EXPECT_EQ(unpacked, nullptr) << "cut at " << cut;
            std::free(unpacked);
        }
    }
}

Bytes SixteenLiteralsThenWord() {
    Bytes b = {0, 0, 0, 0, 0, 0};
    b.insert(b.end(), 16, 'a');
    b.push_back(0xFF);
    b.push_back(0xFF);
    return b;
}

TEST(Lzrw3Damage, HandMadeDamage) {
    struct Case {
        const char* what;
        Bytes block;
        uint32_t capacity;
        size_t written;
    };
    const Case cases[] = {
        {"shorter than the header", {0, 0, 0}, 16, 0},
        {"empty", {}, 16, 0},
        {"control word cut", {0, 0, 0, 0, 0xFF}, 16, 0},
        {"copy item cut", {0, 0, 0, 0, 0xFF, 0xFF, 0x4F}, 16, 0},
        {"copy cut after a literal", {0, 0, 0, 0, 0xFE, 0xFF, 'a', 0x00}, 16, 1},
        {"ends after a control word", SixteenLiteralsThenWord(), 32, 16},
        {"copy past the capacity", {0, 0, 0, 0, 0xFF, 0xFF, 0x4F, 0xF0}, 17, 0},
        {"literal past the capacity", {0, 0, 0, 0, 0x00, 0x00, 'a', 'b', 'c'}, 2, 2},
        {"copied block past the capacity", {1, 0, 0, 0, 'a', 'b', 'c'}, 2, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes out;
        EXPECT_EQ(Decode(c.block, c.capacity, &out), 0);
        EXPECT_EQ(out.size(), c.written);
    }
}

TEST(Lzrw3Damage, GarbageNeverWritesPastCapacity) {
    // Many copies of 18 bytes in a long block: the fast group path must notice
    // the small destination too, not only the block's end.
    std::mt19937 rng(5);
    for (int round = 0; round < 300; round++) {
        Bytes block(4 + rng() % 400);
        for (auto& b : block) b = uint8_t(rng());
        block[0] = uint8_t(round % 3 == 0 ? 0 : rng());
        Bytes out;
        uint32_t capacity = rng() % 600;
        Decode(block, capacity, &out);
        bool ok;
        Bytes reference = ReferenceDecode(block, &ok);
        // Up to where the codec stopped, it agrees with the plain decoder.
        size_t n = std::min(out.size(), reference.size());
        EXPECT_TRUE(std::equal(out.begin(), out.begin() + long(n), reference.begin())) << "round " << round;
    }
}

TEST(Lzrw3Unpack, ExpectedLengthMustMatchExactly) {
    Bytes text = Wordy(3000, 9);
    Bytes block = Compress(text);
    uint32_t n = uint32_t(text.size());
    uint8_t* exact = UnpackBlock(block.data(), uint32_t(block.size()), n);
    ASSERT_NE(exact, nullptr);
    EXPECT_EQ(std::memcmp(exact, text.data(), n), 0);
    exact[n + 127] = 0; // the 128 spare bytes belong to the caller
    std::free(exact);
    EXPECT_EQ(UnpackBlock(block.data(), uint32_t(block.size()), n - 1), nullptr);
    EXPECT_EQ(UnpackBlock(block.data(), uint32_t(block.size()), n + 1), nullptr);
    // Copied blocks too.
    Bytes copied = {1, 0, 0, 0, 'a', 'b'};
    uint8_t* two = UnpackBlock(copied.data(), uint32_t(copied.size()), 2);
    ASSERT_NE(two, nullptr);
    std::free(two);
    EXPECT_EQ(UnpackBlock(copied.data(), uint32_t(copied.size()), 3), nullptr);
    // Empty source: an empty copied block.
    uint8_t* none = UnpackBlock(Compress({}).data(), 4, 0);
    ASSERT_NE(none, nullptr);
    std::free(none);
}

TEST(Lzrw3Unpack, ImpossibleLengthRefusedBeforeAllocating) {
    // 2 GB cannot come out of 10 bytes; this must not try to allocate it.
    Bytes block = {0, 0, 0, 0, 0xFF, 0xFF, 0x4F, 0xF0, 0x4F, 0xF0};
    EXPECT_EQ(UnpackBlock(block.data(), uint32_t(block.size()), 0x7FFFFFFFu), nullptr);
    EXPECT_EQ(UnpackBlock(block.data(), uint32_t(block.size()), 0xFFFFFFFFu), nullptr);
    EXPECT_EQ(UnpackBlock(block.data(), 3, 0), nullptr);
}

TEST(Lzrw3Dispatch, Actions) {
    uintptr_t result = 77;
    EXPECT_EQ(Lzrw3Dispatch(0, Work, nullptr, 0, nullptr, 0, &result), 1);
    const CodecIdentity* id = reinterpret_cast<const CodecIdentity*>(result);
    ASSERT_EQ(id, &Lzrw3Identity);
    EXPECT_EQ(id->Id, 0x032DDEA8u);
    EXPECT_EQ(id->Memory, 16400u);
    EXPECT_STREQ(id->Name, "LZRW3");
    EXPECT_STREQ(id->Version, "1.0");
    EXPECT_STREQ(id->Date, "31-Dec-1990");

    Bytes as40(40, 'a');
    Bytes block(72);
    EXPECT_EQ(Lzrw3Dispatch(1, Work, as40.data(), 40, block.data(), 72, &result), 1);
    EXPECT_EQ(result, 14u);
    Bytes out(40);
    EXPECT_EQ(Lzrw3Dispatch(2, Work, block.data(), 14, out.data(), 40, &result), 1);
    EXPECT_EQ(result, 40u);
    EXPECT_TRUE(out == as40);

    // Too small a destination for the compressor's worst case: nothing done.
    result = 77;
    EXPECT_EQ(Lzrw3Dispatch(1, Work, as40.data(), 40, block.data(), 71, &result), 0);
    EXPECT_EQ(result, 77u);
    for (uint32_t action : {3u, 4u, 0xFFFFFFFFu}) {
        EXPECT_EQ(Lzrw3Dispatch(action, Work, as40.data(), 40, block.data(), 72, &result), 0);
        EXPECT_EQ(result, 77u);
    }
}

} // namespace
