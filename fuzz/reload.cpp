// The live reload's path over any bytes: the text bounded as the reload
// bounds it, its page book, the places tamrix-lint would report, its hash.
// Nothing may read or write out of bounds, and the same bytes always give
// the same pages and the same count.
#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <vector>

#include "app/livepages.h"
#include "pagelint/lint.h"
#include "pagetext/pagetext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<unsigned char> bytes(data, data + size);
    PageText text = {bytes.data(), size < PageTextLimit ? size : PageTextLimit, size > PageTextLimit};
    static PageBook first, second;
    ParsePageText(&text, first.CharGrid, first.AttrGrid);
    int32_t findings = LintPageText(text.Bytes, text.Size, nullptr, nullptr, nullptr, nullptr);
    if (findings < 0) abort();
    // Over whatever an earlier text left in the grids: the same pages.
    memset(second.CharGrid, 0x5A, sizeof second.CharGrid);
    ParsePageText(&text, second.CharGrid, second.AttrGrid);
    if (memcmp(first.CharGrid, second.CharGrid, sizeof first.CharGrid) != 0) abort();
    if (memcmp(first.AttrGrid, second.AttrGrid, sizeof first.AttrGrid) != 0) abort();
    if (LintPageText(text.Bytes, text.Size, nullptr, nullptr, nullptr, nullptr) != findings) abort();
    if (PageTextHash(&text) != PageTextHash(&text)) abort();
    return 0;
}
