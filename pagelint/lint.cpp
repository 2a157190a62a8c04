// Page text checks. The text goes through the program's own reading loop as a
// memory stream, exactly as when it comes from the archive; each line's trace
// says what became of every byte, and the checks judge that against the
// font's glyph set.
#include "pagelint/lint.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pagetext/pagetext.h"
#include "render/render.h"
#include "resfs/fault.h"
#include "resfs/resfs.h"

namespace {

constexpr int32_t ShownLines = PageCount * PageRows; // 160
constexpr int MessageSize = 320;
// Per line: at most one finding per byte read, plus the line-wide ones.
constexpr int LineFindingCap = LineBufferSize + 8;

enum LineEnd { EndCrLf, EndLf, EndCr, EndNone };

struct RawLine {
    size_t Start;
    size_t Length; // without its line end
    LineEnd End;
};

// Splits as the program's line reader does: CR LF, CR and LF each end a
// line; the end of the data ends a last line that has no line end.
struct LineSplitter {
    const unsigned char* Text;
    size_t Size;
    size_t Next;
    int Take(RawLine* line) {
        if (Next >= Size) return 0;
        size_t i = Next;
        line->Start = i;
        while (i < Size && Text[i] != '\r' && Text[i] != '\n') ++i;
        line->Length = i - line->Start;
        line->End = EndNone;
        if (i < Size) {
            if (Text[i] == '\n') {
                line->End = EndLf;
                ++i;
            } else if (i + 1 < Size && Text[i + 1] == '\n') {
                line->End = EndCrLf;
                i += 2;
            } else {
                line->End = EndCr;
                ++i;
            }
        }
        Next = i;
        return 1;
    }
};

struct PendingFinding {
    int32_t Column;
    int32_t Kind;
    char Message[MessageSize];
};

// Line ends other than CR LF: one finding per kind, at its first line.
struct EndSummary {
    LineEnd End;
    const char* What;
    int64_t First; // 0-based line, -1 when none
    int64_t Count;
};

struct LintRun {
    const unsigned char* Text;
    LineSplitter Lines;
    int64_t TotalLines;
    EndSummary Ends[3];
    PendingFinding* Pending;
    int PendingCount;
    int32_t Findings;
    int64_t NextLine; // the 0-based line the next emitted findings belong to
    LintVisitor Visit;
    void* Context;
};

void AddKind(LintRun* run, int32_t kind, int32_t column, const char* format, va_list args) {
    if (run->PendingCount >= LineFindingCap) return;
    PendingFinding* f = &run->Pending[run->PendingCount++];
    f->Column = column;
    f->Kind = kind;
    std::vsnprintf(f->Message, sizeof f->Message, format, args);
}

void Add(LintRun* run, int32_t column, const char* format, ...) __attribute__((format(printf, 3, 4)));
void Add(LintRun* run, int32_t column, const char* format, ...) {
    va_list args;
    va_start(args, format);
    AddKind(run, LintWarning, column, format, args);
    va_end(args);
}

void Note(LintRun* run, int32_t kind, int32_t column, const char* format, ...) __attribute__((format(printf, 4, 5)));
void Note(LintRun* run, int32_t kind, int32_t column, const char* format, ...) {
    va_list args;
    va_start(args, format);
    AddKind(run, kind, column, format, args);
    va_end(args);
}

// Hands the line's findings on in column order (stable: equal columns keep
// the order they were found in).
void FlushLine(LintRun* run, int64_t line) {
    PendingFinding* p = run->Pending;
    for (int i = 1; i < run->PendingCount; ++i) {
        int j = i;
        while (j > 0 && p[j - 1].Column > p[j].Column) {
            PendingFinding t;
            std::memcpy(&t, &p[j], sizeof t);
            std::memcpy(&p[j], &p[j - 1], sizeof t);
            std::memcpy(&p[j - 1], &t, sizeof t);
            --j;
        }
    }
    for (int i = 0; i < run->PendingCount; ++i) {
        const LintFinding finding = {(int32_t)(line + 1), p[i].Column, p[i].Kind, p[i].Message};
        if (run->Visit) run->Visit(run->Context, &finding);
        if (p[i].Kind != LintStrictNote && run->Findings < INT32_MAX) ++run->Findings;
    }
    run->PendingCount = 0;
}

void Describe(unsigned char ch, char* out, size_t size) {
    if (ch >= 0x20 && ch < 0x7F)
        std::snprintf(out, size, "'%c' (0x%02X)", ch, ch);
    else
        std::snprintf(out, size, "byte 0x%02X", ch);
}

void Quoted(unsigned char ch, char* out, size_t size) {
    if (ch >= 0x20 && ch < 0x7F)
        std::snprintf(out, size, "'%c'", ch);
    else
        Describe(ch, out, size);
}

int IsHexUpper(unsigned char v) { return (v >= '1' && v <= '9') || (v >= 'A' && v <= 'F'); }
int IsDigit(unsigned char v) { return v >= '0' && v <= '9'; }
int IsLetter(unsigned char v) { return (v >= 'a' && v <= 'z') || (v >= 'A' && v <= 'Z'); }

unsigned char At(const unsigned char* s, size_t length, size_t p) { return p < length ? s[p] : 0; }

// Checks one tag whose "<" stands at p of the line.
void CheckTag(LintRun* run, const unsigned char* text, size_t length, size_t p) {
    const unsigned char letter = At(text, length, p + 1), v = At(text, length, p + 2);
    const int32_t col = (int32_t)p + 1;
    char tag[5] = {0, 0, 0, 0, 0};
    for (size_t k = 0; k < 4 && p + k < length; ++k) tag[k] = (char)text[p + k];
    char q[32];
    if (letter == 'c') {
        if (v == '0')
            Add(run, col, "colour tag %s changes nothing: colour 0 cannot be selected", tag);
        else if (v >= 'a' && v <= 'f')
            Add(run, col,
                "colour tag %s with a lower-case digit gives a rainbow effect, not colour %d; write it in upper case",
                tag, v - 'a' + 10);
        else if (!IsHexUpper(v)) {
            Quoted(v, q, sizeof q);
            Add(run, col, "colour tag %s: %s is not a hexadecimal digit 1..9, A..F", tag, q);
        }
    } else if (letter == 'b') {
        if (!IsDigit(v)) {
            Quoted(v, q, sizeof q);
            Add(run, col, "effect tag %s: %s is not a digit", tag, q);
        } else if (v >= '3') {
            Add(run, col, "effect tag %s has no animation: only <b0>, <b1> and <b2> cycle colours", tag);
        }
    } else if (letter == 'f') {
        if (!IsDigit(v)) {
            Quoted(v, q, sizeof q);
            Add(run, col, "effect tag %s: %s is not a digit", tag, q);
        } else if (v != '0') {
            Note(run, LintNote, col, "effect tag %s shows the same rainbow as <f0>: the digit makes no difference",
                 tag);
        }
    } else {
        Quoted(letter, q, sizeof q);
        Add(run, col, "unknown tag letter %s: %s is removed from the text", q, tag);
    }
}

// Bytes of a UTF-8 character starting at p (2..4), or 0 when none starts there.
size_t Utf8Length(const unsigned char* s, size_t length, size_t p) {
    const unsigned char c = s[p];
    size_t n;
    unsigned char low = 0x80, high = 0xBF; // bounds of the second byte
    if (c >= 0xC2 && c <= 0xDF)
        n = 2;
    else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0) low = 0xA0;
        if (c == 0xED) high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0) low = 0x90;
        if (c == 0xF4) high = 0x8F;
    } else
        return 0;
    if (p + n > length) return 0;
    if (s[p + 1] < low || s[p + 1] > high) return 0;
    for (size_t k = 2; k < n; ++k)
        if (s[p + k] < 0x80 || s[p + k] > 0xBF) return 0;
    return n;
}

