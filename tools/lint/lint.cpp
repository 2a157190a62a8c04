// tamrix-lint FILE: reads a page text exactly as the program does (the same
// reader rules and the same parser) and reports, like a compiler, every place
// that will show differently from what its author most likely meant.
//
//   tamrix-lint [--pages] FILE
//
// Exit status: 0 clean, 1 findings, 2 usage or I/O error.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "pagetext/pagetext.h"
#include "render/lint.h"
#include "render/render.h"
#include "resfs/resfs.h"

namespace {

const char* const Usage = "usage: tamrix-lint [--pages] FILE\n"
                          "Checks a Tamrix page text and prints FILE:LINE:COL: message for each\n"
                          "place that will show differently from what was likely meant.\n"
                          "  --pages  also print the eight pages as the screen shows their text\n"
                          "Exit status: 0 clean, 1 findings, 2 usage or I/O error.\n";

void Print(void* context, const LintFinding* f) {
    std::printf("%s:%ld:%ld: %s\n", (const char*)context, (long)f->Line, (long)f->Column, f->Message);
}

void PrintPages(const unsigned char* chars) {
    for (int32_t page = 0; page < PageCount; ++page) {
        std::printf("-- page %d --\n", page + 1);
        for (int32_t r = 0; r < PageRows; ++r) {
            std::string row;
            for (int32_t c = 0; c < PageColumns; ++c) {
                const unsigned char ch = chars[page * PageCells + r * PageColumns + c];
                if (ch == 0xE7)
                    row += "\xE2\x97\x86"; // the animated character
                else if (ch >= 0x20 && ch < 0x7F && FontGlyphCell(ch, nullptr, nullptr))
                    row += (char)ch;
                else
                    row += "\xE2\x96\x88"; // a white square
            }
            std::printf("%s\n", row.c_str());
        }
    }
}

bool ReadWholeFile(const char* path, std::string& data) {
    FILE* f = std::fopen(path, "rb");
    if (!f) return false;
    char chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) data.append(chunk, n);
    const bool ok = !std::ferror(f);
    std::fclose(f);
    return ok;
}

} // namespace

int main(int argc, char** argv) {
    bool pages = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--help") || !std::strcmp(argv[i], "-h")) {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (!std::strcmp(argv[i], "--pages")) {
            pages = true;
        } else if (argv[i][0] == '-' && argv[i][1] != 0) {
            std::fprintf(stderr, "tamrix-lint: unknown option %s\n%s", argv[i], Usage);
            return 2;
        } else if (path) {
            std::fputs(Usage, stderr);
            return 2;
        } else {
            path = argv[i];
        }
    }
    if (!path) {
        std::fputs(Usage, stderr);
        return 2;
    }

    std::string data;
    errno = 0;
    if (!ReadWholeFile(path, data)) {
        std::fprintf(stderr, "tamrix-lint: %s: %s\n", path, errno ? std::strerror(errno) : "read error");
        return 2;
    }
    if (data.size() > 0x7FFFFFF0u) {
        std::fprintf(stderr, "tamrix-lint: %s: too large for a page text\n", path);
        return 2;
    }

    PageBook* book = (PageBook*)std::malloc(sizeof(PageBook));
    const int32_t findings = book ? LintPageText((const unsigned char*)data.data(), data.size(), book->CharGrid,
                                                 book->AttrGrid, Print, (void*)path)
                                  : -1;
    if (findings < 0) {
        std::fprintf(stderr, "tamrix-lint: out of memory\n");
        return 2;
    }
    if (pages) PrintPages(book->CharGrid);
    std::free(book);
    return findings == 0 ? 0 : 1;
}
