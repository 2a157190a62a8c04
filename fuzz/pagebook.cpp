// LoadPageBook on arbitrary text, from disk and from the archive, into grids
// of exactly their size: nothing written or read past them or the line.
#include <cstdlib>
#include <cstring>

#include "pagetext/pagetext.h"
#include "resinput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string disk = resinput::Prepare("f.txt", "a.txt", data, size);
    if (disk.empty()) return 0;
    unsigned char* chars = (unsigned char*)std::malloc(PageGridCells);
    int32_t* attrs = (int32_t*)std::malloc(sizeof(int32_t) * PageGridCells);
    if (chars && attrs) {
        LoadPageBook(disk.c_str(), chars, attrs);
        // The live fields: each lies in its own row, inside the grid, and
        // its cells for any time of day fit the width it takes.
        PageFields* fields = (PageFields*)std::malloc(sizeof(PageFields));
        if (fields) {
            LoadPageBookFields("a.txt", chars, attrs, fields);
            for (int32_t i = 0; i < fields->Count; i++) {
                const LiveField& f = fields->Fields[i];
                if (f.Cell < 0 || f.Width < 1 || f.Width > LiveFieldSize(f.Kind) ||
                    f.Cell % PageColumns + f.Width > PageColumns || f.Cell + f.Width > PageGridCells)
                    std::abort();
                unsigned char cells[LiveFieldWidest];
                LiveFieldCells(f.Kind, f.Target, size ? (int32_t)(data[size - 1] * 337u % SecondsPerDay) : 0, cells);
                std::memcpy(chars + f.Cell, cells, (size_t)f.Width);
            }
            std::free(fields);
        }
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