// A UTF-8 character at p whose bytes all land in cells as text: its length.
size_t Utf8Character(const unsigned char* s, size_t read, size_t p, const PageLineTrace& trace) {
    if (s[p] < 0x80) return 0;
    const size_t n = Utf8Length(s, read, p);
    for (size_t k = 1; k < n; ++k)
        if (trace.Role[p + k] != ByteText) return 0;
    return n;
}

void CheckLine(LintRun* run, int64_t index, const RawLine& raw, const PageLineTrace& trace) {
    const unsigned char* text = run->Text + raw.Start;
    const size_t length = raw.Length;
    const size_t read = length < (size_t)LineCapacity - 1 ? length : (size_t)LineCapacity - 1;
    if (length > read) Add(run, (int32_t)read + 1, "line is %zu bytes long; only the first %zu are read", length, read);
    for (size_t p = 0; p < read; ++p) {
        if ((trace.Role[p] == ByteText || trace.Role[p] == ByteTagText) && trace.Cell[p] == PageColumns) {
            // The next line rewrites the row this one runs into; only a last
            // line that is followed by a shown row keeps its overflow there.
            const bool lastShown =
                index == run->TotalLines - 1 && run->TotalLines >= PageRows && index + 1 < ShownLines;
            if (lastShown)
                Add(run, (int32_t)p + 1,
                    "line shows more than 40 characters; from here on the text runs into the next row");
            else
                Add(run, (int32_t)p + 1, "line shows more than 40 characters; from here on the text is cut off");
            break;
        }
    }
    for (size_t p = 0; p < read; ++p) {
        const unsigned char ch = text[p];
        const unsigned char role = trace.Role[p];
        const int32_t col = (int32_t)p + 1;
        if (role == ByteUnread) {
            if (ch == 0) {
                Add(run, col, "NUL byte: the rest of the line is not shown");
                break;
            }
            continue;
        }
        if (role == ByteTag) {
            // A tag is always followed by a byte of text, so a run of tag
            // bytes starts a new tag only after something else.
            if (p == 0 || trace.Role[p - 1] != ByteTag) CheckTag(run, text, length, p);
            continue;
        }
        if (role == ByteTagText && ch == '<' && At(text, length, p + 3) == '>') {
            char tag[5] = {0, 0, 0, 0, 0};
            for (size_t k = 0; k < 4; ++k) tag[k] = (char)text[p + k];
            Add(run, col, "back-to-back tags: %s right after a tag shows as text; put a character between them", tag);
            continue;
        }
        if (ch == '<' && role == ByteText) {
            const int tagLike =
                IsLetter(At(text, length, p + 1)) || At(text, length, p + 2) == '>' || At(text, length, p + 4) == '>';
            if (tagLike) Add(run, col, "'<' starts no tag (a tag is '<', a letter, a value, '>'): it shows as text");
            continue;
        }
        if (ch >= 'A' && ch <= 'Z') {
            // One finding for a whole upper-case word.
            size_t end = p + 1;
            while (end < read && trace.Role[end] != ByteTag && trace.Role[end] != ByteUnread &&
                   At(text, length, end) >= 'A' && At(text, length, end) <= 'Z')
                ++end;
            Add(run, col,
                "upper-case \"%.*s\" does not show as letters (A..W are animation frames, X..Z white squares): the "
                "font's letters are lower case",
                (int)(end - p), (const char*)text + p);
            p = end - 1;
        } else if (ch == '\t') {
            Add(run, col, "a tab has no glyph: it shows as a white square; use spaces");
        } else if (const size_t n = Utf8Character(text, read, p, trace)) {
            // Written by an editor in UTF-8: one finding per character, not
            // one per byte.
            Add(run, col,
                "'%.*s' (UTF-8) has no glyph: its %zu bytes show as %zu %s; the font has only lower-case a-z, "
                "digits, the space and %s",
                (int)n, (const char*)text + p, n, n,
                ch == 0xE7 ? "cells, an animated one and white squares" : "white squares", SheetRows[2].Codes);
            p += n - 1;
        } else if (ch != 0xE7 && !FontGlyphCell(ch, nullptr, nullptr)) {
            char d[32];
            Describe(ch, d, sizeof d);
            Add(run, col, "%s has no glyph: it shows as a white square", d);
        }
    }
}

