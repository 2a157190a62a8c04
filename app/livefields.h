// Live fields on the pages (the time, countdowns): their cells are brought to
// the wall clock's local time once a second, and where the page rests only
// those cells are drawn again. A text without fields costs nothing here: the
// clock is not even read.
#pragma once

#include <cstdint>

#include "render/render.h"

struct PageFields;

// Writes every field's cells for secondsOfDay (0..86399) into charGrid. The
// cells of page `page` whose character changed go, page-relative and
// ascending, into changed (room for PageCells); returns their number.
int32_t TickLiveFields(const PageFields* fields, int32_t secondsOfDay, unsigned char* charGrid, int32_t page,
                       int32_t* changed);

// Seconds of the day of the local wall time (GetLocalTime).
int32_t LocalSecondsOfDay(void);

// Once a frame, before it is composed: when the second changed since
// *lastSecond (-1: never shown, as after a new text), the fields tick, and
// on a page at rest (y: its top) the changed cells are drawn into the frame.
// A page under way is drawn whole by its turn anyway.
void LiveFieldsFrame(const PageFields* fields, int32_t* lastSecond, unsigned char* charGrid, const int32_t* attrGrid,
                     int32_t page, int atRest, uint32_t* frame, int32_t frameWidth, int32_t frameHeight, int32_t x,
                     int32_t y, const FontAtlasSet atlases);
