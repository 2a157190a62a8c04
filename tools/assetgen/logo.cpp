// The logo: block letters from a design file, filled with horizontal colour
// bands, lit along their top edges, outlined and given a drop shadow.
#include <algorithm>
#include <map>

#include "tools/assetgen/common.h"

namespace assetgen {
namespace {

struct Letter {
    std::vector<std::string> rows; // '.', '#', or a corner triangle 7 9 1 3
    int line = 0;
};

// Each character of a letter row becomes a blockW x blockH pixel block. gap is counted in blocks
// between letters.
struct TextLine {
    std::string text;
    int x = -1; // -1: centred
    int y = 0;
    int blockW = 0, blockH = 0, gap = 0;
    int line = 0;
};

// Rows y0 up to, but not including, y1 take this colour.
struct Band {
    int y0, y1, colour;
};

// Inside test for one pixel of a block. The corner triangles are named after
// the key of a numeric keypad where their right angle sits (7 top-left,
// 9 top-right, 1 bottom-left, 3 bottom-right): they round off the letters.
bool BlockCovers(char kind, int x, int y, int w, int h) {
    // Samples the pixel centre, so fx and fy lie strictly between 0 and 1. In a 4 x 4 block '3'
    // skips pixel (0,0), where 0.125 + 0.125 < 1, and covers (3,3), where 0.875 + 0.875 >= 1.
    double fx = (x + 0.5) / w, fy = (y + 0.5) / h;
    switch (kind) {
    case '#':
        return true;
    case '7':
        return (1 - fx) + (1 - fy) >= 1;
    case '9':
        return fx + (1 - fy) >= 1;
    case '1':
        return (1 - fx) + fy >= 1;
    case '3':
        return fx + fy >= 1;
    default:
        return false;
    }
}

// Returns the text between the first two double quotes and sets *end just past the closing one.
// Nothing is escaped, so the text cannot hold a quote.
std::string ParseQuoted(const std::string& file, int line, const std::string& text, size_t* end) {
    size_t a = text.find('"');
    size_t b = a == std::string::npos ? a : text.find('"', a + 1);
    if (b == std::string::npos) throw SourceError(file, line, "expected a quoted text");
    *end = b + 1;
    return text.substr(a + 1, b - a - 1);
}

} // namespace

// One pass over the design collects the settings and letter art. The text is then drawn into a
// mask of face pixels, the outline is grown around it, and each pixel gets its band, highlight,
// outline or shadow colour.
int RunLogo(int argc, char** argv) {
    if (argc != 2) throw UsageError("logo needs DESIGN OUT.bmp");
    const std::string file = argv[0];
    Palette pal;
    // Colour lines mark their index here, so any band, outline, shadow or highlight line must come
    // after the colour it names.
    bool colourSet[256] = {};
    colourSet[0] = true; // the background, black unless the design says otherwise
    int width = 0, height = 0;
    std::map<char, Letter> letters;
    std::vector<TextLine> lines;
    std::vector<Band> bands;
    int outlineWidth = 0, outlineColour = 0;
    int shadowDx = 0, shadowDy = 0, shadowColour = -1;
    int highlightColour = -1;

    auto colourRef = [&](int line, const std::string& w) {
        int c = ParseInt(file, line, w, 0, 255, "colour index");
        if (!colourSet[c]) throw SourceError(file, line, "colour " + w + " is used before it is defined");
        return c;
    };

    // Points at the letter whose rows are being read until "end"; std::map entries do not move
    // when others are added.
    Letter* open = nullptr;
    char openName = 0;
    for (const SourceLine& l : ReadSource(file, false)) {
        std::string t = l.text.substr(l.text.find_first_not_of(" \t"));
        // '#' is letter ink, so comments are lines starting with ';'.
        if (t[0] == ';') continue;
        if (open) {
            if (t == "end") {
                if (open->rows.empty()) throw SourceError(file, l.number, "letter has no rows");
                open = nullptr;
                continue;
            }
            if (t.find_first_not_of(".#7913") != std::string::npos)
                throw SourceError(file, l.number, "letter rows use only . # and the corners 7 9 1 3");
            // Every row must be as wide as the first one, so rows[0].size() is the letter's width
            // in blocks.
            if (!open->rows.empty() && t.size() != open->rows[0].size())
                throw SourceError(file, l.number, std::string("rows of letter '") + openName + "' differ in width");
            open->rows.push_back(t);
            continue;
        }
        std::vector<std::string> w = SplitWords(t);
        // Blank lines are already dropped, so w has at least one word.
        const std::string& k = w[0];
        // n counts the keyword too: need(3) means two values.
        auto need = [&](size_t n) {
            if (w.size() != n)
                throw SourceError(file, l.number, "\"" + k + "\" takes " + std::to_string(n - 1) + " values");
        };
        if (k == "size") {
            need(3);
            width = ParseInt(file, l.number, w[1], 4, 4096, "width");
            height = ParseInt(file, l.number, w[2], 1, 4096, "height");
            // WriteBmp8 rejects other widths, so the design is checked here with its line number.
            if (width % 4 != 0) throw SourceError(file, l.number, "width must be a multiple of 4");
        } else if (k == "colour") {
            need(3);
            int i = ParseInt(file, l.number, w[1], 0, 255, "colour index");
            pal.rgb[i] = ParseRgb(file, l.number, w[2]);
            colourSet[i] = true;
        } else if (k == "letter") {
            need(2);
            // "space" names ' ', which a one-character word cannot hold; any longer word yields 0
            // and is rejected.
            char name = w[1] == "space" ? ' ' : w[1].size() == 1 ? w[1][0] : 0;
            if (!name) throw SourceError(file, l.number, "a letter is one character or \"space\"");
            if (letters.count(name)) throw SourceError(file, l.number, "letter '" + w[1] + "' defined twice");
            // Creates the entry that the following rows fill.
            open = &letters[name];
            open->line = l.number;
            openName = name;
        } else if (k == "line") {
            // line "TEXT" x|centre Y blockW blockH gap
            size_t end = 0;
            TextLine tl;
            tl.text = ParseQuoted(file, l.number, t, &end);
            tl.line = l.number;
            // The five values are read from the text after the closing quote.
            std::vector<std::string> v = SplitWords(t.substr(end));
            if (v.size() != 5)
                throw SourceError(file, l.number, "expected: line \"TEXT\" X|centre Y BLOCKW BLOCKH GAP");
            // "centre" is stored as -1 and resolved once the text width is known.
            tl.x = v[0] == "centre" ? -1 : ParseInt(file, l.number, v[0], 0, 4095, "x");
            tl.y = ParseInt(file, l.number, v[1], 0, 4095, "y");
            tl.blockW = ParseInt(file, l.number, v[2], 1, 256, "block width");
            tl.blockH = ParseInt(file, l.number, v[3], 1, 256, "block height");
            tl.gap = ParseInt(file, l.number, v[4], 0, 16, "gap");
            lines.push_back(tl);
        } else if (k == "band") {
            need(4);
            Band b{ParseInt(file, l.number, w[1], 0, 4096, "band start"),
                   ParseInt(file, l.number, w[2], 0, 4096, "band end"), colourRef(l.number, w[3])};
            if (b.y1 <= b.y0) throw SourceError(file, l.number, "band ends before it starts");
            bands.push_back(b);
        } else if (k == "outline") {
            need(3);
            // A width of 0 gives no outline, since each paper pixel then only tests itself.
            outlineWidth = ParseInt(file, l.number, w[1], 0, 8, "outline width");
            outlineColour = colourRef(l.number, w[2]);
        } else if (k == "shadow") {
            need(4);
            shadowDx = ParseInt(file, l.number, w[1], -16, 16, "shadow x offset");
            shadowDy = ParseInt(file, l.number, w[2], -16, 16, "shadow y offset");
            shadowColour = colourRef(l.number, w[3]);
        } else if (k == "highlight") {
            need(2);
            highlightColour = colourRef(l.number, w[1]);
        } else {
            throw SourceError(file, l.number, "unknown keyword \"" + k + "\"");
        }
    }
    if (open) throw std::runtime_error(file + ": letter '" + std::string(1, openName) + "' has no \"end\"");
    if (width == 0) throw std::runtime_error(file + ": no \"size\" given");
    if (lines.empty()) throw std::runtime_error(file + ": no \"line\" of text given");

    // 0 paper, 1 letter face, 2 outline.
    std::vector<uint8_t> mask(static_cast<size_t>(width) * height, 0);
    // A line's width in blocks is the sum of its letters' widths plus one gap between each pair.
    // "AB" with widths 5 and 4 and gap 1 gives 10 blocks, so 60 pixels at blockW 6. Its height is
    // that of the tallest letter.
    for (const TextLine& tl : lines) {
        int blocks = 0, rows = 0;
        for (size_t i = 0; i < tl.text.size(); ++i) {
            auto it = letters.find(tl.text[i]);
            if (it == letters.end())
                throw SourceError(file, tl.line, "no letter '" + std::string(1, tl.text[i]) + "' is defined");
            blocks += static_cast<int>(it->second.rows[0].size()) + (i ? tl.gap : 0);
            rows = std::max(rows, static_cast<int>(it->second.rows.size()));
        }
        int textW = blocks * tl.blockW, textH = rows * tl.blockH;
        // Centring 60 pixels in a 320-wide picture gives x0 = 130.
        int x0 = tl.x < 0 ? (width - textW) / 2 : tl.x;
        // The outline widens the text on all four sides; the shadow offset is added on the right
        // and bottom only when positive.
        if (x0 - outlineWidth < 0 || x0 + textW + outlineWidth + std::max(shadowDx, 0) > width ||
            tl.y - outlineWidth < 0 || tl.y + textH + outlineWidth + std::max(shadowDy, 0) > height)
            throw SourceError(file, tl.line, "the text with its outline and shadow leaves the picture");
        int bx = 0;
        for (char c : tl.text) {
            // Every character was found in letters above, so this lookup adds nothing.
            const Letter& L = letters[c];
            for (size_t r = 0; r < L.rows.size(); ++r)
                for (size_t q = 0; q < L.rows[r].size(); ++q)
                    for (int y = 0; y < tl.blockH; ++y)
                        for (int x = 0; x < tl.blockW; ++x)
                            if (BlockCovers(L.rows[r][q], x, y, tl.blockW, tl.blockH))
                                mask[(tl.y + r * tl.blockH + y) * width + x0 + (bx + q) * tl.blockW + x] = 1;
            // Moves past this letter and its gap.
            bx += static_cast<int>(L.rows[0].size()) + tl.gap;
        }
    }
    // Outline: paper within outlineWidth pixels (square neighbourhood) of a face.
    std::vector<uint8_t> shape = mask;
    // Only face pixels of mask are tested, so the outline does not grow from itself. With width 2,
    // a paper pixel two columns from a face becomes outline and one three columns away does not.
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            if (mask[y * width + x]) continue;
            // The dy loop stops as soon as the pixel is marked, and the break ends its dx scan.
            for (int dy = -outlineWidth; dy <= outlineWidth && !shape[y * width + x]; ++dy)
                for (int dx = -outlineWidth; dx <= outlineWidth; ++dx) {
                    int sx = x + dx, sy = y + dy;
                    if (sx >= 0 && sy >= 0 && sx < width && sy < height && mask[sy * width + sx] == 1) {
                        shape[y * width + x] = 2;
                        break;
                    }
                }
        }