// A text of other than 160 lines: how the lines fall onto the pages, since a
// line too few on one page moves every later page.
void AddLineCount(LintRun* run, int32_t column) {
    const int64_t lines = run->TotalLines;
    if (lines == 0) {
        Note(run, LintNote, column, "the text is empty: all eight pages are blank");
        return;
    }
    char how[160];
    const int64_t full = lines / PageRows, rest = lines % PageRows;
    int n = 0;
    if (full == 1)
        n = std::snprintf(how, sizeof how, "page 1 gets 20 lines");
    else if (full > 1)
        n = std::snprintf(how, sizeof how, "pages 1-%lld get 20 lines each", (long long)full);
    if (rest)
        n += std::snprintf(how + n, sizeof how - n, "%spage %lld gets %lld", n ? ", " : "", (long long)full + 1,
                           (long long)rest);
    const int64_t firstEmpty = full + (rest ? 1 : 0) + 1;
    if (firstEmpty == PageCount)
        std::snprintf(how + n, sizeof how - n, ", page 8 is empty");
    else if (firstEmpty < PageCount)
        std::snprintf(how + n, sizeof how - n, ", pages %lld-8 are empty", (long long)firstEmpty);
    Note(run, LintNote, column,
         "%lld line%s, not 160 (20 make a page): %s; a line left out on one page moves every later page",
         (long long)lines, lines == 1 ? "" : "s", how);
}

// The findings that belong to a whole line rather than to its bytes.
void AddLineWide(LintRun* run, int64_t index, const RawLine& raw) {
    if (index == ShownLines && run->TotalLines == ShownLines + 1)
        Add(run, 1, "more than 160 lines: this line is never shown");
    else if (index == ShownLines && run->TotalLines > ShownLines)
        Add(run, 1, "more than 160 lines: this line and the %lld after it are never shown",
            (long long)(run->TotalLines - ShownLines - 1));
    if (index == run->TotalLines - 1 && run->TotalLines < ShownLines) AddLineCount(run, 1);
    // The reader takes CR LF, LF and CR alike: worth a word only when asked.
    for (const EndSummary& kind : run->Ends) {
        if (kind.First != index) continue;
        if (kind.Count > 1)
            Note(run, LintStrictNote, (int32_t)raw.Length + 1, "%s (and on %lld more line%s)", kind.What,
                 (long long)(kind.Count - 1), kind.Count == 2 ? "" : "s");
        else
            Note(run, LintStrictNote, (int32_t)raw.Length + 1, "%s", kind.What);
    }
}

