/*
 * Turns text source files into checked values and writes the results as 8-bit BMP files.
 * ReadSource yields numbered, non-blank lines, and SplitWords, ParseInt and ParseRgb turn them
 * into values. Bad input raises SourceError, whose message names the file and line. ReadPalette is
 * built from these four. WriteBmp8 lays out the headers, a full 256-entry palette and bottom-up
 * rows in memory, then hands the bytes to WriteFile, which puts them in place with a rename.
 */
#include "tools/assetgen/common.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace assetgen {

std::vector<SourceLine> ReadSource(const std::string& path, bool hashComments) {
    // Binary mode keeps the '\r' of CRLF files in each line, so it is stripped by hand below and
    // both line endings read the same.
    std::ifstream in(path, std::ios::binary);
    if (!in) throw std::runtime_error(path + ": cannot open: " + std::strerror(errno));
    std::vector<SourceLine> lines;
    std::string text;
    // Counts every physical line, including the blank and comment-only ones that are dropped, so
    // reported numbers match what an editor shows.
    int number = 0;
    while (std::getline(in, text)) {
        ++number;
        if (!text.empty() && text.back() == '\r') text.pop_back();
        if (hashComments) {
            size_t hash = text.find('#');
            // Everything from the first '#' on is cut, the '#' included.
            if (hash != std::string::npos) text.erase(hash);
        }
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
        // Only trailing blanks were removed, so kept text still has its leading indent; for
        // example "  3 ff0000 # red" is kept as "  3 ff0000".
        size_t first = text.find_first_not_of(" \t");
        if (first == std::string::npos) continue;
        lines.push_back({number, text});
    }
    return lines;
}

// Stream extraction splits on any run of whitespace; blank or empty text gives an empty vector.
std::vector<std::string> SplitWords(const std::string& text) {
    std::vector<std::string> words;
    std::istringstream in(text);
    std::string w;
    while (in >> w) words.push_back(w);
    return words;
}

// std::stol parses as much as it can in base 10. A failed parse or a value outside long sets ok to
// false. Leftover characters, as in "12x", make used differ from the word's length. Either way the
// word is reported as "not a number". For "300" with 0..255 the message is "palette index 300 is
// outside 0..255".
int ParseInt(const std::string& file, int line, const std::string& word, int lo, int hi, const char* what) {
    size_t used = 0;
    long value = 0;
    bool ok = !word.empty();
    if (ok) {
        try {
            value = std::stol(word, &used, 10);
        } catch (...) {
            ok = false;
        }
    }
    if (!ok || used != word.size())
        throw SourceError(file, line, std::string(what) + " \"" + word + "\" is not a number");
    if (value < lo || value > hi)
        throw SourceError(file, line,
                          std::string(what) + " " + word + " is outside " + std::to_string(lo) + ".." +
                              std::to_string(hi));
    // The range check above keeps the value within [lo, hi], so the cast to int leaves it
    // unchanged.
    return static_cast<int>(value);
}

