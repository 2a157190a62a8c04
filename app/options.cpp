// The command line's options, their table and parser, and the --help text.
#include "app/options.h"

#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/cmdline.h"

// Printed whole to standard output by PartyBegin for --help or -h. The ranges it gives for --auto
// (1 to 3600) and --page (1 to 8) are the ones ParseSeconds and ParsePage below enforce.
const char PartyUsage[] = "usage: tamrix [OPTION]...\n"
                          "Shows the Tamrix party information screen: eight pages of text under a\n"
                          "swinging logo, with music. Run it in a folder holding tamrix.dat (or the\n"
                          "loose files) and trainer.mod, or name one with --data; else the installed\n"
                          "data (PREFIX/share/tamrix beside PREFIX/bin/tamrix) is shown.\n"
                          "\n"
                          "  --auto SECONDS  unattended show: each page stays SECONDS at rest (1 to\n"
                          "                  3600, fractions allowed), then the next page with text\n"
                          "                  comes, and after the last the first; a key restarts the wait\n"
                          "  --fullscreen    start in full screen (the picture keeps its proportions)\n"
                          "  --sharp         in full screen, scale by whole steps only (crisp pixels)\n"
                          "  --kiosk         full screen without mouse pointer; Esc does not end the\n"
                          "                  show (closing the window, Alt+F4, SIGTERM, SIGINT do)\n"
                          "  --mute          start with the music off (M switches it on)\n"
                          "  --page N        start on page N (1 to 8)\n"
                          "  --data DIR      run on the data in DIR\n"
                          "  --new-show DIR  copy the shipped text, logo, font and module into DIR (a\n"
                          "                  new folder, or one without a show) to edit, and end\n"
                          "  --help          print this and end\n"
                          "  --version       print the version and end\n"
                          "\n"
                          "Keys:\n"
                          "  Right, Page Down, Space    next page\n"
                          "  Left, Page Up, Backspace   previous page\n"
                          "  Home, End                  first, last page with text\n"
                          "  1 to 8                     that page\n"
                          "  M                          music off and on\n"
                          "  F11, Alt+Enter             full screen and back\n"
                          "  Esc                        end the show (not with --kiosk)\n"
                          "\n"
                          "Environment:\n"
                          "  TAMRIX_DEPTH  the desktop depth the window reports: 15, 16, 24 or 32\n"
                          "                (default 32); 8 shows the unsupported-depth message\n"
                          "  TAMRIX_HOST   sdl (the default) or headless (for tamrix-record)\n"
                          "  TAMRIX_SCALE  whole: full screen scales by whole steps (what --sharp sets)\n"
                          "\n"
                          "Exit status: 0 when the show ended normally, 2 for a bad command line or\n"
                          "no display, 3 to 5 when the data could not be loaded.\n";

namespace {

// The copy of the command line's arguments that option values point into.
char* ArgumentStore;

// Each entry is name, TakesValue, Recorded. "-h" sets Help just as "--help" does, and
// FindProgramOption matches whole names only, so an abbreviation such as "--full" is an unknown
// option.
const ProgramOption Known[] = {
    {"--help", 0, 0},  {"--version", 0, 0}, {"--auto", 1, 1}, {"--fullscreen", 0, 1}, {"--kiosk", 0, 1},
    {"--sharp", 0, 1}, {"--mute", 0, 1},    {"--page", 1, 1}, {"--data", 1, 0},       {"-h", 0, 0},
};

// Writes the message into the caller's buffer and returns 0, so a failure can be recorded and the
// loop stopped with ok = Error(...).
__attribute__((format(printf, 3, 4))) int Error(char* error, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(error, size, format, args);
    va_end(args);
    return 0;
}

// Exactly one digit from 1 to 8, stored counting from 0: "3" gives 2. Both "" (its first byte is
// the terminator, below '1') and "10" (a second byte) are refused.
int ParsePage(const char* text, int32_t* page) {
    if (text[0] < '1' || text[0] > '8' || text[1]) return 0;
    *page = text[0] - '1';
    return 1;
}

} // namespace

// Each byte becomes a piece of one character, or four for an escape. A piece that would not fit
// together with the terminator ends the copy, so an escape is never cut in half. For example, size
// 4 and text "\x1b" give "". Bytes from 0x80 up pass through unchanged.
void ShownOnTerminal(const char* text, char* out, size_t size) {
    if (!size) return;
    size_t used = 0;
    for (const unsigned char* p = (const unsigned char*)text; *p; p++) {
        char piece[8];
        if (*p < 0x20 || *p == 0x7F)
            std::snprintf(piece, sizeof piece, "\\x%02x", *p);
        else
            std::snprintf(piece, sizeof piece, "%c", *p);
        size_t n = std::strlen(piece);
        if (used + n + 1 > size) break;
        std::memcpy(out + used, piece, n);
        used += n;
    }
    out[used] = 0;
}

// A linear search in which the length has to equal the whole name. "--data" with length 6 is
// found, while a length of 5 finds nothing.
const ProgramOption* FindProgramOption(const char* name, size_t length) {
    for (const ProgramOption& o : Known) {
        if (std::strlen(o.Name) == length && std::strncmp(o.Name, name, length) == 0) return &o;
    }
    return nullptr;
}

