// LZRW3: the block codec of compressed archive entries.
//
// A block is a 4-byte header (flag byte, 1 = copied as is; 3 reserved bytes)
// followed either by the source bytes or by groups of a 16-bit control word
// (low byte first) and up to 16 items: a literal byte, or a two-byte copy
// naming one of 4096 hash-table slots and a length of 3 to 18. Both sides
// rebuild the same table from the data already coded, so the table rules in
// lzrw3.cpp must match step for step between compressor and decompressor.
//
// Depends on nothing else of the program.
#pragma once

#include <cstdint>

// Bytes of working memory a caller hands to Lzrw3Compress/Lzrw3Decompress.
// The 4096-slot table (4 bytes a slot) starts at the first 4-byte boundary.
constexpr uint32_t Lzrw3WorkMemory = 16400;

// Bytes of a block's header (the flag byte and three reserved bytes).
constexpr uint32_t Lzrw3HeaderSize = 4;

// 1 when a block of blockLength bytes can decode to unpackedLength bytes at
// all: a copy item of two bytes gives at most 18, so no block decodes to more
// than 9 bytes per byte after its header (a copied block gives exactly that
// body). Lets a reader refuse an impossible size before allocating for it.
constexpr int Lzrw3CanHold(int64_t blockLength, int64_t unpackedLength) {
    return blockLength >= Lzrw3HeaderSize && unpackedLength <= (blockLength - Lzrw3HeaderSize) * 9;
}

// Action codes of Lzrw3Dispatch.
constexpr uint32_t Lzrw3ActionIdentity = 0;
constexpr uint32_t Lzrw3ActionCompress = 1;
constexpr uint32_t Lzrw3ActionDecompress = 2;

struct CodecIdentity {
    uint32_t Id;     // 0x032DDEA8
    uint32_t Memory; // working memory a caller must provide
    const char* Name;
    const char* Version;
    const char* Date;
    const char* Rights;
    const char* Author;
    const char* Affiliation;
    const char* Vendor;
};

extern const CodecIdentity Lzrw3Identity;

// Writes one block of at most sourceLength + 4 bytes and stores its length.
// The destination must have room for sourceLength + 32 bytes: the overrun
// test runs once per group of up to 16 items. Never fails.
void Lzrw3Compress(void* workMemory, const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                   uint32_t* resultLength);

// Decodes one block of blockLength bytes into destination, writing nothing
// past destinationCapacity bytes and reading nothing past the block. Stores
// the number of bytes decoded. Yields 1 when the whole block decoded, 0 when
// it is damaged (shorter than its header, an item or control word cut by the
// end, or output that would pass the capacity); then the stored length counts
// only what was decoded before the damage. While room allows, copies are done
// a word at a time, so bytes past the decoded length (never past the
// capacity) may be overwritten.
int Lzrw3Decompress(void* workMemory, const uint8_t* block, uint32_t blockLength, uint8_t* destination,
                    uint32_t destinationCapacity, uint32_t* resultLength);

// Selects the codec by action code. Action 0 stores the address of
// Lzrw3Identity in *result; action 1 compresses (yields 0 without writing when
// destinationCapacity is below sourceLength + 32); action 2 decompresses,
// storing the decoded length in *result. Any other action does nothing and
// yields 0. Yields 1 when the action was done (for action 2: the block decoded
// whole), else 0.
int Lzrw3Dispatch(uint32_t action, void* workMemory, const uint8_t* source, uint32_t sourceLength, uint8_t* destination,
                  uint32_t destinationCapacity, uintptr_t* result);

// Decodes a whole block into a new buffer of expectedLength + 128 bytes owned
// by the caller (release with free). Null when the block is damaged, decodes
// to any other length, cannot possibly decode to expectedLength (refused
// before allocating), or memory runs out. Uses one working area shared by all
// calls, so it serves one call at a time.
uint8_t* UnpackBlock(const uint8_t* block, uint32_t blockLength, uint32_t expectedLength);
