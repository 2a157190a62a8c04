// What a party needs around the show: the command line, the unattended show,
// the presenter keys, the music switch, kiosk behaviour. With no option given
// the show behaves as it always has, apart from the extra keys.
#pragma once

#include <cstddef>
#include <cstdint>

// The build gives every program the one version (cmake/tamrix.cmake).
#ifndef TAMRIX_VERSION
#error "TAMRIX_VERSION comes from the build: project(VERSION) in CMakeLists.txt"
#endif

struct PartyOptions {
    int Help;
    int Version;
    int32_t AutoMs; // --auto: rest per page in milliseconds; 0 for none
    int FullScreen; // --fullscreen, or implied by --kiosk
    int Kiosk;      // Esc does not end the show; pointer hidden
    int Sharp;      // full screen scales by whole steps only
    int Mute;       // start with the music paused
    int32_t StartPage;
    const char* DataDir; // --data, inside the parsed line's copy; null for none
};

extern PartyOptions ShowOptions;

// Reads the options of a command line (arguments only, no program name).
// 1 when every option is good; else 0 with one line for the user (without
// the program's name) in error. The values point into storage of the
// parser's own that lives until the next call.
int ParsePartyOptions(const char* commandLine, PartyOptions* options, char* error, size_t errorSize);

// The --help text.
extern const char PartyUsage[];

// Before start-up: reads the command line into ShowOptions, answers --help and
// --version, enters the --data folder. -1 when the show may start, else the
// exit status (0 after --help or --version, 2 for a bad command line).
int PartyBegin(const char* commandLine);

// Page-level questions about the loaded page book.
int PageHasText(const unsigned char* charGrid, int32_t page);
// First and last page with text, -1 when every page is blank.
int32_t FirstPageWithText(const unsigned char* charGrid);
int32_t LastPageWithText(const unsigned char* charGrid);
// The next page with text after `page`, wrapping from the last to the first;
// -1 when no other page has text.
int32_t NextPageWithText(const unsigned char* charGrid, int32_t page);

// At the end of start-up, just before the first frame.
void PartyStarted(void);

// Frame-loop steps: before the turn step (unattended show, live pages) and
// after the message pump with the key it handled (the extra keys).
void PartyBeforeFrame(void);
void PartyAfterPump(int key);

// Puts the party state back to its start-of-process values (tests).
void ResetPartyState(void);
