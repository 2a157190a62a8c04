// LoadPageBook on arbitrary text, from disk and from the archive, into grids
// of exactly their size: nothing written or read past them or the line.
#include <cstdlib>

#include "pagetext/pagetext.h"
#include "resinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string disk = resinput::Prepare("f.txt", "a.txt", data, size);
    if (disk.empty()) return 0;
    unsigned char* chars = (unsigned char*)std::malloc(PageGridCells);
    int32_t* attrs = (int32_t*)std::malloc(sizeof(int32_t) * PageGridCells);
    if (chars && attrs) {
        LoadPageBook(disk.c_str(), chars, attrs);
        LoadPageBook("a.txt", chars, attrs);
        // One line straight into any grid row, the rows past the grid
        // included, with the trace the lint reads.
        if (size > 0) {
            int32_t effect = (int8_t)data[0];
            PageLineTrace trace;
            const int32_t length = size - 1 > (size_t)LineBufferSize ? LineBufferSize : (int32_t)size - 1;
            PlacePageLine(data + 1, length, data[0] % 180, &effect, chars, attrs, &trace);
        }
    }
    std::free(chars);
    std::free(attrs);
    return 0;
}
