// The software renderer: opaque clipped blits, 8-bit BMP loading, the
// sixteen colour variants of the C64 font, and text and page drawing.
//
// Every image is a pointer to its top-left pixel plus a width and a height;
// rows follow one another with no gap (stride = width). A pixel is one
// 32-bit word 0x00RRGGBB; its top byte carries no colour and is copied along
// like the rest. Drawing routines take the destination first (pixels, width,
// height), then the position, then the source.
#pragma once

#include <cstdint>

// ---- Blits -----------------------------------------------------------------

// Copies the whole source image with its top-left pixel at (x, y) of the
// destination, cutting away what falls outside. dstWidth is also the
// destination's stride. Nothing is drawn for a source width or height below 1.
void BlitImage(uint32_t* dst, int32_t dstWidth, int32_t dstHeight, int32_t x, int32_t y, const uint32_t* src,
               int32_t srcWidth, int32_t srcHeight);

// Copies the tileWidth x tileHeight rectangle at (srcX, srcY) of the source
// (row stride srcStride) into slot `slot` of a tile array whose slots are
// tileWidth x tileHeight images one after another. No clipping: the caller
// keeps the rectangle inside the source and the slot inside the array.
void CopyTile(uint32_t* tiles, int32_t tileWidth, int32_t tileHeight, int32_t slot, const uint32_t* src,
              int32_t srcStride, int32_t srcX, int32_t srcY);

// ---- BMP images --------------------------------------------------------------

// Loads an 8-bit palettised bottom-up BMP through ResOpen into a new buffer of
// width x height pixels, top row first (free() it). width and height are
// written as soon as the "BM" signature matched. Null when the resource is
// missing, not "BM", not of a usable size (more than 16,777,216 pixels is
// refused), or memory is short; ResProblem then says which. A file cut short
// still loads, completed with the end value, and ResProblem says how many
// bytes were missing.
uint32_t* LoadBmp(const char* name, int32_t* width, int32_t* height);

// As LoadBmp, but pixels of palette index 1 take palette entry colourIndex
// (an index outside 0..255 leaves them as stored).
uint32_t* LoadBmpRecoloured(const char* name, int32_t* width, int32_t* height, int32_t colourIndex);

// An 8-bit picture as stored: one palette index per pixel, top row first
// (stride = width), and its 256 palette colours 0x00RRGGBB.
struct IndexedImage {
    int32_t Width;
    int32_t Height;
    uint32_t Palette[256];
    unsigned char* Indices;
};

// As LoadBmp, keeping the indices and the palette apart, so that one read of
// a file can be coloured in several ways. Free it with FreeIndexedImage.
IndexedImage* LoadBmpIndexed(const char* name, int32_t* width, int32_t* height);
void FreeIndexedImage(IndexedImage* image);

// ---- Font atlases ------------------------------------------------------------

constexpr int32_t GlyphSize = 16;
constexpr int32_t GlyphSlots = 256;
constexpr int32_t GlyphPixels = GlyphSize * GlyphSize;

// Glyph slots the sheet rows fill: codes 0x20..0x57, 0x5B, 0x5D, 0x61..0x7A.
constexpr int32_t FontGlyphCount = 84;

// One colour variant of the font: slot k holds the 16 x 16 glyph of
// character code k, Slots[k] its 256 pixels, row by row. A slot the sheet
// fills points into Glyphs; every other slot points at WhiteGlyph, 0xFFFFFFFF
// words, white in every colour. So the 172 empty slots of each of the sixteen
// variants share one kilobyte instead of holding their own, and drawing a
// glyph is still one copy from one pointer.
struct FontAtlas {
    const uint32_t* Slots[GlyphSlots];
    uint32_t Glyphs[FontGlyphCount * GlyphPixels];
};
extern const uint32_t WhiteGlyph[GlyphPixels];
constexpr int32_t ColourCount = 16;
// Indexed by colour index 0..15.
typedef FontAtlas* FontAtlasSet[ColourCount];

// One row of the font sheet: 16 x 16 cells from x = 0 at height Y; cell j
// fills the slot of character Codes[j].
struct SheetRow {
    int32_t Y;
    int32_t CellCount;
    const char* Codes;
};
constexpr int32_t SheetRowCount = 5;
extern const SheetRow SheetRows[SheetRowCount];
constexpr int32_t SheetMinWidth = 416;
constexpr int32_t SheetMinHeight = 80;
extern const char* const FontSheetName; // "c64font.bmp"

