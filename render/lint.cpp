// Page text checks. The text goes through the program's own reading loop as a
// memory stream, exactly as when it comes from the archive; each line's trace
// says what became of every byte, and the checks judge that against the
// font's glyph set.
#include "render/lint.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pagetext/pagetext.h"
#include "render/render.h"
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

void Add(LintRun* run, int32_t column, const char* format, ...) __attribute__((format(printf, 3, 4)));

void Add(LintRun* run, int32_t column, const char* format, ...) {
    if (run->PendingCount >= LineFindingCap) return;
    PendingFinding* f = &run->Pending[run->PendingCount++];
    f->Column = column;
    va_list args;
    va_start(args, format);
    std::vsnprintf(f->Message, sizeof f->Message, format, args);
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
        const LintFinding finding = {(int32_t)(line + 1), p[i].Column, p[i].Message};
        if (run->Visit) run->Visit(run->Context, &finding);
        if (run->Findings < INT32_MAX) ++run->Findings;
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
        }
    } else {
        Quoted(letter, q, sizeof q);
        Add(run, col, "unknown tag letter %s: %s is removed from the text", q, tag);
    }
}

void CheckLine(LintRun* run, const RawLine& raw, const PageLineTrace& trace) {
    const unsigned char* text = run->Text + raw.Start;
    const size_t length = raw.Length;
    const size_t read = length < (size_t)LineCapacity - 1 ? length : (size_t)LineCapacity - 1;
    if (length > read) Add(run, (int32_t)read + 1, "line is %zu bytes long; only the first %zu are read", length, read);
    for (size_t p = 0; p < read; ++p) {
        if ((trace.Role[p] == ByteText || trace.Role[p] == ByteTagText) && trace.Cell[p] == PageColumns) {
            Add(run, (int32_t)p + 1,
                "line shows more than 40 characters; from here on the text runs into the next row");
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
        } else if (ch != 0xE7 && !FontGlyphCell(ch, nullptr, nullptr)) {
            char d[32];
            Describe(ch, d, sizeof d);
            Add(run, col, "%s has no glyph: it shows as a white square", d);
        }
    }
}

// The findings that belong to a whole line rather than to its bytes.
void AddLineWide(LintRun* run, int64_t index, const RawLine& raw) {
    if (index == ShownLines && run->TotalLines > ShownLines)
        Add(run, 1, "more than 160 lines: this line and the %lld after it are never shown",
            (long long)(run->TotalLines - ShownLines - 1));
    for (const EndSummary& kind : run->Ends) {
        if (kind.First != index) continue;
        if (kind.Count > 1)
            Add(run, (int32_t)raw.Length + 1, "%s (and on %lld more lines)", kind.What, (long long)(kind.Count - 1));
        else
            Add(run, (int32_t)raw.Length + 1, "%s", kind.What);
    }
}

void VisitLine(void* context, int32_t lineIndex, const unsigned char*, int32_t, const PageLineTrace* trace) {
    LintRun* run = static_cast<LintRun*>(context);
    RawLine raw;
    if (!run->Lines.Take(&raw)) return;
    if (lineIndex < ShownLines) CheckLine(run, raw, *trace);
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
    run->Ends[0] = {EndLf, "line ends with LF alone, not CR LF", -1, 0};
    run->Ends[1] = {EndCr, "line ends with CR alone, not CR LF", -1, 0};
    run->Ends[2] = {EndNone, "last line has no line end (CR LF)", -1, 0};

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
    ResStream stream;
    std::memset(&stream, 0, sizeof stream);
    stream.Kind = KindMemory;
    stream.Data = const_cast<unsigned char*>(text); // only read
    stream.Size = (int32_t)size;
    ClearPageBook(charGrid, attrGrid);
    ReadPageBook(&stream, charGrid, attrGrid, VisitLine, run);

    // Lines past the grid: only their line ends can still be reported.
    for (int64_t line = run->NextLine; run->Lines.Take(&raw); ++line) {
        AddLineWide(run, line, raw);
        FlushLine(run, line);
    }

    const int32_t findings = run->Findings;
    std::free(run->Pending);
    std::free(run);
    std::free(own);
    return findings;
}
