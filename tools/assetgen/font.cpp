// The font sheet: 8 x 8 glyph art, each pixel doubled to 2 x 2, laid out in
// the five sheet rows the atlas builder cuts into character slots.
#include <map>
#include <set>

#include "tools/assetgen/common.h"

namespace assetgen {
namespace {

// A cell is 8 x 8 art doubled to 16 x 16 pixels.
constexpr int kCell = 16;
constexpr int kSheetWidth = 26 * kCell; // 416: the widest row, and a multiple of 4
// Five rows of cells, 80 pixels high.
constexpr int kSheetHeight = 5 * kCell;

// The glyph names of each sheet row, in cell order. A name is the character
// itself, "space", or an animation frame ("star N", "emblem N").
std::vector<std::vector<std::string>> SheetNames() {
    // Row lengths are 26 letters, 10 digits plus space, 24 punctuation marks, 6 star frames and 18
    // emblem frames, all within the 26 cells of the widest row.
    std::vector<std::vector<std::string>> rows(5);
    for (char c = 'a'; c <= 'z'; ++c) rows[0].push_back(std::string(1, c));
    // Digits run 1 to 9, then 0, in cell order.
    for (char c : std::string("1234567890")) rows[1].push_back(std::string(1, c));
    rows[1].push_back("space");
    for (char c : std::string(",.:;/<>?[]=*@!\"#$%&'()-+")) rows[2].push_back(std::string(1, c));
    for (int i = 0; i < 6; ++i) rows[3].push_back("star " + std::to_string(i));
    for (int i = 0; i < 18; ++i) rows[4].push_back("emblem " + std::to_string(i));
    return rows;
}

using Glyph = std::vector<std::string>; // 8 rows of 8 '.' or '#'

// Reads "glyph NAME" headers, each followed by its 8 art rows, or "glyph NAME = OTHER" aliases.
// Every name of the sheet must end up defined exactly once, and any other name is rejected.
std::map<std::string, Glyph> ReadGlyphs(const std::string& path) {
    std::set<std::string> known;
    for (const auto& row : SheetNames()) known.insert(row.begin(), row.end());

    std::map<std::string, Glyph> glyphs;
    std::map<std::string, int> definedAt;
    std::string current;
    int currentLine = 0;
    // Closes the glyph being collected, which must have exactly 8 rows; it runs at each new header
    // and at end of file.
    auto finish = [&]() {
        if (!current.empty() && glyphs[current].size() != 8)
            throw SourceError(path, currentLine,
                              "glyph \"" + current + "\" has " + std::to_string(glyphs[current].size()) +
                                  " rows, needs 8");
        current.clear();
    };
    // '#' is ink here, so comments are lines that start with ';'.
    for (const SourceLine& l : ReadSource(path, false)) {
        // ReadSource keeps leading blanks, so they are removed here; blank lines are already
        // dropped, so t is never empty.
        std::string t = l.text.substr(l.text.find_first_not_of(" \t"));
        if (t[0] == ';') continue;
        // rfind at position 0 is a prefix test.
        if (t.rfind("glyph ", 0) == 0) {
            finish();
            // For "glyph star 0 = *" the name is "star 0" and the alias is "*".
            std::string name = t.substr(6);
            std::string alias;
            size_t eq = name.find(" = ");
            if (eq != std::string::npos) {
                alias = name.substr(eq + 3);
                name = name.substr(0, eq);
            }
            if (!known.count(name)) throw SourceError(path, l.number, "\"" + name + "\" is not a glyph of the sheet");
            if (definedAt.count(name))
                throw SourceError(path, l.number,
                                  "glyph \"" + name + "\" already defined on line " + std::to_string(definedAt[name]));
            definedAt[name] = l.number;
            if (!alias.empty()) {
                // "glyph star 0 = *": the same art as an earlier glyph.
                auto it = glyphs.find(alias);
                // The alias must be an earlier glyph with all 8 rows; finish() above has already
                // checked the glyph just closed.
                if (it == glyphs.end() || it->second.size() != 8)
                    throw SourceError(path, l.number, "\"" + alias + "\" is not a complete glyph defined above");
                glyphs[name] = it->second;
                // An alias leaves current empty, so art rows after it are rejected as outside a
                // glyph.
                continue;
            }
            current = name;
            currentLine = l.number;
            // Creates the empty entry that the row checks and finish() inspect.
            glyphs[name];
            continue;
        }
        if (current.empty()) throw SourceError(path, l.number, "art row outside a glyph (missing \"glyph NAME\")");
        if (t.size() != 8 || t.find_first_not_of(".#") != std::string::npos)
            throw SourceError(path, l.number, "art row must be 8 characters of '.' and '#'");
        if (glyphs[current].size() == 8)
            throw SourceError(path, l.number, "glyph \"" + current + "\" has more than 8 rows");
        glyphs[current].push_back(t);
    }
    // Closes the last glyph, which no further header would close.
    finish();
    for (const auto& row : SheetNames())
        for (const std::string& name : row)
            if (!glyphs.count(name)) throw std::runtime_error(path + ": glyph \"" + name + "\" is missing");
    return glyphs;
}

} // namespace

int RunFont(int argc, char** argv) {
    if (argc != 3) throw UsageError("font needs GLYPHS PALETTE OUT.bmp");
    // argv holds only the three operands, not the command name.
    std::map<std::string, Glyph> glyphs = ReadGlyphs(argv[0]);
    int colours = 0;
    Palette pal = ReadPalette(argv[1], &colours);
    if (colours != 16) throw std::runtime_error(std::string(argv[1]) + ": the font palette needs exactly 16 colours");

    Picture pic;
    pic.width = kSheetWidth;
    pic.height = kSheetHeight;
    // Index 0 is the background; each ink pixel becomes index 1.
    pic.index.assign(static_cast<size_t>(pic.width) * pic.height, 0);
    const auto rows = SheetNames();
    for (size_t r = 0; r < rows.size(); ++r) {
        for (size_t j = 0; j < rows[r].size(); ++j) {
            // ReadGlyphs has checked that every sheet name is defined, so this lookup never adds
            // an empty glyph.
            const Glyph& g = glyphs[rows[r][j]];
            for (int y = 0; y < 16; ++y)
                for (int x = 0; x < 16; ++x)
                    if (g[y / 2][x / 2] == '#') pic.index[(r * kCell + y) * pic.width + j * kCell + x] = 1;
        }
    }
    WriteBmp8(argv[2], pic, pal);
    return 0;
}

} // namespace assetgen