// The character scan runs first so that strtod cannot accept a sign, an exponent, spaces, "inf" or
// "nan". A second point stops strtod and leaves *end non-zero, so "1.2.3" is refused, and so is
// "." (nothing parsed). "2.5" gives 2500.
int ParseSeconds(const char* text, double least, double most, int32_t* milliseconds) {
    if (!*text) return 0;
    for (const char* p = text; *p; p++) {
        if (!((*p >= '0' && *p <= '9') || *p == '.')) return 0;
    }
    char* end = nullptr;
    double seconds = std::strtod(text, &end);
    if (*end || !(seconds >= least && seconds <= most)) return 0;
    *milliseconds = (int32_t)std::llround(seconds * 1000.0);
    return 1;
}

// The options and the error line are cleared first. The previous call's store is freed, so option
// values from that call no longer point anywhere valid.
int ParsePartyOptions(const char* commandLine, PartyOptions* options, char* error, size_t errorSize) {
    std::memset(options, 0, sizeof *options);
    if (error && errorSize) error[0] = 0;
    std::free(ArgumentStore);
    size_t length = std::strlen(commandLine);
    // Every argument fits in the line's length; the arguments follow one
    // another in the store, each with its terminator.
    ArgumentStore = (char*)std::malloc(2 * length + 2);
    // Holds one argument at a time. It is overwritten on every pass and freed at the end, so
    // nothing kept may point into it.
    char* current = (char*)std::malloc(length + 1);
    if (!ArgumentStore || !current) {
        std::free(current);
        return Error(error, errorSize, "no memory for the command line");
    }
    char* store = ArgumentStore;
    const char* cursor = commandLine;
    int ok = 1;
    while (ok && NextCommandLineArgument(&cursor, current)) {
        const char* equals = std::strchr(current, '=');
        // For "--page=3" the name is the 6 bytes before '='. An argument without a leading dash is
        // taken whole, so it goes to the "unexpected argument" error even when it contains '='.
        size_t nameLength = equals && current[0] == '-' ? (size_t)(equals - current) : std::strlen(current);
        const ProgramOption* option = current[0] == '-' ? FindProgramOption(current, nameLength) : nullptr;
        if (!option) {
            ok = current[0] == '-'
                     ? Error(error, errorSize, "unknown option %s", current)
                     : Error(error, errorSize, "unexpected argument \"%s\" (options start with --)", current);
            break;
        }
        const char* value = nullptr;
        // A value comes either after '=' inside current, or as the whole next argument read
        // straight into the store.
        if (option->TakesValue) {
            if (equals) {
                value = equals + 1;
            } else {
                // The value is the next argument, whatever it looks like: a
                // folder may well start with a dash.
                if (!NextCommandLineArgument(&cursor, store)) {
                    ok = Error(error, errorSize, "%s needs a value", option->Name);
                    break;
                }
                // Advancing past the terminator keeps this value when the next value or --data
                // copy is written into the store.
                value = store;
                store += std::strlen(store) + 1;
            }
        } else if (equals) {
            ok = Error(error, errorSize, "%s takes no value", option->Name);
            break;
        }
        // A repeated option is simply applied again, and the last value given wins: "--page 2
        // --page 5" starts on page 5.
        const char* name = option->Name;
        if (!std::strcmp(name, "--help") || !std::strcmp(name, "-h")) {
            options->Help = 1;
        } else if (!std::strcmp(name, "--version")) {
            options->Version = 1;
        } else if (!std::strcmp(name, "--auto")) {
            // "--auto 1.5" stores 1500. A refused value leaves ok at 0, and the loop ends at its
            // next test.
            if (!ParseSeconds(value, 1.0, 3600.0, &options->AutoMs))
                ok = Error(error, errorSize, "--auto %s: SECONDS must be a number from 1 to 3600", value);
        } else if (!std::strcmp(name, "--fullscreen")) {
            options->FullScreen = 1;
        } else if (!std::strcmp(name, "--kiosk")) {
            options->Kiosk = 1;
            // Kiosk implies full screen, whatever order the options come in.
            options->FullScreen = 1;
        } else if (!std::strcmp(name, "--sharp")) {
            options->Sharp = 1;
        } else if (!std::strcmp(name, "--mute")) {
            options->Mute = 1;
        } else if (!std::strcmp(name, "--page")) {
            if (!ParsePage(value, &options->StartPage))
                ok = Error(error, errorSize, "--page %s: N must be a page number from 1 to 8", value);
        } else if (!std::strcmp(name, "--data")) {
            // Catches both "--data=" and an empty next argument, before any folder is entered.
            if (!*value) {
                ok = Error(error, errorSize, "--data needs a folder");
            } else if (equals) {
                // Keep the value in the store too: `current` is reused.
                std::strcpy(store, value);
                // With "--data=DIR" the value points into current, which the next argument
                // overwrites, so it is copied into the store first.
                options->DataDir = store;
                store += std::strlen(store) + 1;
            } else {
                // A value given as a separate argument is already in the store and is used where
                // it stands.
                options->DataDir = value;
            }
        }
    }
    // Only the scratch argument is freed. ArgumentStore stays allocated until the next call,
    // because DataDir points into it.
    std::free(current);
    return ok;
}
