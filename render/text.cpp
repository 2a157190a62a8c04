// Text and page drawing with the font atlases. A page is drawn in two
// passes: DrawPageStatic paints all 800 cells when a page is shown or moves,
// and DrawPageAnimated repaints on every frame only the cells whose look
// changes with time, relying on the frame keeping the static pass between
// frames.
#include "render/render.h"

#include <cstring>

#include "pagetext/pagetext.h"

const int32_t CycleTable[3][8] = {
    {6, 14, 3, 1, 3, 14, 6, 0},
    {2, 10, 7, 1, 7, 10, 2, 0},
    {12, 15, 1, 15, 12, 0, 0, 0},
};
const int32_t CycleLengths[3] = {8, 8, 6};

const int32_t RainbowTable[RainbowLength] = {
    0,  0,  6,  6,  14, 14, 3, 3, 1,  1,  3, 3, 14, 14, 6, 6, 0,  0,  11, 11, 12, 12, 1, 1,
    12, 12, 11, 11, 0,  0,  2, 2, 10, 10, 7, 7, 1,  1,  7, 7, 10, 10, 2,  2,  0,  0,  0, 0,
};

const unsigned char AsteriskFrames[6] = {'*', 'A', 'B', 'C', 'D', 'E'};
const unsigned char CodeE7Frames[18] = {'F', 'G', 'H', 'I', 'J', 'K', 'L', 'M', 'N',
                                        'O', 'P', 'Q', 'R', 'S', 'T', 'U', 'V', 'W'};

// Attributes 20, 21 and 22 start their cycles two steps apart.
namespace {

constexpr EffectPhaseState StartPhases = {
    .Cycle20 = 0, .Cycle21 = 2, .Cycle22 = 4, .Rainbow = 0, .Asterisk = 0, .CodeE7 = 0};

} // namespace

EffectPhaseState EffectPhases = StartPhases;

void ResetEffectPhases() { EffectPhases = StartPhases; }

namespace {

constexpr unsigned char CodeAsterisk = 0x2A;
constexpr unsigned char CodeE7 = 0xE7;

// Glyph g of an atlas is the cellWidth x cellHeight image at pixel
// g x cellWidth x cellHeight of its slots laid end to end; cells beyond 256
// pixels would run past them.
inline bool CellFitsAtlas(int32_t cellWidth, int32_t cellHeight) {
    return cellWidth >= 1 && cellHeight >= 1 && cellWidth <= GlyphPixels && cellHeight <= GlyphPixels &&
           cellWidth * cellHeight <= GlyphPixels;
}

// A cell smaller than a slot can straddle two slots, which need not lie next
// to each other in memory: its pixels are gathered first. Kept out of line so
// that the common full-slot cell pays nothing for it.
__attribute__((noinline)) void BlitGatheredGlyph(uint32_t* dst, int32_t dstWidth, int32_t dstHeight, int32_t x,
                                                 int32_t y, const FontAtlas* atlas, int32_t cellWidth,
                                                 int32_t cellHeight, unsigned char code) {
    uint32_t cell[GlyphPixels];
    const int32_t n = cellWidth * cellHeight;
    for (int32_t k = 0; k < n;) {
        const int32_t at = code * n + k;
        const int32_t offset = at % GlyphPixels;
        const int32_t run = GlyphPixels - offset < n - k ? GlyphPixels - offset : n - k;
        std::memcpy(cell + k, atlas->Slots[at / GlyphPixels] + offset, (size_t)run * sizeof(uint32_t));
        k += run;
    }
    BlitImage(dst, dstWidth, dstHeight, x, y, cell, cellWidth, cellHeight);
}

// A cell of a full slot's size is that slot.
inline void BlitGlyph(uint32_t* dst, int32_t dstWidth, int32_t dstHeight, int32_t x, int32_t y, const FontAtlas* atlas,
                      int32_t cellWidth, int32_t cellHeight, unsigned char code) {
    if (cellWidth * cellHeight == GlyphPixels)
        BlitImage(dst, dstWidth, dstHeight, x, y, atlas->Slots[code], cellWidth, cellHeight);
    else
        BlitGatheredGlyph(dst, dstWidth, dstHeight, x, y, atlas, cellWidth, cellHeight, code);
}

bool AtlasSetComplete(const FontAtlasSet atlases) {
    if (!atlases) return false;
    for (int32_t c = 0; c < ColourCount; ++c)
        if (!atlases[c]) return false;
    return true;
}

bool PageDrawable(const FontAtlasSet atlases, const int32_t* attrGrid, const unsigned char* charGrid, int32_t page,
                  int32_t cellWidth, int32_t cellHeight) {
    return attrGrid && charGrid && page >= 0 && page < 8 && CellFitsAtlas(cellWidth, cellHeight) &&
           AtlasSetComplete(atlases);
}

// Remainder in 0..m-1 for any n, so a clock running backwards still picks
// entries inside the tables.
inline int32_t Wrap(int32_t n, int32_t m) {
    const int32_t r = n % m;
    return r < 0 ? r + m : r;
}

} // namespace

