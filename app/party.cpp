// The command line, the unattended show and the extra keys.
#include "app/party.h"

#include <cstdarg>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/cmdline.h"
#include "app/datadir.h"
#include "app/livepages.h"
#include "app/music.h"
#include "app/scene.h"
#include "display/appflags.h"
#include "pagetext/pagetext.h"
#include "platform/win32.h"

PartyOptions ShowOptions;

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

struct OptionInfo {
    const char* Name;
    int TakesValue;
};
const OptionInfo Known[] = {{"--help", 0},  {"--version", 0}, {"--auto", 1}, {"--fullscreen", 0}, {"--kiosk", 0},
                            {"--sharp", 0}, {"--mute", 0},    {"--page", 1}, {"--data", 1},       {"-h", 0}};

const OptionInfo* FindOption(const char* name, size_t length) {
    for (const OptionInfo& o : Known) {
        if (std::strlen(o.Name) == length && std::strncmp(o.Name, name, length) == 0) return &o;
    }
    return nullptr;
}

__attribute__((format(printf, 3, 4))) int Error(char* error, size_t size, const char* format, ...) {
    va_list args;
    va_start(args, format);
    std::vsnprintf(error, size, format, args);
    va_end(args);
    return 0;
}

// Seconds as a decimal number (fractions allowed), 1 to 3600.
int ParseSeconds(const char* text, int32_t* milliseconds) {
    if (!*text) return 0;
    for (const char* p = text; *p; p++) {
        if (!((*p >= '0' && *p <= '9') || *p == '.')) return 0;
    }
    char* end = nullptr;
    double seconds = std::strtod(text, &end);
    if (*end || !(seconds >= 1.0 && seconds <= 3600.0)) return 0;
    *milliseconds = (int32_t)std::llround(seconds * 1000.0);
    return 1;
}

int ParsePage(const char* text, int32_t* page) {
    if (text[0] < '1' || text[0] > '8' || text[1]) return 0;
    *page = text[0] - '1';
    return 1;
}

} // namespace

int ParsePartyOptions(const char* commandLine, PartyOptions* options, char* error, size_t errorSize) {
    std::memset(options, 0, sizeof *options);
    if (error && errorSize) error[0] = 0;
    std::free(ArgumentStore);
    size_t length = std::strlen(commandLine);
    // Every argument fits in the line's length; the arguments follow one
    // another in the store, each with its terminator.
    ArgumentStore = (char*)std::malloc(2 * length + 2);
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
        size_t nameLength = equals && current[0] == '-' ? (size_t)(equals - current) : std::strlen(current);
        const OptionInfo* option = current[0] == '-' ? FindOption(current, nameLength) : nullptr;
        if (!option) {
            ok = current[0] == '-'
                     ? Error(error, errorSize, "unknown option %s", current)
                     : Error(error, errorSize, "unexpected argument \"%s\" (options start with --)", current);
            break;
        }
        const char* value = nullptr;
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
                value = store;
                store += std::strlen(store) + 1;
            }
        } else if (equals) {
            ok = Error(error, errorSize, "%s takes no value", option->Name);
            break;
        }
        const char* name = option->Name;
        if (!std::strcmp(name, "--help") || !std::strcmp(name, "-h")) {
            options->Help = 1;
        } else if (!std::strcmp(name, "--version")) {
            options->Version = 1;
        } else if (!std::strcmp(name, "--auto")) {
            if (!ParseSeconds(value, &options->AutoMs))
                ok = Error(error, errorSize, "--auto %s: SECONDS must be a number from 1 to 3600", value);
        } else if (!std::strcmp(name, "--fullscreen")) {
            options->FullScreen = 1;
        } else if (!std::strcmp(name, "--kiosk")) {
            options->Kiosk = 1;
            options->FullScreen = 1;
        } else if (!std::strcmp(name, "--sharp")) {
            options->Sharp = 1;
        } else if (!std::strcmp(name, "--mute")) {
            options->Mute = 1;
        } else if (!std::strcmp(name, "--page")) {
            if (!ParsePage(value, &options->StartPage))
                ok = Error(error, errorSize, "--page %s: N must be a page number from 1 to 8", value);
        } else if (!std::strcmp(name, "--data")) {
            if (!*value) {
                ok = Error(error, errorSize, "--data needs a folder");
            } else if (equals) {
                // Keep the value in the store too: `current` is reused.
                std::strcpy(store, value);
                options->DataDir = store;
                store += std::strlen(store) + 1;
            } else {
                options->DataDir = value;
            }
        }
    }
    std::free(current);
    return ok;
}