uint32_t ParseRgb(const std::string& file, int line, const std::string& word) {
    // The digit check comes first because stoul in base 16 would also take a "0x" prefix, a sign
    // or a short word; "ff8000" yields 0xFF8000.
    if (word.size() != 6 || word.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        throw SourceError(file, line, "colour \"" + word + "\" is not six hex digits");
    return static_cast<uint32_t>(std::stoul(word, nullptr, 16));
}

// The indices must be distinct and must cover 0..n-1 with no gap, where n is one past the highest
// index. Words after the colour, such as the name, are ignored. For indices 0, 1 and 3, n is 4 and
// index 2 is reported missing. count may be null.
Palette ReadPalette(const std::string& path, int* count) {
    Palette pal;
    bool seen[256] = {};
    int n = 0;
    for (const SourceLine& l : ReadSource(path, true)) {
        std::vector<std::string> w = SplitWords(l.text);
        if (w.size() < 2) throw SourceError(path, l.number, "expected \"index rrggbb [name]\"");
        int i = ParseInt(path, l.number, w[0], 0, 255, "palette index");
        if (seen[i]) throw SourceError(path, l.number, "palette index " + w[0] + " given twice");
        seen[i] = true;
        pal.rgb[i] = ParseRgb(path, l.number, w[1]);
        if (i + 1 > n) n = i + 1;
    }
    for (int i = 0; i < n; ++i)
        if (!seen[i]) throw std::runtime_error(path + ": palette index " + std::to_string(i) + " is missing");
    if (count) *count = n;
    return pal;
}

namespace {

// Little-endian, as BMP fields are stored; only the low 16 bits of v are written.
void Put16(std::vector<uint8_t>& b, uint32_t v) {
    b.push_back(v & 0xFF);
    b.push_back((v >> 8) & 0xFF);
}

// Low half first, so Put32(b, 0x12345) appends 45 23 01 00.
void Put32(std::vector<uint8_t>& b, uint32_t v) {
    Put16(b, v & 0xFFFF);
    Put16(b, v >> 16);
}

} // namespace

void WriteBmp8(const std::string& path, const Picture& pic, const Palette& pal) {
    // Rows of an 8-bit BMP are padded to 4 bytes, and this writer adds no padding, hence the width
    // rule.
    if (pic.width <= 0 || pic.height <= 0 || pic.width % 4 != 0)
        throw std::runtime_error(path + ": picture width must be a positive multiple of 4");
    const uint32_t pixels = static_cast<uint32_t>(pic.width) * pic.height;
    // 14-byte file header, 40-byte info header and 256 four-byte palette entries: pixel data
    // starts at 1078.
    const uint32_t offset = 14 + 40 + 1024;
    std::vector<uint8_t> b;
    b.reserve(offset + pixels);
    b.push_back('B');
    b.push_back('M');
    // For example, a 416 x 80 picture gives 33280 pixel bytes and a file size of 34358.
    Put32(b, offset + pixels); // file size
    Put32(b, 0);               // reserved
    Put32(b, offset);          // pixel data offset
    Put32(b, 40);              // info header size
    Put32(b, pic.width);
    Put32(b, pic.height); // positive: rows bottom-up
    Put16(b, 1);          // planes
    Put16(b, 8);          // bits per pixel
    Put32(b, 0);          // no compression
    Put32(b, pixels);
    Put32(b, 2835); // 72 dpi, so viewers show a sane size
    Put32(b, 2835);
    Put32(b, 256); // colours used
    Put32(b, 0);
    // Each palette entry is stored blue, green, red, then a zero byte.
    for (int i = 0; i < 256; ++i) {
        b.push_back(pal.rgb[i] & 0xFF);
        b.push_back((pal.rgb[i] >> 8) & 0xFF);
        b.push_back((pal.rgb[i] >> 16) & 0xFF);
        b.push_back(0);
    }
    // A positive height means bottom-up, so the last row of pic.index goes out first; pic.index
    // must hold width * height entries.
    for (int y = pic.height - 1; y >= 0; --y)
        b.insert(b.end(), pic.index.begin() + static_cast<size_t>(y) * pic.width,
                 pic.index.begin() + static_cast<size_t>(y + 1) * pic.width);
    WriteFile(path, b);
}

void WriteFile(const std::string& path, const std::vector<uint8_t>& bytes) {
    // Written beside the target under a new name of its own and renamed into
    // place, so an interrupted build never leaves a half file that looks up
    // to date, and a link planted under a guessable name is never written
    // through. Renaming replaces a link at the target itself, too.
    const size_t slash = path.rfind('/');
    // "out.bmp" gives ".", "/x.bmp" gives "/" and "a/b.bmp" gives "a", so the rename stays within
    // one folder.
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    std::string tmp = folder + "/.tamrix-assetgen.XXXXXX";
    // mkstemp replaces the XXXXXX in place and creates the file exclusively, readable only by its
    // owner.
    const int fd = ::mkstemp(tmp.data());
    if (fd < 0) throw std::runtime_error(path + ": cannot create: " + std::strerror(errno));
    // The umask can only be read by setting it, so it is set to 0 and restored at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask); // the mode any new file would get
    size_t done = 0;
    int error = 0;
    // write may store fewer bytes than asked, so the loop resumes at done; EINTR just retries.
    while (done < bytes.size() && !error) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno != EINTR) error = errno;
        if (n > 0) done += (size_t)n;
    }
    // close can report a failure of an earlier write, so its error counts too.
    if (::close(fd) != 0 && !error) error = errno;
    if (!error && std::rename(tmp.c_str(), path.c_str()) != 0) error = errno;
    // On any failure the temporary file is removed and the target is left as it was.
    if (error) {
        ::unlink(tmp.c_str());
        throw std::runtime_error(path + ": write failed: " + std::strerror(error));
    }
}

} // namespace assetgen