    Picture pic;
    pic.width = width;
    pic.height = height;
    pic.index.assign(static_cast<size_t>(width) * height, 0);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            uint8_t& out = pic.index[y * width + x];
            uint8_t s = shape[y * width + x];
            if (s == 2) {
                out = static_cast<uint8_t>(outlineColour);
            } else if (s == 1) {
                // Overlapping bands resolve to the one listed last, since each match overwrites c.
                int c = -1;
                for (const Band& b : bands)
                    if (y >= b.y0 && y < b.y1) c = b.colour;
                if (c < 0) throw std::runtime_error(file + ": no band covers letter row " + std::to_string(y));
                // A face pixel on row 0, or below a pixel that is not face (paper or outline),
                // takes the highlight.
                if (highlightColour >= 0 && (y == 0 || shape[(y - 1) * width + x] != 1)) c = highlightColour;
                out = static_cast<uint8_t>(c);
            } else if (shadowColour >= 0) {
                int sx = x - shadowDx, sy = y - shadowDy;
                if (sx >= 0 && sy >= 0 && sx < width && sy < height && shape[sy * width + sx])
                    out = static_cast<uint8_t>(shadowColour);
            }
        }
    WriteBmp8(argv[1], pic, pal);
    return 0;
}

} // namespace assetgen
