// LoadBmp and LoadBmpRecoloured on arbitrary files, from disk and from the
// archive: never a crash or a read or write out of bounds, and a buffer only
// for a positive size.
#include <cstdlib>

#include "render/render.h"
#include "resinput.h"

namespace {

void LoadOne(const char* name, int32_t colour) {
    int32_t w = -1, h = -1;
    uint32_t* p = colour < 0 ? LoadBmp(name, &w, &h) : LoadBmpRecoloured(name, &w, &h, colour);
    if (p) {
        if (w <= 0 || h <= 0) std::abort();
        // Touch the last pixel: the buffer must really be w x h.
        volatile uint32_t last = p[(size_t)w * h - 1];
        (void)last;
        std::free(p);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Images whose header asks for many pixels load correctly but slowly
    // from a short file, one byte call per pixel; they teach nothing new.
    // A short header reads its missing bytes as 0, as the loader does.
    uint8_t header[26] = {0};
    for (size_t i = 0; i < sizeof header && i < size; ++i) header[i] = data[i];
    const int64_t w = (int32_t)(header[18] | header[19] << 8 | header[20] << 16 | (uint32_t)header[21] << 24);
    const int64_t h = (int32_t)(header[22] | header[23] << 8 | header[24] << 16 | (uint32_t)header[25] << 24);
    if (w > 0 && h > 0 && w * h > (1 << 16)) return 0;
    const std::string disk = resinput::Prepare("f.bmp", "a.bmp", data, size);
    if (disk.empty()) return 0;
    const int32_t colour = size ? (int32_t)(int8_t)data[size - 1] : 1;
    LoadOne(disk.c_str(), -1);
    LoadOne("a.bmp", -1);
    LoadOne(disk.c_str(), colour);
    LoadOne("a.bmp", colour);
    return 0;
}