// 1 when the slot of `code` holds a cell of the sheet, with that cell's
// top-left pixel in *x, *y (either may be null). Rows are applied in order,
// so a code listed twice ('*') gets its last cell. 0 for a white slot.
int FontGlyphCell(int32_t code, int32_t* x, int32_t* y);

// Builds the atlas of colour index colourIndex from FontSheetName: the sheet's
// ink (palette index 1) in palette entry colourIndex. Null when the sheet
// cannot be loaded, is smaller than SheetMinWidth x SheetMinHeight, or memory
// is short. The caller owns the atlas (free() it).
FontAtlas* BuildFontAtlas(int32_t colourIndex);

// The same from a sheet loaded once with LoadBmpIndexed, for building all
// sixteen variants from one read of the file. Null for a null or too small
// sheet, or when memory is short.
FontAtlas* BuildFontAtlasFromSheet(const IndexedImage* sheet, int32_t colourIndex);

// ---- Text and pages --------------------------------------------------------

// Colour indices of the colour-cycling attributes 20, 21 and 22, in phase
// order; row m - 20 has CycleLengths[m - 20] entries.
extern const int32_t CycleTable[3][8];
extern const int32_t CycleLengths[3];
constexpr int32_t RainbowLength = 48;
extern const int32_t RainbowTable[RainbowLength];
extern const unsigned char AsteriskFrames[6]; // "*ABCDE"
extern const unsigned char CodeE7Frames[18];  // "FGHIJKLMNOPQRSTUVW"

// The animation state shared by all pages for the whole run.
struct EffectPhaseState {
    int32_t Cycle20;
    int32_t Cycle21;
    int32_t Cycle22;
    int32_t Rainbow;
    int32_t Asterisk;
    int32_t CodeE7;
};
extern EffectPhaseState EffectPhases;
// Back to the start-of-run values (those of t = 0).
void ResetEffectPhases();

// Glyphs of the string at (x, y); LF returns to x and moves 16 down, CR is
// ignored. Glyph g is the cellWidth x cellHeight image at pixel
// g x cellWidth x cellHeight of the atlas; cells of more than 256 pixels
// would run past the atlas and draw nothing, as do sizes below 1.
void DrawString(uint32_t* dst, int32_t dstWidth, int32_t dstHeight, int32_t x, int32_t y, const FontAtlas* atlas,
                int32_t cellWidth, int32_t cellHeight, const char* text);

// Tiles the whole destination with space glyphs.
void FillWithSpaces(uint32_t* dst, int32_t dstWidth, int32_t dstHeight, const FontAtlas* atlas, int32_t cellWidth,
                    int32_t cellHeight);

// Draws all 800 cells of page `page` (0..7) at (x0, y0): attributes 1..15
// put a colour in force, which starts at 1 and runs on across rows.
void DrawPageStatic(uint32_t* dst, int32_t dstWidth, int32_t dstHeight, int32_t x0, int32_t y0,
                    const FontAtlasSet atlases, const int32_t* attrGrid, int32_t cellWidth, int32_t cellHeight,
                    const unsigned char* charGrid, int32_t page);

// Draws only the given cells of page `page` (indices 0..799 within the page,
// ascending) exactly as DrawPageStatic draws them, in the colour in force
// there: the few cells of a page whose text changed, at rest.
void DrawPageCells(uint32_t* dst, int32_t dstWidth, int32_t dstHeight, int32_t x0, int32_t y0,
                   const FontAtlasSet atlases, const int32_t* attrGrid, int32_t cellWidth, int32_t cellHeight,
                   const unsigned char* charGrid, int32_t page, const int32_t* cells, int32_t count);

// Redraws only the cells whose look changes with time (attributes 20..22 and
// 30 and more, '*' and 0xE7) with the current EffectPhases, then sets the
// phases from t (ticks) for the next call.
void DrawPageAnimated(uint32_t* dst, int32_t dstWidth, int32_t dstHeight, int32_t x0, int32_t y0,
                      const FontAtlasSet atlases, const int32_t* attrGrid, int32_t cellWidth, int32_t cellHeight,
                      const unsigned char* charGrid, int32_t page, int32_t t);
