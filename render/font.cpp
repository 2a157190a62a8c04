// The sixteen colour variants of the C64 font. Colouring is paid once, at
// build time, by recolouring the sheet's ink; drawing a glyph in any colour is
// then a plain copy of its slot.
#include "render/render.h"

#include <cstdlib>
#include <cstring>

#include "resfs/resfs.h"

const char* const FontSheetName = "c64font.bmp";

// Rows 3 and 4 hold the animation frames of '*' and of character 0xE7; they
// are stored under '*' and 'A'..'W', so row 3 replaces row 2's asterisk.
const SheetRow SheetRows[SheetRowCount] = {
    {0, 26, "abcdefghijklmnopqrstuvwxyz"}, {16, 11, "1234567890 "},
    {32, 24, ",.:;/<>?[]=*@!\"#$%&'()-+"}, {48, 6, "*ABCDE"},
    {64, 18, "FGHIJKLMNOPQRSTUVW"},
};

#define WHITE4 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu
#define WHITE16 WHITE4, WHITE4, WHITE4, WHITE4
#define WHITE64 WHITE16, WHITE16, WHITE16, WHITE16
const uint32_t WhiteGlyph[GlyphPixels] = {WHITE64, WHITE64, WHITE64, WHITE64};
#undef WHITE64
#undef WHITE16
#undef WHITE4

int FontGlyphCell(int32_t code, int32_t* x, int32_t* y) {
    int found = 0;
    for (int32_t r = 0; r < SheetRowCount; ++r) {
        for (int32_t j = 0; j < SheetRows[r].CellCount; ++j) {
            if ((unsigned char)SheetRows[r].Codes[j] != code) continue;
            found = 1;
            if (x) *x = j * GlyphSize;
            if (y) *y = SheetRows[r].Y;
        }
    }
    return found;
}

FontAtlas* BuildFontAtlasFromSheet(const IndexedImage* sheet, int32_t colourIndex) {
    // Cells are cut without further tests, so a sheet too small for the
    // layout is refused here rather than read past.
    if (!sheet) return nullptr;
    if (sheet->Width < SheetMinWidth || sheet->Height < SheetMinHeight) {
        ResSetProblem("%s: %d x %d pixels, smaller than the %d x %d of a font sheet", FontSheetName, (int)sheet->Width,
                      (int)sheet->Height, (int)SheetMinWidth, (int)SheetMinHeight);
        return nullptr;
    }
    FontAtlas* atlas = (FontAtlas*)std::malloc(sizeof(FontAtlas));
    if (!atlas) return nullptr;
    // The ink takes the chosen palette entry; an index outside the palette
    // leaves it as stored.
    uint32_t palette[256];
    std::memcpy(palette, sheet->Palette, sizeof palette);
    if (colourIndex >= 0 && colourIndex <= 255) palette[1] = palette[colourIndex];
    for (int32_t k = 0; k < GlyphSlots; ++k) atlas->Slots[k] = WhiteGlyph;
    // Rows are applied in order and a later cell replaces an earlier one in
    // the same slot; a code keeps the storage it was first given.
    int32_t used = 0;
    for (int32_t r = 0; r < SheetRowCount; ++r) {
        const SheetRow& row = SheetRows[r];
        for (int32_t j = 0; j < row.CellCount; ++j) {
            const unsigned char code = (unsigned char)row.Codes[j];
            if (atlas->Slots[code] == WhiteGlyph) {
                if (used == FontGlyphCount) { // the layout names more glyphs than there is room for
                    std::free(atlas);
                    return nullptr;
                }
                atlas->Slots[code] = atlas->Glyphs + used++ * GlyphPixels;
            }
            uint32_t* out = (uint32_t*)atlas->Slots[code];
            for (int32_t i = 0; i < GlyphSize; ++i) {
                const unsigned char* in = sheet->Indices + (int64_t)(row.Y + i) * sheet->Width + j * GlyphSize;
                for (int32_t x = 0; x < GlyphSize; ++x) out[i * GlyphSize + x] = palette[in[x]];
            }
        }
    }
    return atlas;
}

FontAtlas* BuildFontAtlas(int32_t colourIndex) {
    int32_t width = 0, height = 0;
    IndexedImage* sheet = LoadBmpIndexed(FontSheetName, &width, &height);
    FontAtlas* atlas = BuildFontAtlasFromSheet(sheet, colourIndex);
    FreeIndexedImage(sheet);
    return atlas;
}
