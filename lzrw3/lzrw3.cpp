#include "lzrw3/lzrw3.h"

#include <cstdlib>
#include <cstring>

const CodecIdentity Lzrw3Identity = {
    0x032DDEA8u,        Lzrw3WorkMemory,     "LZRW3",  "1.0",    "31-Dec-1990",
    "Free for any use", "Tamrix developers", "Tamrix", "Tamrix",
};

namespace {

constexpr uint32_t HashSlots = 4096;
// One slot past the table, still inside the working memory, that the
// compressor writes instead of testing whether a literal is pending.
constexpr uint32_t SpareSlot = HashSlots;
static_assert((HashSlots + 1) * 4 + 3 <= Lzrw3WorkMemory, "the spare slot fits the working memory");
constexpr uint32_t MinCopy = 3;
constexpr uint32_t MaxCopy = 18;
// Source bytes left that guarantee 16 items can be coded without end tests
// (16 copies of at most 18 bytes).
constexpr uint32_t GroupSource = 16 * MaxCopy;
// Block bytes left that guarantee a whole group of items can be read without
// end tests (16 copies of 2 bytes).
constexpr uint32_t GroupBlock = 16 * 2;
// Block bytes left for the fast group path, which reads literal runs 16
// bytes at a time from anywhere in the group.
constexpr uint32_t GroupBlockFast = GroupBlock + 16;
// Positions a group may look up, from its first: the sixteenth item starts
// at most 15 full-length copies later.
constexpr uint32_t GroupReach = 15 * MaxCopy + 1;
// Destination room a group needs when its items are written word-wide: a
// copy writes 24 bytes whatever its length, a run of literals 16.
constexpr uint32_t GroupOutput = GroupSource + 16;

// Every slot refers to this before a block is coded, so the first bytes of a
// block can already be copies.
// Padded to 24 bytes for the decoder's word-wide copies; only 18 count.
const uint8_t StartString[24] = {'1', '2', '3', '4', '5', '6', '7', '8', '9', '0', '1', '2',
                                 '3', '4', '5', '6', '7', '8', 0,   0,   0,   0,   0,   0};

// A slot holds position + 1 of the data it refers to; 0 means the start
// string. Offsets rather than addresses keep slots at 4 bytes.
constexpr uint32_t SlotStart = 0;

uint32_t* TableOf(void* workMemory) {
    uintptr_t p = reinterpret_cast<uintptr_t>(workMemory);
    p = (p + 3) & ~static_cast<uintptr_t>(3);
    return reinterpret_cast<uint32_t*>(p);
}

inline uint32_t HashIndex(const uint8_t* p) {
    uint32_t key = (static_cast<uint32_t>(p[0]) << 8) ^ (static_cast<uint32_t>(p[1]) << 4) ^ p[2];
    return ((40543u * key) >> 4) & 0xFFFu;
}

inline void ClearTable(uint32_t* table) {
    for (uint32_t i = 0; i < HashSlots; i++) table[i] = SlotStart;
}

inline uint64_t Load64(const uint8_t* p) {
    uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
}

// Number of equal leading bytes of a and b, at most 18; both must have 18
// readable bytes.
inline uint32_t MatchLength(const uint8_t* a, const uint8_t* b) {
    uint64_t x = Load64(a) ^ Load64(b);
    if (x) return static_cast<uint32_t>(__builtin_ctzll(x)) >> 3;
    x = Load64(a + 8) ^ Load64(b + 8);
    if (x) return 8 + (static_cast<uint32_t>(__builtin_ctzll(x)) >> 3);
    if (a[16] != b[16]) return 16;
    if (a[17] != b[17]) return 17;
    return 18;
}

inline void Copy8(uint8_t* to, const uint8_t* from) {
    uint64_t v;
    std::memcpy(&v, from, 8);
    std::memcpy(to, &v, 8);
}

// A copy item done 8 bytes at a time. It may write up to 24 bytes whatever
// the length; the decoder only takes this path while the destination has
// room for a whole group written this way. Chunks run in increasing order,
// so with the source at least 8 bytes behind, every byte read is already
// final: the same result as copying byte by byte. Closer sources (runs of
// one to seven bytes) repeat byte by byte.
inline void CopyWide(uint8_t* out, const uint8_t* from, uint32_t length, bool fromStart) {
    if (fromStart || out - from >= 8) {
        // Always three words: cheaper than telling the lengths apart.
        Copy8(out, from);
        Copy8(out + 8, from + 8);
        Copy8(out + 16, from + 16);
    } else {
        for (uint32_t k = 0; k < length; k++) out[k] = from[k];
    }
}

// Little-endian 64-bit compare only holds on little-endian hosts.
static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "MatchLength assumes a little-endian host");