void VisitLine(void* context, int32_t lineIndex, const unsigned char*, int32_t, const PageLineTrace* trace) {
    LintRun* run = static_cast<LintRun*>(context);
    RawLine raw;
    if (!run->Lines.Take(&raw)) return;
    if (lineIndex < ShownLines) CheckLine(run, lineIndex, raw, *trace);
    AddLineWide(run, lineIndex, raw);
    FlushLine(run, lineIndex);
    run->NextLine = (int64_t)lineIndex + 1;
}

} // namespace

int32_t LintPageText(const unsigned char* text, size_t size, unsigned char* charGrid, int32_t* attrGrid,
                     LintVisitor visit, void* context) {
    if (size > (size_t)INT32_MAX - 16) return -1;
    LintRun* run = static_cast<LintRun*>(std::calloc(1, sizeof(LintRun)));
    PageBook* own = (!charGrid || !attrGrid) ? static_cast<PageBook*>(std::malloc(sizeof(PageBook))) : nullptr;
    if (run) run->Pending = static_cast<PendingFinding*>(std::malloc(sizeof(PendingFinding) * LineFindingCap));
    if (!run || !run->Pending || (!charGrid || !attrGrid) != (own != nullptr)) {
        if (run) std::free(run->Pending);
        std::free(run);
        std::free(own);
        return -1;
    }
    if (own) {
        charGrid = own->CharGrid;
        attrGrid = own->AttrGrid;
    }
    run->Text = text;
    run->Visit = visit;
    run->Context = context;
    run->Ends[0] = {EndLf, "line ends with LF alone, read like CR LF", -1, 0};
    run->Ends[1] = {EndCr, "line ends with CR alone, read like CR LF", -1, 0};
    run->Ends[2] = {EndNone, "last line has no line end, read as if it had one", -1, 0};

    // The line-end findings sit at their first line but count all of them.
    LineSplitter counter = {text, size, 0};
    RawLine raw;
    while (counter.Take(&raw)) {
        for (EndSummary& kind : run->Ends)
            if (kind.End == raw.End && kind.Count++ == 0) kind.First = run->TotalLines;
        ++run->TotalLines;
    }
    run->Lines = {text, size, 0};

    // The program's own reading loop; it visits the lines that reach the grid.
    ResStream* stream = ResOpenMemory(text, size);
    if (!stream) {
        std::free(run->Pending);
        std::free(run);
        std::free(own);
        return -1;
    }
    ClearPageBook(charGrid, attrGrid);
    ReadPageBook(stream, charGrid, attrGrid, VisitLine, run);
    ResClose(stream);

    // Lines past the grid: only their line ends can still be reported.
    for (int64_t line = run->NextLine; run->Lines.Take(&raw); ++line) {
        AddLineWide(run, line, raw);
        FlushLine(run, line);
    }
    if (run->TotalLines == 0) {
        AddLineCount(run, 1);
        FlushLine(run, 0);
    }

    const int32_t findings = run->Findings;
    std::free(run->Pending);
    std::free(run);
    std::free(own);
    return findings;
}

const char* LintBinaryKind(const unsigned char* text, size_t size) {
    // A page text has no control bytes but CR, LF and perhaps a stray tab or
    // NUL; pictures and archives are full of them.
    const size_t sample = size < 65536 ? size : 65536;
    size_t controls = 0;
    for (size_t i = 0; i < sample; ++i) {
        const unsigned char c = text[i];
        if ((c < 0x20 && c != '\r' && c != '\n' && c != '\t') || c == 0x7F) ++controls;
    }
    if (controls < 4 || controls * 20 < sample) return nullptr;
    if (size >= ArchiveHeaderSize) {
        const int32_t directory =
            (int32_t)((uint32_t)text[8] | (uint32_t)text[9] << 8 | (uint32_t)text[10] << 16 | (uint32_t)text[11] << 24);
        const int32_t count = (int32_t)((uint32_t)text[12] | (uint32_t)text[13] << 8 | (uint32_t)text[14] << 16 |
                                        (uint32_t)text[15] << 24);
        if (count > 0 && CheckArchiveHeader((int64_t)size, directory, count, nullptr) == FaultNone)
            return "a Tamrix archive";
    }
    if (size >= 2 && text[0] == 'B' && text[1] == 'M') return "a BMP picture";
    return "a binary file";
}
