// The page markup parser: line k of the text fills grid row k, tags become
// attributes, and each row is blanked after its last character.
#include "pagetext/pagetext.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "resfs/resfs.h"

namespace {

struct LineCursor {
    const unsigned char* Line;
    int32_t Length;
    // Bytes past the line read as 0, so the look-ahead of a tag at the very
    // end of a line finds no ">" instead of reading beyond it.
    unsigned char At(int32_t p) const { return p >= 0 && p < Length ? Line[p] : 0; }
};

struct RowWriter {
    unsigned char* Chars;
    int32_t* Attrs;
    int64_t Base;
    // A line longer than a row runs on into the following grid rows; nothing
    // lands past the last one.
    void Put(int32_t column, unsigned char ch) const {
        const int64_t i = Base + column;
        if (i >= 0 && i < PageGridCells) Chars[i] = ch;
    }
    void PutAttr(int32_t column, int32_t attr) const {
        const int64_t i = Base + column;
        if (i >= 0 && i < PageGridCells) Attrs[i] = attr;
    }
};

// Value of a colour tag: "0".."9" and "A".."F" give 0..15; other bytes give
// whatever the same arithmetic makes of them ("a".."f" give 42..47).
int32_t ColourTagValue(signed char v) { return v < ';' ? v - 48 : v - 55; }

void TraceByte(PageLineTrace* trace, int32_t p, unsigned char role, int32_t cell) {
    if (!trace || p < 0 || p >= LineBufferSize) return;
    trace->Role[p] = role;
    trace->Cell[p] = cell;
}

} // namespace

void ClearPageBook(unsigned char* charGrid, int32_t* attrGrid) {
    std::memset(charGrid, ' ', PageGridCells);
    std::memset(attrGrid, 0, sizeof(int32_t) * PageGridCells);
}

int IsLiveFieldTag(unsigned char letter, unsigned char value, int32_t* kind) {
    if ((letter != 't' && letter != 'n') || (value != '0' && value != '1')) return 0;
    if (kind) *kind = (letter == 't' ? FieldClock : FieldCountdown) + (value - '0');
    return 1;
}

int32_t LiveFieldSize(int32_t kind) { return kind == FieldClockSeconds || kind == FieldCountdownSeconds ? 8 : 5; }

int32_t ParseTimeOfDay(const unsigned char* text, int32_t length) {
    if (length < 5) return -1;
    for (int32_t i = 0; i < 5; ++i)
        if (i == 2 ? text[i] != ':' : (text[i] < '0' || text[i] > '9')) return -1;
    const int32_t hours = (text[0] - '0') * 10 + (text[1] - '0');
    const int32_t minutes = (text[3] - '0') * 10 + (text[4] - '0');
    if (hours > 23 || minutes > 59) return -1;
    return hours * 3600 + minutes * 60;
}

namespace {

void TwoDigits(unsigned char* out, int32_t value) {
    out[0] = (unsigned char)('0' + value / 10 % 10);
    out[1] = (unsigned char)('0' + value % 10);
}

// hh:mm or hh:mm:ss of a span of seconds below a day.
void Span(unsigned char* cells, int32_t size, int32_t seconds) {
    TwoDigits(cells, seconds / 3600);
    cells[2] = ':';
    TwoDigits(cells + 3, seconds / 60 % 60);
    if (size == 8) {
        cells[5] = ':';
        TwoDigits(cells + 6, seconds % 60);
    }
}

} // namespace

void LiveFieldCells(int32_t kind, int32_t target, int32_t secondsOfDay, unsigned char* cells) {
    const int32_t size = LiveFieldSize(kind);
    const int countdown = kind == FieldCountdown || kind == FieldCountdownSeconds;
    if (secondsOfDay < 0 || secondsOfDay >= SecondsPerDay || (countdown && target < 0)) {
        // Unknown: the shape of the field, so the line reads as it will.
        Span(cells, size, 0);
        for (int32_t i = 0; i < size; ++i)
            if (cells[i] != ':') cells[i] = '-';
        return;
    }
    if (!countdown) {
        Span(cells, size, secondsOfDay);
        return;
    }
    const int32_t left = ((target - secondsOfDay) % SecondsPerDay + SecondsPerDay) % SecondsPerDay;
    // From the target's first second to the end of its minute: now.
    if (left == 0 || left > SecondsPerDay - 60) {
        std::memset(cells, ' ', (size_t)size);
        std::memcpy(cells, "now", 3);
        return;
    }
    // Whole minutes are counted up, so the last minute before shows 00:01.
    Span(cells, size, size == 8 ? left : (left + 59) / 60 * 60);
}

int32_t PlacePageLine(const unsigned char* line, int32_t lineLength, int32_t gridRow, int32_t* effect,
                      unsigned char* charGrid, int32_t* attrGrid, PageLineTrace* trace) {
    return PlacePageLineFields(line, lineLength, gridRow, effect, charGrid, attrGrid, nullptr, trace);
}

