// UnpackBlock and Lzrw3Decompress on arbitrary blocks: the first four bytes
// give the expected length (and the capacity of a second, exact decode), the
// rest is the block.
#include <cstdlib>
#include <cstring>

#include "lzrw3/lzrw3.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    uint32_t expected;
    std::memcpy(&expected, data, 4);
    const uint8_t* block = data + 4;
    uint32_t length = static_cast<uint32_t>(size - 4);

    // An exact-size copy, so that any read past the block is caught.
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(length ? length : 1));
    std::memcpy(copy, block, length);

    uint8_t* unpacked = UnpackBlock(copy, length, expected);
    // UnpackBlock refuses lengths no block of this size could give; the
    // direct decode gets a capacity kept small for such lengths.
    uint32_t capacity = expected > (1u << 20) ? (1u << 12) : expected;
    uint8_t* out = static_cast<uint8_t*>(std::malloc(capacity ? capacity : 1));
    static uint8_t work[Lzrw3WorkMemory];
    uint32_t decoded = 0;
    int whole = Lzrw3Decompress(work, copy, length, out, capacity, &decoded);
    if (decoded > capacity) __builtin_trap();
    // Both ways of decoding agree: UnpackBlock succeeds exactly when the block
    // decodes whole to the expected length, with the same bytes.
    if (unpacked) {
        if (!whole || decoded != expected || std::memcmp(unpacked, out, expected) != 0) __builtin_trap();
    } else if (whole && decoded == expected && capacity == expected) {
        __builtin_trap();
    }
    std::free(unpacked);
    std::free(out);
    std::free(copy);
    return 0;
}