void WriteCopiedBlock(const uint8_t* source, uint32_t sourceLength, uint8_t* destination, uint32_t* resultLength) {
    destination[0] = 1;
    destination[1] = destination[2] = destination[3] = 0;
    if (sourceLength) std::memcpy(destination + 4, source, sourceLength);
    *resultLength = sourceLength + 4;
}

// Positions whose hash indices are worked out ahead of the coding loop, in
// one pass the compiler turns into vector code; the loop then reads an index
// instead of computing it, which shortens the chain from a position to the
// literal-or-copy decision.
constexpr uint32_t HashWindow = 2048;

// Length of a match whose first 8 bytes are equal; both must have 18
// readable bytes.
inline uint32_t LongMatch(const uint8_t* a, const uint8_t* b) {
    uint64_t x = Load64(a + 8) ^ Load64(b + 8);
    if (x) return 8 + (static_cast<uint32_t>(__builtin_ctzll(x)) >> 3);
    if (a[16] != b[16]) return 16;
    if (a[17] != b[17]) return 17;
    return 18;
}

// Hash indices of the positions first .. first + count - 1; each needs its
// three bytes inside the source.
inline void HashRun(const uint8_t* source, uint32_t first, uint32_t count, uint16_t* indices) {
    const uint8_t* p = source + first;
    for (uint32_t i = 0; i < count; i++) {
        uint16_t key = static_cast<uint16_t>((p[i] << 8) ^ (p[i + 1] << 4) ^ p[i + 2]);
        indices[i] = static_cast<uint16_t>(static_cast<uint16_t>(key * 40543u) >> 4);
    }
}

// The compressor's table rules, one helper per item kind, shared by the group
// loop and the tail loop: both must set slots exactly when the decoder does.
//
// A literal at z: the older pending literal (at z - 2) now has two bytes
// after it and gets its slot; the literal at z becomes the newer pending one.
inline void LiteralCoded(uint32_t* table, uint32_t* olderIndex, uint32_t* newerIndex, uint32_t index, uint32_t z) {
    table[*olderIndex] = z - 2 + 1;
    *olderIndex = *newerIndex;
    *newerIndex = index;
}

// A copy at z: both pending literals get their slots, none is left pending,
// and the copy's slot refers to z.
inline void CopyCoded(uint32_t* table, uint32_t* olderIndex, uint32_t* newerIndex, uint32_t index, uint32_t z) {
    table[*olderIndex] = z - 2 + 1;
    table[*newerIndex] = z - 1 + 1;
    *olderIndex = *newerIndex = SpareSlot;
    table[index] = z + 1;
}

// A copy item: the slot's high four bits and the length less 3, then the
// slot's low eight bits.
inline uint8_t* PutCopy(uint8_t* out, uint32_t index, uint32_t length) {
    out[0] = static_cast<uint8_t>(((index >> 4) & 0xF0u) | (length - MinCopy));
    out[1] = static_cast<uint8_t>(index & 0xFFu);
    return out + 2;
}

} // namespace