void DrawString(uint32_t* dst, int32_t dstWidth, int32_t dstHeight, int32_t x, int32_t y, const FontAtlas* atlas,
                int32_t cellWidth, int32_t cellHeight, const char* text) {
    if (!atlas || !text || !CellFitsAtlas(cellWidth, cellHeight)) return;
    const int32_t x0 = x;
    for (const unsigned char* b = (const unsigned char*)text; *b; ++b) {
        if (*b == 0x0A) {
            x = x0;
            y += 16; // the line step is fixed, whatever the cell height
        } else if (*b != 0x0D) {
            BlitGlyph(dst, dstWidth, dstHeight, x, y, atlas, cellWidth, cellHeight, *b);
            x += cellWidth;
        }
    }
}

void FillWithSpaces(uint32_t* dst, int32_t dstWidth, int32_t dstHeight, const FontAtlas* atlas, int32_t cellWidth,
                    int32_t cellHeight) {
    if (!atlas || !CellFitsAtlas(cellWidth, cellHeight)) return;
    for (int32_t y = 0; y < dstHeight; y += cellHeight)
        for (int32_t x = 0; x < dstWidth; x += cellWidth)
            BlitGlyph(dst, dstWidth, dstHeight, x, y, atlas, cellWidth, cellHeight, ' ');
}

void DrawPageStatic(uint32_t* dst, int32_t dstWidth, int32_t dstHeight, int32_t x0, int32_t y0,
                    const FontAtlasSet atlases, const int32_t* attrGrid, int32_t cellWidth, int32_t cellHeight,
                    const unsigned char* charGrid, int32_t page) {
    if (!PageDrawable(atlases, attrGrid, charGrid, page, cellWidth, cellHeight)) return;
    const int32_t* attrs = attrGrid + page * PageCells;
    const unsigned char* chars = charGrid + page * PageCells;
    // Colour 0 can never be put in force: attribute 0 means "no change".
    int32_t colourInForce = 1;
    if (cellWidth == GlyphSize && cellHeight == GlyphSize && x0 >= 0 && y0 >= 0 &&
        (int64_t)x0 + PageColumns * GlyphSize <= dstWidth && (int64_t)y0 + PageRows * GlyphSize <= dstHeight) {
        // The whole page lies inside the destination, so no glyph needs
        // clipping: the same copies, made one pixel row of a text row at a
        // time, write the frame front to back instead of in 16 x 16 patches.
        for (int32_t r = 0; r < PageRows; ++r) {
            const uint32_t* glyphs[PageColumns];
            for (int32_t c = 0; c < PageColumns; ++c) {
                const int32_t a = attrs[r * PageColumns + c];
                if (a >= 1 && a <= 15) colourInForce = a;
                glyphs[c] = atlases[colourInForce]->Slots[chars[r * PageColumns + c]];
            }
            for (int32_t i = 0; i < GlyphSize; ++i) {
                uint32_t* d = dst + ((int64_t)y0 + r * 16 + i) * dstWidth + x0;
                for (int32_t c = 0; c < PageColumns; ++c)
                    std::memcpy(d + c * GlyphSize, glyphs[c] + i * GlyphSize, GlyphSize * sizeof(uint32_t));
            }
        }
        return;
    }
    for (int32_t r = 0; r < PageRows; ++r) {
        const int32_t y = y0 + r * 16;
        for (int32_t c = 0; c < PageColumns; ++c) {
            const int32_t a = attrs[r * PageColumns + c];
            if (a >= 1 && a <= 15) colourInForce = a;
            BlitGlyph(dst, dstWidth, dstHeight, x0 + c * cellWidth, y, atlases[colourInForce], cellWidth, cellHeight,
                      chars[r * PageColumns + c]);
        }
    }
}

