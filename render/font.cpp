// The sixteen colour variants of the C64 font. Colouring is paid once, at
// build time, by recolouring the sheet's ink while it loads; drawing a glyph
// in any colour is then a plain copy of its slot.
#include "render/render.h"

#include <cstdlib>
#include <cstring>

const char* const FontSheetName = "c64font.bmp";

// Rows 3 and 4 hold the animation frames of '*' and of character 0xE7; they
// are stored under '*' and 'A'..'W', so row 3 replaces row 2's asterisk.
const SheetRow SheetRows[SheetRowCount] = {
    {0, 26, "abcdefghijklmnopqrstuvwxyz"}, {16, 11, "1234567890 "},
    {32, 24, ",.:;/<>?[]=*@!\"#$%&'()-+"}, {48, 6, "*ABCDE"},
    {64, 18, "FGHIJKLMNOPQRSTUVW"},
};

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

FontAtlas* BuildFontAtlas(int32_t colourIndex) {
    int32_t width = 0, height = 0;
    uint32_t* sheet = LoadBmpRecoloured(FontSheetName, &width, &height, colourIndex);
    if (!sheet) return nullptr;
    // Cells are cut without further tests, so a sheet too small for the
    // layout is refused here rather than read past.
    if (width < SheetMinWidth || height < SheetMinHeight) {
        std::free(sheet);
        return nullptr;
    }
    FontAtlas* atlas = (FontAtlas*)std::malloc(sizeof(FontAtlas));
    if (!atlas) {
        std::free(sheet);
        return nullptr;
    }
    // Slots without a glyph show as white blocks in every colour.
    std::memset(atlas, 0xFF, sizeof(FontAtlas));
    for (int32_t r = 0; r < SheetRowCount; ++r) {
        const SheetRow& row = SheetRows[r];
        for (int32_t j = 0; j < row.CellCount; ++j)
            CopyTile(atlas->Pixels, GlyphSize, GlyphSize, (unsigned char)row.Codes[j], sheet, width, j * GlyphSize,
                     row.Y);
    }
    std::free(sheet);
    return atlas;
}