void Lzrw3Compress(void* workMemory, const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                   uint32_t* resultLength) {
    uint32_t* table = TableOf(workMemory);
    destination[0] = 0;
    destination[1] = destination[2] = destination[3] = 0;
    uint8_t* control = destination + 4; // where the current group's word goes
    uint8_t* out = destination + 6;
    ClearTable(table);

    uint32_t bits = 0xFFFF0000u; // upper half counts the group's items
    // Slots of the pending literals, older (at z - 2) and newer (at z - 1): a
    // literal's slot is only set once two more bytes have followed it, exactly
    // when the decompressor can set it. A place without a pending literal
    // names the spare slot past the table, so setting it changes nothing.
    uint32_t olderIndex = SpareSlot, newerIndex = SpareSlot;
    uint32_t z = 0;
    uint16_t indices[HashWindow];
    uint32_t hashedFrom = 0, hashedTo = 0; // positions whose indices are ready

    // Whole groups while every item of the group has a full-length match's
    // worth of source ahead: no end tests inside, the control word built as
    // the items go and each item's place known when the loop is unrolled.
    while (sourceLength - z >= GroupSource) {
        if (static_cast<uint64_t>(out - destination) > sourceLength) {
            WriteCopiedBlock(source, sourceLength, destination, resultLength);
            return;
        }
        if (z + GroupReach > hashedTo) {
            hashedFrom = z;
            uint32_t room = sourceLength - z - 2; // positions with three bytes
            uint32_t count = room < HashWindow ? room : HashWindow;
            HashRun(source, z, count, indices);
            hashedTo = z + count;
        }
        const uint16_t* ready = indices + (z - hashedFrom); // z's index
        uint32_t word = 0;
#pragma GCC unroll 16
        for (uint32_t k = 0; k < 16; k++) {
            const uint8_t* here = source + z;
            uint32_t index = *ready;
            uint32_t slot = table[index];
            const uint8_t* from = slot == SlotStart ? StartString : source + (slot - 1);
            uint64_t differ = Load64(from) ^ Load64(here);
            if (__builtin_expect((differ & 0xFFFFFFu) != 0, 1)) {
                *out++ = *here;
                LiteralCoded(table, &olderIndex, &newerIndex, index, z);
                z++;
                ready++;
            } else {
                uint32_t length = differ ? static_cast<uint32_t>(__builtin_ctzll(differ)) >> 3 : LongMatch(from, here);
                out = PutCopy(out, index, length);
                CopyCoded(table, &olderIndex, &newerIndex, index, z);
                z += length;
                ready += length;
                word |= 1u << k;
            }
        }
        control[0] = static_cast<uint8_t>(word);
        control[1] = static_cast<uint8_t>(word >> 8);
        control = out;
        out += 2;
    }

    for (;;) {
        if (static_cast<uint64_t>(out - destination) > sourceLength) {
            WriteCopiedBlock(source, sourceLength, destination, resultLength);
            return;
        }
        uint32_t left = sourceLength - z;
        if (left == 0) break;
        if (left < MaxCopy) {
            // Too close to the end for a full-length match: plain literals that
            // leave the table and the pending literals alone.
            *out++ = source[z++];
            bits &= ~0x10000u;
        } else {
            const uint8_t* here = source + z;
            uint32_t index = HashIndex(here);
            uint32_t slot = table[index];
            const uint8_t* from = slot == SlotStart ? StartString : source + (slot - 1);
            uint32_t length = MatchLength(from, here);
            if (length < MinCopy) {
                *out++ = *here;
                LiteralCoded(table, &olderIndex, &newerIndex, index, z);
                z++;
                bits &= ~0x10000u;
            } else {
                out = PutCopy(out, index, length);
                CopyCoded(table, &olderIndex, &newerIndex, index, z);
                z += length;
            }
        }
        bits >>= 1;
        if ((bits >> 16) == 0) {
            control[0] = static_cast<uint8_t>(bits);
            control[1] = static_cast<uint8_t>(bits >> 8);
            control = out;
            out += 2;
            bits = 0xFFFF0000u;
        }
    }

    // Vacant places of the last group read as copies; the decoder never gets
    // to them because the block ends first.
    while (bits >> 16) bits >>= 1;
    control[0] = static_cast<uint8_t>(bits);
    control[1] = static_cast<uint8_t>(bits >> 8);
    if (out == control + 2) out = control; // no item after the last word
    *resultLength = static_cast<uint32_t>(out - destination);
}

