// Compress then decompress arbitrary data: the block must come back to the
// same bytes, never be longer than the source + 4, and a compressed block
// never longer than the source.
#include <cstdlib>
#include <cstring>

#include "lzrw3/lzrw3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > (1u << 20)) return 0;
    uint32_t n = static_cast<uint32_t>(size);
    static uint8_t work[Lzrw3WorkMemory + 3];
    // Exact-size buffers: the compressor may use source + 32 bytes, the
    // decoder exactly the source length.
    uint8_t* source = static_cast<uint8_t*>(std::malloc(n ? n : 1));
    std::memcpy(source, data, n);
    uint8_t* block = static_cast<uint8_t*>(std::malloc(n + 32));
    uint32_t packed = 0;
    // An odd working-memory address: the table aligns itself.
    Lzrw3Compress(work + (n & 3), source, n, block, &packed);
    if (packed > n + 4) __builtin_trap();
    if (block[0] != 1 && packed > n) __builtin_trap();
    uint8_t* out = static_cast<uint8_t*>(std::malloc(n ? n : 1));
    uint32_t decoded = 0;
    if (!Lzrw3Decompress(work, block, packed, out, n, &decoded)) __builtin_trap();
    if (decoded != n || std::memcmp(out, source, n) != 0) __builtin_trap();
    uint8_t* unpacked = UnpackBlock(block, packed, n);
    if (!unpacked || std::memcmp(unpacked, source, n) != 0) __builtin_trap();
    std::free(unpacked);
    std::free(out);
    std::free(block);
    std::free(source);
    return 0;
}
