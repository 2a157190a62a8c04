// tamrix-lint FILE: reads a page text exactly as the program does (the same
// reader rules and the same parser) and reports, like a compiler, every place
// that will show differently from what its author most likely meant.
//
//   tamrix-lint [--pages] FILE
//
// Exit status: 0 clean, 1 findings, 2 usage or I/O error.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "pagetext/pagetext.h"
#include "render/render.h"
#include "resfs/resfs.h"

namespace {

const char* const Usage = "usage: tamrix-lint [--pages] FILE\n"
                          "Checks a Tamrix page text and prints FILE:LINE:COL: message for each\n"
                          "place that will show differently from what was likely meant.\n"
                          "  --pages  also print the eight pages as the screen shows their text\n"
                          "Exit status: 0 clean, 1 findings, 2 usage or I/O error.\n";

enum LineEnd { EndCrLf, EndLf, EndCr, EndNone };

struct RawLine {
    std::string Text; // without its line end
    LineEnd End;
};

struct Finding {
    long Line, Column;
    std::string Message;
};

// Splits as the program's line reader does: CR LF, CR and LF each end a
// line; the end of the data ends a last line that has no line end.
std::vector<RawLine> SplitLines(const std::string& data) {
    std::vector<RawLine> lines;
    size_t i = 0;
    while (i < data.size()) {
        RawLine line{std::string(), EndNone};
        while (i < data.size() && data[i] != '\r' && data[i] != '\n') line.Text += data[i++];
        if (i < data.size()) {
            if (data[i] == '\n') {
                line.End = EndLf;
                ++i;
            } else if (i + 1 < data.size() && data[i + 1] == '\n') {
                line.End = EndCrLf;
                i += 2;
            } else {
                line.End = EndCr;
                ++i;
            }
        }
        lines.push_back(line);
    }
    return lines;
}

struct TraceSink {
    std::vector<PageLineTrace> Traces;
};

void KeepTrace(void* context, int32_t, const unsigned char*, int32_t, const PageLineTrace* trace) {
    static_cast<TraceSink*>(context)->Traces.push_back(*trace);
}

std::string Describe(unsigned char ch) {
    char text[32];
    if (ch >= 0x20 && ch < 0x7F)
        std::snprintf(text, sizeof text, "'%c' (0x%02X)", ch, ch);
    else
        std::snprintf(text, sizeof text, "byte 0x%02X", ch);
    return text;
}

std::string Quoted(unsigned char ch) {
    if (ch >= 0x20 && ch < 0x7F) return std::string("'") + (char)ch + "'";
    return Describe(ch);
}

bool IsHexUpper(unsigned char v) { return (v >= '1' && v <= '9') || (v >= 'A' && v <= 'F'); }
bool IsDigit(unsigned char v) { return v >= '0' && v <= '9'; }
bool IsLetter(unsigned char v) { return (v >= 'a' && v <= 'z') || (v >= 'A' && v <= 'Z'); }

unsigned char At(const std::string& s, size_t p) { return p < s.size() ? (unsigned char)s[p] : 0; }

// Checks one tag whose "<" stands at p of the line.
void CheckTag(const std::string& text, size_t p, long line, std::vector<Finding>& out) {
    const unsigned char letter = At(text, p + 1), v = At(text, p + 2);
    const long col = (long)p + 1;
    const std::string tag = text.substr(p, 4);
    if (letter == 'c') {
        if (v == '0')
            out.push_back({line, col, "colour tag " + tag + " changes nothing: colour 0 cannot be selected"});
        else if (v >= 'a' && v <= 'f')
            out.push_back({line, col,
                           "colour tag " + tag + " with a lower-case digit gives a rainbow effect, not colour " +
                               std::to_string(v - 'a' + 10) + "; write it in upper case"});
        else if (!IsHexUpper(v))
            out.push_back(
                {line, col, "colour tag " + tag + ": " + Quoted(v) + " is not a hexadecimal digit 1..9, A..F"});
    } else if (letter == 'b') {
        if (!IsDigit(v))
            out.push_back({line, col, "effect tag " + tag + ": " + Quoted(v) + " is not a digit"});
        else if (v >= '3')
            out.push_back(
                {line, col, "effect tag " + tag + " has no animation: only <b0>, <b1> and <b2> cycle colours"});
    } else if (letter == 'f') {
        if (!IsDigit(v)) out.push_back({line, col, "effect tag " + tag + ": " + Quoted(v) + " is not a digit"});
    } else {
        out.push_back({line, col, "unknown tag letter " + Quoted(letter) + ": " + tag + " is removed from the text"});
    }
}

void CheckLine(const RawLine& raw, const PageLineTrace& trace, long line, std::vector<Finding>& out) {
    const std::string& text = raw.Text;
    const size_t read = std::min(text.size(), (size_t)LineCapacity - 1);
    if (text.size() > read)
        out.push_back({line, (long)read + 1,
                       "line is " + std::to_string(text.size()) + " bytes long; only the first " +
                           std::to_string(read) + " are read"});
    for (size_t p = 0; p < read; ++p) {
        if ((trace.Role[p] == ByteText || trace.Role[p] == ByteTagText) && trace.Cell[p] == PageColumns) {
            out.push_back({line, (long)p + 1,
                           "line shows more than 40 characters; from here on the text runs into the next row"});
            break;
        }
    }
    for (size_t p = 0; p < read; ++p) {
        const unsigned char ch = (unsigned char)text[p];
        const unsigned char role = trace.Role[p];
        const long col = (long)p + 1;
        if (role == ByteUnread) {
            if (ch == 0) {
                out.push_back({line, col, "NUL byte: the rest of the line is not shown"});
                break;
            }
            continue;
        }
        if (role == ByteTag) {
            // A tag is always followed by a byte of text, so a run of tag
            // bytes starts a new tag only after something else.
            if (p == 0 || trace.Role[p - 1] != ByteTag) CheckTag(text, p, line, out);
            continue;
        }
        if (role == ByteTagText && ch == '<' && At(text, p + 3) == '>') {
            out.push_back({line, col,
                           "back-to-back tags: " + text.substr(p, 4) +
                               " right after a tag shows as text; put a character between them"});
            continue;
        }
        if (ch == '<' && role == ByteText) {
            const bool tagLike = IsLetter(At(text, p + 1)) || At(text, p + 2) == '>' || At(text, p + 4) == '>';
            if (tagLike)
                out.push_back(
                    {line, col, "'<' starts no tag (a tag is '<', a letter, a value, '>'): it shows as text"});
            continue;
        }
        if (ch >= 'A' && ch <= 'Z') {
            // One finding for a whole upper-case word.
            size_t end = p + 1;
            while (end < read && trace.Role[end] != ByteTag && trace.Role[end] != ByteUnread && At(text, end) >= 'A' &&
                   At(text, end) <= 'Z')
                ++end;
            out.push_back({line, col,
                           "upper-case \"" + text.substr(p, end - p) +
                               "\" does not show as letters (A..W are animation frames, X..Z white "
                               "squares): the font's letters are lower case"});
            p = end - 1;
        } else if (ch != 0xE7 && !FontGlyphCell(ch, nullptr, nullptr)) {
            out.push_back({line, col, Describe(ch) + " has no glyph: it shows as a white square"});
        }
    }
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

    // The program's own reading loop over the text as a memory stream, as
    // when the text comes from the archive.
    ResStream* stream = (ResStream*)std::calloc(1, sizeof(ResStream));
    unsigned char* copy = (unsigned char*)std::malloc(data.size() + 1);
    PageBook* book = (PageBook*)std::malloc(sizeof(PageBook));
    if (!stream || !copy || !book) {
        std::fprintf(stderr, "tamrix-lint: out of memory\n");
        return 2;
    }
    std::memcpy(copy, data.data(), data.size());
    copy[data.size()] = 0;
    stream->Kind = KindMemory;
    stream->Data = copy;
    stream->Size = (int32_t)data.size();
    TraceSink sink;
    ClearPageBook(book->CharGrid, book->AttrGrid);
    ReadPageBook(stream, book->CharGrid, book->AttrGrid, KeepTrace, &sink);
    ResClose(stream);

    const std::vector<RawLine> lines = SplitLines(data);
    std::vector<Finding> findings;
    const size_t checked = std::min(lines.size(), sink.Traces.size());
    for (size_t i = 0; i < checked && i < (size_t)PageCount * PageRows; ++i)
        CheckLine(lines[i], sink.Traces[i], (long)i + 1, findings);
    if (lines.size() > (size_t)PageCount * PageRows) {
        const size_t extra = lines.size() - PageCount * PageRows;
        findings.push_back(
            {PageCount * PageRows + 1, 1,
             "more than 160 lines: this line and the " + std::to_string(extra - 1) + " after it are never shown"});
    }
    // Line ends: one finding per kind, at its first line, with the count.
    const struct {
        LineEnd End;
        const char* What;
    } ends[] = {{EndLf, "line ends with LF alone, not CR LF"},
                {EndCr, "line ends with CR alone, not CR LF"},
                {EndNone, "last line has no line end (CR LF)"}};
    for (const auto& kind : ends) {
        long first = 0, count = 0;
        for (size_t i = 0; i < lines.size(); ++i)
            if (lines[i].End == kind.End && count++ == 0) first = (long)i + 1;
        if (!count) continue;
        std::string message = kind.What;
        if (count > 1) message += " (and on " + std::to_string(count - 1) + " more lines)";
        findings.push_back({first, (long)lines[first - 1].Text.size() + 1, message});
    }

    std::stable_sort(findings.begin(), findings.end(), [](const Finding& a, const Finding& b) {
        return a.Line != b.Line ? a.Line < b.Line : a.Column < b.Column;
    });
    for (const Finding& f : findings) std::printf("%s:%ld:%ld: %s\n", path, f.Line, f.Column, f.Message.c_str());
    if (pages) PrintPages(book->CharGrid);
    std::free(book);
    return findings.empty() ? 0 : 1;
}