int32_t PlacePageLineFields(const unsigned char* line, int32_t lineLength, int32_t gridRow, int32_t* effect,
                            unsigned char* charGrid, int32_t* attrGrid, PageFields* fields, PageLineTrace* trace) {
    if (trace) std::memset(trace, 0, sizeof(*trace));
    const LineCursor in{line, lineLength < 0 ? 0 : lineLength};
    const RowWriter out{charGrid, attrGrid, (int64_t)gridRow * PageColumns};
    int32_t j = 0;
    int32_t p = 0;
    if (in.At(0) != 0) {
        do {
            const unsigned char ch = in.At(p);
            if (ch != '<') {
                TraceByte(trace, p, ByteText, j);
                out.Put(j, ch);
                out.PutAttr(j, *effect);
            } else if (int32_t kind; in.At(p + 3) == '>' && IsLiveFieldTag(in.At(p + 1), in.At(p + 2), &kind)) {
                int32_t tagBytes = 4, target = -1;
                if (kind == FieldCountdown || kind == FieldCountdownSeconds) {
                    const unsigned char time[5] = {in.At(p + 4), in.At(p + 5), in.At(p + 6), in.At(p + 7),
                                                   in.At(p + 8)};
                    target = ParseTimeOfDay(time, 5);
                    if (target >= 0) tagBytes += 5;
                }
                for (int32_t k = 0; k < tagBytes; ++k) TraceByte(trace, p + k, ByteTag, j);
                const int32_t size = LiveFieldSize(kind);
                unsigned char cells[LiveFieldWidest];
                LiveFieldCells(kind, target, -1, cells);
                for (int32_t k = 0; k < size; ++k) {
                    out.Put(j + k, cells[k]);
                    out.PutAttr(j + k, *effect);
                }
                // Only the cells in the field's own row tick: the ones past
                // column 39 belong to rows the next lines write.
                const int32_t width = j < PageColumns ? (size < PageColumns - j ? size : PageColumns - j) : 0;
                const int64_t first = out.Base + j;
                if (fields && width > 0 && first < PageGridCells && fields->Count < LiveFieldCapacity)
                    fields->Fields[fields->Count++] = {(int32_t)first, width, kind, target};
                j += size;
                p += tagBytes;
                TraceByte(trace, p, ByteTagText, j);
                out.Put(j, in.At(p));
                if (*effect > 0) out.PutAttr(j, *effect);
            } else if (in.At(p + 3) == '>') {
                const unsigned char letter = in.At(p + 1);
                const signed char v = (signed char)in.At(p + 2);
                if (letter == 'c') {
                    out.PutAttr(j, ColourTagValue(v));
                    *effect = 0;
                } else if (letter == 'b') {
                    *effect = v - 28;
                } else if (letter == 'f') {
                    *effect = v - 8;
                }
                for (int32_t k = 0; k < 4; ++k) TraceByte(trace, p + k, ByteTag, j);
                // The tag takes no cell: the byte after it, whatever it is,
                // is the text of the cell where the tag began.
                p += 4;
                TraceByte(trace, p, ByteTagText, j);
                out.Put(j, in.At(p));
                if (*effect > 0) out.PutAttr(j, *effect);
            } else {
                TraceByte(trace, p, ByteText, j);
                out.Put(j, '<');
                if (*effect > 0) out.PutAttr(j, *effect);
            }
            ++p;
            ++j;
        } while (in.At(p) != 0);
    }
    // The last cell holds the stop character: blank from there to the row's
    // end. A line that ran past the row has nothing left to blank.
    if (j - 1 <= PageColumns - 1)
        for (int32_t c = j - 1 < 0 ? 0 : j - 1; c < PageColumns; ++c) out.Put(c, ' ');
    if (trace) trace->Cells = j;
    return j;
}

void FillFirstPage(int32_t rows, unsigned char* charGrid) {
    if (rows < 0) rows = 0;
    if (rows < PageRows) std::memset(charGrid + rows * PageColumns, ' ', (size_t)(PageRows - rows) * PageColumns);
}

int32_t ReadPageBook(ResStream* stream, unsigned char* charGrid, int32_t* attrGrid, PageLineVisitor visit,
                     void* context) {
    return ReadPageBookFields(stream, charGrid, attrGrid, nullptr, visit, context);
}

int32_t ReadPageBookFields(ResStream* stream, unsigned char* charGrid, int32_t* attrGrid, PageFields* fields,
                           PageLineVisitor visit, void* context) {
    if (fields) fields->Count = 0;
    int32_t rows = 0;
    int32_t lines = 0;
    int32_t effect = 0;
    unsigned char line[LineBufferSize];
    PageLineTrace trace;
    // Lines past the grid are never shown: the reading stops with a full
    // grid, so a text without end (a device, a growing file) costs no more.
    while (rows < PageGridRows && !ResEof(stream)) {
        std::memset(line, 0, sizeof line);
        // A read error ends the text as the end of the file would: ResEof
        // counts it as the end.
        ResReadLine((char*)line, LineCapacity, stream);
        if (rows < PageGridRows) {
            PlacePageLineFields(line, LineBufferSize, rows, &effect, charGrid, attrGrid, fields,
                                visit ? &trace : nullptr);
            if (visit) visit(context, rows, line, LineBufferSize, &trace);
        }
        if (rows < PageGridRows) ++rows;
        if (lines < INT32_MAX) ++lines;
    }
    FillFirstPage(rows, charGrid);
    return lines;
}

void LoadPageBook(const char* name, unsigned char* charGrid, int32_t* attrGrid) {
    LoadPageBookFields(name, charGrid, attrGrid, nullptr);
}

void LoadPageBookFields(const char* name, unsigned char* charGrid, int32_t* attrGrid, PageFields* fields) {
    // Cleared even when the text is missing: the page is then blank rather
    // than whatever the grids held.
    ClearPageBook(charGrid, attrGrid);
    if (fields) fields->Count = 0;
    ResStream* stream = ResOpen(name, "rb");
    if (!stream) return;
    ReadPageBookFields(stream, charGrid, attrGrid, fields, nullptr, nullptr);
    ResClose(stream);
}
