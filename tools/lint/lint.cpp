// tamrix-lint FILE...: reads page texts exactly as the program does (the same
// reader rules and the same parser) and reports, like a compiler, every place
// that will show differently from what its author most likely meant.
//
//   tamrix-lint [--pages] [--strict] FILE...   (- reads standard input)
//
// Exit status: 0 clean, 1 findings or a file that cannot be checked, 2 usage.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pagetext/pagetext.h"
#include "pagelint/lint.h"
#include "render/render.h"
#include "resfs/resfs.h"

namespace {

const char* const Usage = "usage: tamrix-lint [--pages] [--strict] FILE...\n"
                          "Checks Tamrix page texts and prints FILE:LINE:COL: message for each place\n"
                          "that will show differently from what was likely meant (- reads standard input).\n"
                          "  --pages    also print the eight pages as the screen shows their text\n"
                          "  --strict   also note what reads right but is not the usual form (LF line ends)\n"
                          "  --help, --version\n"
                          "Exit status: 0 clean, 1 findings or a file that cannot be checked, 2 usage.\n";

// The program reads 175 lines of at most 156 bytes; a text far beyond that
// is no page text, and a device or a growing file must not be read for ever.
constexpr size_t ReadLimit = 1 << 20;

struct Printer {
    const char* Name;
    bool Strict;
    int32_t Shown;
};

void Print(void* context, const LintFinding* f) {
    Printer* p = static_cast<Printer*>(context);
    if (f->Kind == LintStrictNote && !p->Strict) return;
    std::printf("%s:%ld:%ld: %s%s\n", p->Name, (long)f->Line, (long)f->Column,
                f->Kind == LintWarning ? "" : "note: ", f->Message);
    ++p->Shown;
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

// Reads at most ReadLimit + 1 bytes of fd. False with why set on a read error.
bool ReadBounded(int fd, std::string& data, std::string& why) {
    char chunk[65536];
    while (data.size() <= ReadLimit) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0) return true;
        if (n < 0) {
            if (errno == EINTR) continue;
            why = std::strerror(errno);
            return false;
        }
        data.append(chunk, (size_t)n);
    }
    return true;
}

// Reads a named file without ever waiting on it: a FIFO or a device is
// refused before a single byte is read.
bool ReadNamedFile(const char* path, std::string& data, std::string& why) {
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        why = std::strerror(errno);
        return false;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        why = std::string(ResFileKind(st.st_mode)) + ", not a regular file";
        ::close(fd);
        return false;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    const bool ok = ReadBounded(fd, data, why);
    ::close(fd);
    return ok;
}

// Checks one text; the exit status it asks for (0 clean, 1 otherwise).
int CheckFile(const char* path, bool pages, bool strict) {
    const bool standardInput = !std::strcmp(path, "-");
    const char* name = standardInput ? "<stdin>" : path;
    std::string data, why;
    if (!(standardInput ? ReadBounded(STDIN_FILENO, data, why) : ReadNamedFile(path, data, why))) {
        std::fprintf(stderr, "tamrix-lint: %s: %s\n", name, why.c_str());
        return 1;
    }
    if (data.size() > ReadLimit) {
        std::fprintf(stderr, "tamrix-lint: %s: too large for a page text (more than %zu bytes)\n", name, ReadLimit);
        return 1;
    }
    if (const char* kind = LintBinaryKind((const unsigned char*)data.data(), data.size())) {
        std::fprintf(stderr, "tamrix-lint: %s: not a page text but %s\n", name, kind);
        return 1;
    }
    PageBook* book = (PageBook*)std::malloc(sizeof(PageBook));
    Printer printer{name, strict, 0};
    const int32_t findings = book ? LintPageText((const unsigned char*)data.data(), data.size(), book->CharGrid,
                                                 book->AttrGrid, Print, &printer)
                                  : -1;
    if (findings < 0) {
        std::fprintf(stderr, "tamrix-lint: %s: out of memory\n", name);
        std::free(book);
        return 1;
    }
    if (pages) PrintPages(book->CharGrid);
    std::free(book);
    return printer.Shown == 0 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    bool pages = false, strict = false, optionsDone = false;
    std::vector<const char*> paths;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (!optionsDone && (!std::strcmp(arg, "--help") || !std::strcmp(arg, "-h"))) {
            std::fputs(Usage, stdout);
            return 0;
        }
        if (!optionsDone && !std::strcmp(arg, "--version")) {
            std::printf("tamrix-lint %s\n", TAMRIX_VERSION);
            return 0;
        }
        if (!optionsDone && !std::strcmp(arg, "--pages")) {
            pages = true;
        } else if (!optionsDone && !std::strcmp(arg, "--strict")) {
            strict = true;
        } else if (!optionsDone && !std::strcmp(arg, "--")) {
            optionsDone = true;
        } else if (!optionsDone && arg[0] == '-' && arg[1] != 0) {
            std::fprintf(stderr, "tamrix-lint: unknown option %s; try tamrix-lint --help\n", arg);
            return 2;
        } else {
            paths.push_back(arg);
        }
    }
    if (paths.empty()) {
        std::fprintf(stderr, "tamrix-lint: no page text named; try tamrix-lint --help\n");
        return 2;
    }
    int status = 0;
    for (const char* path : paths) {
        std::fflush(stdout); // findings and errors of one file stay together
        if (CheckFile(path, pages, strict) != 0) status = 1;
    }
    return status;
}
