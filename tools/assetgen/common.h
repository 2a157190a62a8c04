// Shared pieces of the asset generators: reading source text with line
// numbers, reporting faults by line, and writing 8-bit BMP files.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace assetgen {

// A fault in a source file. The message already names file and line, so the
// driver only has to print it.
struct SourceError : std::runtime_error {
    SourceError(const std::string& file, int line, const std::string& reason)
        : std::runtime_error(file + ":" + std::to_string(line) + ": " + reason) {}
};

// A wrong command line: the driver adds where to find the usage and exits 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct SourceLine {
    int number;       // 1-based, as an editor shows it
    std::string text; // comment and trailing blanks removed
};

// Reads a text source; '#' starts a comment unless the caller asks to keep it
// (glyph art uses '#' for ink). Blank lines are dropped.
std::vector<SourceLine> ReadSource(const std::string& path, bool hashComments);

// Splits on blanks and tabs.
std::vector<std::string> SplitWords(const std::string& text);

// Parses a whole decimal integer within [lo, hi]; fails with a reason.
int ParseInt(const std::string& file, int line, const std::string& word, int lo, int hi, const char* what);

// Parses "rrggbb" (six hex digits).
uint32_t ParseRgb(const std::string& file, int line, const std::string& word);

struct Palette {
    uint32_t rgb[256] = {}; // 0xRRGGBB; unused entries stay black
};

// Reads a palette file: lines "index rrggbb [name]".
Palette ReadPalette(const std::string& path, int* count);

// An 8-bit picture, top row first.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> index; // width * height palette indices
};

// Writes an uncompressed bottom-up 8-bit BMP with the 40-byte header and all
// 256 palette entries, the only kind our loader reads. Width must be a
// multiple of 4 so that no row padding exists.
void WriteBmp8(const std::string& path, const Picture& pic, const Palette& pal);

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes);

int RunFont(int argc, char** argv);
int RunLogo(int argc, char** argv);
int RunModule(int argc, char** argv);
int RunLogoFromPng(int argc, char** argv);

} // namespace assetgen