int PartyBegin(const char* commandLine) {
    char error[600];
    if (!ParsePartyOptions(commandLine ? commandLine : "", &ShowOptions, error, sizeof error)) {
        std::fprintf(stderr, "tamrix: %s; try --help\n", error);
        return 2;
    }
    if (ShowOptions.Help) {
        std::fputs(PartyUsage, stdout);
        return 0;
    }
    if (ShowOptions.Version) {
        std::printf("tamrix %s\n", TAMRIX_VERSION);
        return 0;
    }
    if (ShowOptions.DataDir && !SetCurrentDirectoryA(ShowOptions.DataDir)) {
        std::fprintf(stderr, "tamrix: --data %s: no such folder, or it cannot be entered; try --help\n",
                     ShowOptions.DataDir);
        return 2;
    }
    LookForData(ShowOptions.DataDir);
    return -1;
}

int PageHasText(const unsigned char* charGrid, int32_t page) {
    const unsigned char* cells = charGrid + page * PageCells;
    for (int32_t i = 0; i < PageCells; i++) {
        if (cells[i] != ' ') return 1;
    }
    return 0;
}

int32_t FirstPageWithText(const unsigned char* charGrid) {
    for (int32_t page = 0; page < PageCount; page++) {
        if (PageHasText(charGrid, page)) return page;
    }
    return -1;
}

int32_t LastPageWithText(const unsigned char* charGrid) {
    for (int32_t page = PageCount - 1; page >= 0; page--) {
        if (PageHasText(charGrid, page)) return page;
    }
    return -1;
}

int32_t NextPageWithText(const unsigned char* charGrid, int32_t page) {
    for (int32_t step = 1; step < PageCount; step++) {
        int32_t next = (page + step) % PageCount;
        if (PageHasText(charGrid, next)) return next;
    }
    return -1;
}

namespace {

// The unattended show: when the page came to rest (timeGetTime), and whether
// a turn was under way at the last look.
DWORD RestSince;
int WasTurning;

// Where the show is heading: the page that will be current once the turn
// under way (if any) has passed its deepest point.
int32_t Destination(void) {
    if (TurnRequest == 0 || TurnDirection != 1) return CurrentPage;
    return TurnTarget >= 0 ? TurnTarget : CurrentPage + TurnRequest;
}

// One drop-and-rise to `page`. A neighbour is asked for exactly as the arrow
// keys ask; any other page is a jump that the turn makes at its deepest
// point.
void TurnTo(int32_t page) {
    if (page == CurrentPage + 1 || page == CurrentPage - 1) {
        TurnRequest = page > CurrentPage ? 1 : -1;
        TurnTarget = -1;
    } else {
        TurnTarget = page;
        TurnRequest = page > CurrentPage ? 1 : -1;
    }
}

void JumpTo(int32_t page) {
    if (page < 0 || page >= PageCount || page == Destination()) return;
    TurnTo(page);
}

void AutoStep(void) {
    DWORD now = timeGetTime();
    if (TurnRequest != 0 || TurnClock != 0) {
        WasTurning = 1;
        return;
    }
    if (WasTurning) {
        // The wait starts when a turn ends, whoever asked for it.
        WasTurning = 0;
        RestSince = now;
        return;
    }
    if ((DWORD)(now - RestSince) < (DWORD)ShowOptions.AutoMs) return;
    RestSince = now;
    int32_t next = NextPageWithText(CharGrid, CurrentPage);
    if (next >= 0) TurnTo(next);
}

} // namespace

void PartyStarted(void) {
    RestSince = timeGetTime();
    LivePagesStart();
    // Full screen hides the pointer over the window already; a kiosk hides
    // it from the start, wherever it rests.
    if (ShowOptions.Kiosk) ShowCursor(FALSE);
}

void PartyBeforeFrame(void) {
    LivePagesStep();
    if (ShowOptions.AutoMs) AutoStep();
}

void PartyAfterPump(int key) {
    switch (key) {
    case VK_RIGHT: // the pump has asked for the turn, when it could
        if (CurrentPage < PageCount - 1) TurnTarget = -1;
        break;
    case VK_LEFT:
        if (CurrentPage > 0) TurnTarget = -1;
        break;
    case VK_NEXT:
    case VK_SPACE:
        if (CurrentPage < PageCount - 1) {
            TurnRequest = 1;
            TurnTarget = -1;
        }
        break;
    case VK_PRIOR:
    case VK_BACK:
        if (CurrentPage > 0) {
            TurnRequest = -1;
            TurnTarget = -1;
        }
        break;
    case VK_HOME:
        JumpTo(FirstPageWithText(CharGrid));
        break;
    case VK_END:
        JumpTo(LastPageWithText(CharGrid));
        break;
    case 'M':
        SetMusicMuted(!MusicMuted);
        break;
    case VK_ESCAPE:
        // A kiosk show ends only by closing the window or a signal.
        if (ShowOptions.Kiosk) QuitRequested = 0;
        return;
    default:
        if (key >= '1' && key <= '8') {
            JumpTo(key - '1');
            break;
        }
        return;
    }
    // Someone is at the keys: the page they chose gets the full wait.
    RestSince = timeGetTime();
}

void ResetPartyState(void) {
    std::memset(&ShowOptions, 0, sizeof ShowOptions);
    RestSince = 0;
    WasTurning = 0;
    TurnTarget = -1;
    MusicMuted = 0;
    ResetLivePages();
}
