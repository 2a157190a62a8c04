// Live fields: the time and countdowns on the pages, once a second.
#include "app/livefields.h"

#include <cstring>

#include "pagetext/pagetext.h"
#include "platform/system.h"

int32_t TickLiveFields(const PageFields* fields, int32_t secondsOfDay, unsigned char* charGrid, int32_t page,
                       int32_t* changed) {
    if (!fields) return 0;
    // The cells of page `page` run from first up to end, so page 2 starts at 2 * PageCells.
    const int32_t first = page * PageCells, end = first + PageCells;
    int32_t count = 0;
    for (int32_t i = 0; i < fields->Count; ++i) {
        const LiveField& f = fields->Fields[i];
        unsigned char cells[LiveFieldWidest];
        LiveFieldCells(f.Kind, f.Target, secondsOfDay, cells);
        for (int32_t k = 0; k < f.Width; ++k) {
            const int32_t cell = f.Cell + k;
            // Cells outside the grid are skipped, and so are cells whose character is already
            // right, so only real changes are counted and drawn.
            if (cell < 0 || cell >= PageGridCells || charGrid[cell] == cells[k]) continue;
            charGrid[cell] = cells[k];
            // Fields come in reading order, so the list stays ascending.
            if (changed && cell >= first && cell < end && count < PageCells) changed[count++] = cell - first;
        }
    }
    return count;
}

int32_t LocalSecondsOfDay(void) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    // 13:05:09 gives 13 * 3600 + 5 * 60 + 9 = 47109.
    return (int32_t)now.wHour * 3600 + now.wMinute * 60 + now.wSecond;
}

void LiveFieldsFrame(const PageFields* fields, int32_t* lastSecond, unsigned char* charGrid, const int32_t* attrGrid,
                     int32_t page, int atRest, uint32_t* frame, int32_t frameWidth, int32_t frameHeight, int32_t x,
                     int32_t y, const FontAtlasSet atlases) {
    if (!fields || fields->Count == 0) return;
    const int32_t second = LocalSecondsOfDay();
    // The fields tick at most once a second; a new text sets *lastSecond to -1, which no clock
    // second equals.
    if (second == *lastSecond) return;
    *lastSecond = second;
    int32_t changed[PageCells];
    const int32_t count = TickLiveFields(fields, second, charGrid, page, changed);
    // On a page under way the grid is still brought up to date here, so the next whole drawing of
    // the page shows the new cells.
    if (atRest && count > 0)
        DrawPageCells(frame, frameWidth, frameHeight, x, y, atlases, attrGrid, GlyphSize, GlyphSize, charGrid, page,
                      changed, count);
}