namespace {

// Sets the slot of the hash of the three bytes at out0 + position.
inline void SetSlot(uint32_t* table, const uint8_t* out0, uint32_t position) {
    table[HashIndex(out0 + position)] = position + 1;
}

// After a copy item written at d: the pending literals (at d - 2 and d - 1)
// get their slots, then the copy's own slot refers to d.
inline void SettleAfterCopy(uint32_t* table, const uint8_t* out0, uint32_t d, uint32_t pending, uint32_t index) {
    if (pending == 2) {
        SetSlot(table, out0, d - 2);
        SetSlot(table, out0, d - 1);
    } else if (pending == 1) {
        SetSlot(table, out0, d - 1);
    }
    table[index] = d + 1;
}

// Decodes the copy item at p into out, word-wide: only while a whole group
// fits in the block and the destination. Gives the item's table index.
inline uint32_t CopyItemWide(const uint8_t* p, uint8_t* out, const uint8_t* out0, const uint32_t* table,
                             uint32_t* length) {
    uint32_t a = p[0], b = p[1];
    uint32_t index = ((a >> 4) << 8) | b;
    *length = (a & 0x0Fu) + MinCopy;
    uint32_t slot = table[index];
    const uint8_t* from = slot == SlotStart ? StartString : out0 + (slot - 1);
    CopyWide(out, from, *length, slot == SlotStart);
    return index;
}

} // namespace

int Lzrw3Decompress(void* workMemory, const uint8_t* block, uint32_t blockLength, uint8_t* destination,
                    uint32_t destinationCapacity, uint32_t* resultLength) {
    *resultLength = 0;
    if (blockLength < 4) return 0;
    if (block[0] == 1) {
        uint32_t length = blockLength - 4;
        if (length > destinationCapacity) return 0;
        if (length) std::memcpy(destination, block + 4, length);
        *resultLength = length;
        return 1;
    }

    uint32_t* table = TableOf(workMemory);
    ClearTable(table);
    const uint8_t* p = block + 4;
    const uint8_t* const end = block + blockLength;
    uint8_t* const out0 = destination;
    uint8_t* out = destination;
    uint8_t* const outEnd = destination + destinationCapacity;
    uint32_t bits = 1;    // item bits still to use, above them a marker bit
    uint32_t pending = 0; // literals whose slots are not set yet (0 to 2)
    int whole = 1;

    while (p != end) {
        if (bits == 1) {
            if (end - p < 2) {
                whole = 0;
                break;
            }
            bits = 0x10000u | p[0] | (static_cast<uint32_t>(p[1]) << 8);
            p += 2;
        }
        // A whole group fits in what is left of the block and the destination:
        // decode it without end tests, literals in runs and copies word-wide.
        // Once either gets too short, every later item is checked; a group
        // started fast is always finished fast, so the control word stays in step.
        if (static_cast<uint32_t>(end - p) >= GroupBlockFast && static_cast<uint64_t>(outEnd - out) >= GroupOutput) {
            while (bits != 1) {
                if (bits & 1) {
                    // A copy after a copy, or the group's first item: as a rule no
                    // literal is pending here.
                    uint32_t length;
                    uint32_t index = CopyItemWide(p, out, out0, table, &length);
                    p += 2;
                    uint32_t d = static_cast<uint32_t>(out - out0);
                    if (__builtin_expect(pending != 0, 0)) {
                        SettleAfterCopy(table, out0, d, pending, index);
                        pending = 0;
                    } else {
                        table[index] = d + 1;
                    }
                    out += length;
                    bits >>= 1;
                } else {
                    // A run of literals: the marker bit bounds it by the group's end.
                    uint32_t run = static_cast<uint32_t>(__builtin_ctz(bits));
                    Copy8(out, p);
                    Copy8(out + 8, p + 8);
                    // Every literal but the two newest now has two bytes after it.
                    uint32_t d = static_cast<uint32_t>(out - out0);
                    uint32_t first = d - pending;
                    uint32_t last = d + run; // one past the run
                    for (uint32_t q = first; q + 2 < last; q++) SetSlot(table, out0, q);
                    pending = pending + run < 2 ? pending + run : 2;
                    out += run;
                    p += run;
                    bits >>= run;
                    if (bits == 1) break;
                    // A copy follows, with one or two literals pending before it.
                    uint32_t length;
                    uint32_t index = CopyItemWide(p, out, out0, table, &length);
                    p += 2;
                    d = static_cast<uint32_t>(out - out0);
                    // With one literal pending, the older place points at the newer
                    // one, so its hash can be taken either way; it goes to the spare
                    // slot then.
                    uint32_t older = pending == 2 ? d - 2 : d - 1;
                    uint32_t olderIndex = pending == 2 ? HashIndex(out0 + older) : SpareSlot;
                    table[olderIndex] = d - 2 + 1;
                    SetSlot(table, out0, d - 1);
                    table[index] = d + 1;
                    pending = 0;
                    out += length;
                    bits >>= 1;
                }
            }
            continue;
        }
        if (bits & 1) {
            if (end - p < 2) {
                whole = 0;
                break;
            }
            uint32_t a = p[0], b = p[1];
            p += 2;
            uint32_t index = ((a >> 4) << 8) | b;
            uint32_t length = (a & 0x0Fu) + MinCopy;
            if (static_cast<uint32_t>(outEnd - out) < length) {
                whole = 0;
                break;
            }
            uint32_t slot = table[index];
            const uint8_t* from = slot == SlotStart ? StartString : out0 + (slot - 1);
            if (slot == SlotStart || from + length <= out) {
                std::memcpy(out, from, length);
            } else {
                // Overlapping: each byte may be one just written, repeating it.
                for (uint32_t k = 0; k < length; k++) out[k] = from[k];
            }
            SettleAfterCopy(table, out0, static_cast<uint32_t>(out - out0), pending, index);
            pending = 0;
            out += length;
        } else {
            if (p == end || out == outEnd) {
                whole = 0;
                break;
            }
            *out++ = *p++;
            if (++pending == 3) {
                SetSlot(table, out0, static_cast<uint32_t>(out - out0) - 3);
                pending = 2;
            }
        }
        bits >>= 1;
    }

    *resultLength = static_cast<uint32_t>(out - out0);
    return whole;
}

