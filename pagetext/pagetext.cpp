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

int32_t PlacePageLine(const unsigned char* line, int32_t lineLength, int32_t gridRow, int32_t* effect,
                      unsigned char* charGrid, int32_t* attrGrid, PageLineTrace* trace) {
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
            PlacePageLine(line, LineBufferSize, rows, &effect, charGrid, attrGrid, visit ? &trace : nullptr);
            if (visit) visit(context, rows, line, LineBufferSize, &trace);
        }
        if (rows < PageGridRows) ++rows;
        if (lines < INT32_MAX) ++lines;
    }
    FillFirstPage(rows, charGrid);
    return lines;
}

void LoadPageBook(const char* name, unsigned char* charGrid, int32_t* attrGrid) {
    // Cleared even when the text is missing: the page is then blank rather
    // than whatever the grids held.
    ClearPageBook(charGrid, attrGrid);
    ResStream* stream = ResOpen(name, "rb");
    if (!stream) return;
    ReadPageBook(stream, charGrid, attrGrid, nullptr, nullptr);
    ResClose(stream);
}
