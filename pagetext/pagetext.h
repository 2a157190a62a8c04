// Page text: the markup of "tamrix.txt" laid out into the page book.
//
// Pages are 40 x 20 cells; grid row R = page x 20 + row holds line R of the
// file. Four-byte tags "<" letter value ">" give one cell a colour ("c") or
// switch an animated effect on for the text that follows ("b", "f").
#pragma once

#include <cstdint>

constexpr int32_t PageColumns = 40;
constexpr int32_t PageRows = 20;
constexpr int32_t PageCells = PageColumns * PageRows;         // 800
constexpr int32_t PageCount = 8;                              // pages that can be shown
constexpr int32_t PageGridRows = 175;                         // rows 160..174: a ninth page never shown
constexpr int32_t PageGridCells = PageGridRows * PageColumns; // 7,000
constexpr int32_t LineBufferSize = 160;
// Longest line the parser takes, stop character included; longer lines are
// cut by the reader. Three bytes of the buffer stay zero behind it for the
// tag look-ahead.
constexpr int32_t LineCapacity = LineBufferSize - 3;

struct PageBook {
    unsigned char CharGrid[PageGridCells];
    int32_t AttrGrid[PageGridCells];
};

struct PageFields;

// Every cell a space with attribute 0: what the renderer shows as blank.
void ClearPageBook(unsigned char* charGrid, int32_t* attrGrid);

// Reads the named resource through ResOpen and fills both grids. The grids
// are cleared first, so cells no line reaches are blank even when the file
// is missing. Reading stops once grid row 174 is filled (a disk line ends
// after ResLineLimit bytes), so no text costs more than that to read.
void LoadPageBook(const char* name, unsigned char* charGrid, int32_t* attrGrid);
// LoadPageBook that also lists the live fields (may be null; none listed
// when the text is missing).
void LoadPageBookFields(const char* name, unsigned char* charGrid, int32_t* attrGrid, PageFields* fields);

// What became of each byte of a line; filled by PlacePageLine when asked,
// for tools that explain a page to its author.
enum PageByteRole : unsigned char {
    ByteUnread = 0, // never reached: after the line's end or after a NUL
    ByteText,       // placed in a cell as it is
    ByteTagText,    // right after a tag: always placed as text, even a "<"
    ByteTag,        // part of a recognised tag; Cell is the cell it acts on
};
struct PageLineTrace {
    unsigned char Role[LineBufferSize];
    int32_t Cell[LineBufferSize]; // column from the line's first cell (may pass 39)
    int32_t Cells;                // cells the line took, its stop character included
};

// Lays one line into grid row gridRow: the tag rules, then the blanking of
// the row from the column of the line's last cell (its stop character). line
// holds lineLength bytes as ResReadLine stored them: the characters, then
// the stop character; nothing at or past lineLength is read. effect is the
// effect in force, carried from line to line. Cells past the last grid row
// are dropped. trace may be null. Returns the cells the line took.
int32_t PlacePageLine(const unsigned char* line, int32_t lineLength, int32_t gridRow, int32_t* effect,
                      unsigned char* charGrid, int32_t* attrGrid, PageLineTrace* trace);

// Live fields: tags that show the time of day, or the time left until one,
// in a fixed number of cells, so nothing on the line moves as they tick.
//   <t0>        the time                     "hh:mm"     5 cells
//   <t1>        the time with seconds        "hh:mm:ss"  8 cells
//   <n0>HH:MM   until HH:MM (minutes up)     "hh:mm"     5 cells
//   <n1>HH:MM   until HH:MM                  "hh:mm:ss"  8 cells
// A countdown shows "now" through the minute that starts at its time, and
// after it counts to the same time the next day. The time after <n0>/<n1>
// is part of the tag; one that is no HH:MM from 00:00 to 23:59 is left as
// text and the field shows dashes. Like any tag, the byte after the field's
// tag is text. The field's cells take the effect in force as text does; the
// grid holds the field as it shows with the time unknown (dashes).
enum LiveFieldKind : int32_t {
    FieldClock = 0,
    FieldClockSeconds,
    FieldCountdown,
    FieldCountdownSeconds,
};
constexpr int32_t LiveFieldWidest = 8;
constexpr int32_t SecondsPerDay = 86400;

struct LiveField {
    int32_t Cell;   // grid index of its first cell
    int32_t Width;  // cells in the field's own row (a field cut at column 40 has fewer)
    int32_t Kind;   // LiveFieldKind
    int32_t Target; // countdown: seconds of the day it counts to; -1 malformed or none
};
// Every field takes at least five cells of the grid.
constexpr int32_t LiveFieldCapacity = PageGridCells / 5;
struct PageFields {
    int32_t Count;
    LiveField Fields[LiveFieldCapacity];
};

// 1 when "<" letter value ">" is a live field's tag, with its kind.
int IsLiveFieldTag(unsigned char letter, unsigned char value, int32_t* kind);
// Cells a field of that kind takes: 5 or 8.
int32_t LiveFieldSize(int32_t kind);
// "HH:MM" (00:00 to 23:59) in the first five bytes: seconds of the day, else -1.
int32_t ParseTimeOfDay(const unsigned char* text, int32_t length);
// The field's cells (LiveFieldSize of them) at secondsOfDay (0..86399; a
// negative time: unknown, shown as dashes, as is a countdown whose target is
// -1).
void LiveFieldCells(int32_t kind, int32_t target, int32_t secondsOfDay, unsigned char* cells);

// PlacePageLine that also lists the line's live fields in fields (may be null).
int32_t PlacePageLineFields(const unsigned char* line, int32_t lineLength, int32_t gridRow, int32_t* effect,
                            unsigned char* charGrid, int32_t* attrGrid, PageFields* fields, PageLineTrace* trace);

struct ResStream;
// Called for each line laid into the grid (the first 175), in file order,
// with the line buffer as the reader filled it and the line's trace.
typedef void (*PageLineVisitor)(void* context, int32_t lineIndex, const unsigned char* line, int32_t lineLength,
                                const PageLineTrace* trace);

// The reading loop of LoadPageBook over an open stream (left open): lines
// while ResEof says there are more and the grid has room (175 rows), each
// laid into the next grid row, and
// the rest of page 0 filled when there were fewer than 20. The grids are not
// cleared here. visit may be null. Returns the number of lines read.
int32_t ReadPageBook(ResStream* stream, unsigned char* charGrid, int32_t* attrGrid, PageLineVisitor visit,
                     void* context);
// ReadPageBook that also lists the live fields (cleared first; may be null).
int32_t ReadPageBookFields(ResStream* stream, unsigned char* charGrid, int32_t* attrGrid, PageFields* fields,
                           PageLineVisitor visit, void* context);

// With fewer than 20 lines the rest of page 0 shows spaces.
void FillFirstPage(int32_t rows, unsigned char* charGrid);