int Lzrw3Dispatch(uint32_t action, void* workMemory, const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                  uint32_t destinationCapacity, uintptr_t* result) {
    uint32_t length = 0;
    switch (action) {
    case Lzrw3ActionIdentity:
        *result = reinterpret_cast<uintptr_t>(&Lzrw3Identity);
        return 1;
    case Lzrw3ActionCompress:
        if (static_cast<uint64_t>(destinationCapacity) < static_cast<uint64_t>(sourceLength) + 32) return 0;
        Lzrw3Compress(workMemory, source, sourceLength, destination, &length);
        *result = length;
        return 1;
    case Lzrw3ActionDecompress: {
        int whole = Lzrw3Decompress(workMemory, source, sourceLength, destination, destinationCapacity, &length);
        *result = length;
        return whole;
    }
    default:
        return 0;
    }
}

uint8_t* UnpackBlock(const uint8_t* block, uint32_t blockLength, uint32_t expectedLength) {
    if (!Lzrw3CanHold(blockLength, expectedLength)) return nullptr;
    alignas(8) static uint8_t work[Lzrw3WorkMemory];
    uint64_t capacity = static_cast<uint64_t>(expectedLength) + 128;
    if (capacity > UINT32_MAX) return nullptr;
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(static_cast<size_t>(capacity)));
    if (!buffer) return nullptr;
    uintptr_t decoded = 0;
    int whole = Lzrw3Dispatch(Lzrw3ActionDecompress, work, block, blockLength, buffer, static_cast<uint32_t>(capacity),
                              &decoded);
    if (!whole || decoded != expectedLength) {
        std::free(buffer);
        return nullptr;
    }
    return buffer;
}