void DrawPageCells(uint32_t* dst, int32_t dstWidth, int32_t dstHeight, int32_t x0, int32_t y0,
                   const FontAtlasSet atlases, const int32_t* attrGrid, int32_t cellWidth, int32_t cellHeight,
                   const unsigned char* charGrid, int32_t page, const int32_t* cells, int32_t count) {
    if (!cells || count <= 0 || !PageDrawable(atlases, attrGrid, charGrid, page, cellWidth, cellHeight)) return;
    const int32_t* attrs = attrGrid + page * PageCells;
    const unsigned char* chars = charGrid + page * PageCells;
    // The colour in force runs from the page's first cell, as in the whole
    // page's draw; one pass serves all the cells asked for.
    int32_t colourInForce = 1, next = 0;
    for (int32_t i = 0; i < PageCells && next < count; ++i) {
        const int32_t a = attrs[i];
        if (a >= 1 && a <= 15) colourInForce = a;
        while (next < count && cells[next] < i) ++next;
        if (next < count && cells[next] == i) {
            BlitGlyph(dst, dstWidth, dstHeight, x0 + i % PageColumns * cellWidth, y0 + i / PageColumns * 16,
                      atlases[colourInForce], cellWidth, cellHeight, chars[i]);
            ++next;
        }
    }
}

void DrawPageAnimated(uint32_t* dst, int32_t dstWidth, int32_t dstHeight, int32_t x0, int32_t y0,
                      const FontAtlasSet atlases, const int32_t* attrGrid, int32_t cellWidth, int32_t cellHeight,
                      const unsigned char* charGrid, int32_t page, int32_t t) {
    if (PageDrawable(atlases, attrGrid, charGrid, page, cellWidth, cellHeight)) {
        const int32_t* attrs = attrGrid + page * PageCells;
        const unsigned char* chars = charGrid + page * PageCells;
        const int32_t cycle[3] = {EffectPhases.Cycle20, EffectPhases.Cycle21, EffectPhases.Cycle22};
        const FontAtlas* frames = atlases[1];
        for (int32_t r = 0; r < PageRows; ++r) {
            const int32_t y = y0 + r * 16;
            for (int32_t c = 0; c < PageColumns; ++c) {
                const int32_t m = attrs[r * PageColumns + c];
                const unsigned char ch = chars[r * PageColumns + c];
                const int32_t x = x0 + c * cellWidth;
                // 23..29 have no cycle: the cell keeps what the static pass drew.
                if (m >= 20 && m <= 22) {
                    const int32_t colour = CycleTable[m - 20][cycle[m - 20]];
                    BlitGlyph(dst, dstWidth, dstHeight, x, y, atlases[colour], cellWidth, cellHeight, ch);
                }
                if (m >= 30) {
                    const int32_t colour = RainbowTable[(c + EffectPhases.Rainbow) % RainbowLength];
                    BlitGlyph(dst, dstWidth, dstHeight, x, y, atlases[colour], cellWidth, cellHeight, ch);
                }
                // The animated characters come last so they always show their
                // frame in colour 1, over any colour effect of the cell.
                if (ch == CodeAsterisk)
                    BlitGlyph(dst, dstWidth, dstHeight, x, y, frames, cellWidth, cellHeight,
                              AsteriskFrames[EffectPhases.Asterisk]);
                if (ch == CodeE7)
                    BlitGlyph(dst, dstWidth, dstHeight, x, y, frames, cellWidth, cellHeight,
                              CodeE7Frames[EffectPhases.CodeE7]);
            }
        }
    }
    // Each frame draws with the phases of the previous call.
    const int32_t n = t / 6;
    EffectPhases.Cycle20 = Wrap(n, 8);
    EffectPhases.Cycle21 = Wrap(n + 2, 8);
    EffectPhases.Cycle22 = Wrap(n + 4, 6);
    EffectPhases.Rainbow = Wrap(t / 4, RainbowLength);
    EffectPhases.Asterisk = Wrap(n, 6);
    EffectPhases.CodeE7 = Wrap(n, 18);
}
