// The program's command line: the options a party needs around the show, one
// table of them (tamrix-record passes the same ones on), their parser and the
// --help text. With no option given the show behaves as it always has.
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

// One option of the program's command line.
struct ProgramOption {
    const char* Name;
    int TakesValue;
    // A recording passes it on to the program it runs (tamrix-record).
    int Recorded;
};

// The option of that name (length bytes of `name`), or null.
const ProgramOption* FindProgramOption(const char* name, size_t length);

// Reads the options of a command line (arguments only, no program name).
// 1 when every option is good; else 0 with one line for the user (without
// the program's name) in error. The values point into storage of the
// parser's own that lives until the next call.
int ParsePartyOptions(const char* commandLine, PartyOptions* options, char* error, size_t errorSize);

// Seconds written as a plain decimal number (digits and at most one point,
// fractions allowed) from `least` to `most`, in milliseconds. 1 when good.
// Every tool reads its seconds with this, so a value one refuses the others
// refuse too.
int ParseSeconds(const char* text, double least, double most, int32_t* milliseconds);

// `text` as it may be shown on a terminal: control characters (C0 and DEL)
// as \xHH, so a value typed into an option can neither move the cursor nor
// retitle the window. Cut to fit `size`.
void ShownOnTerminal(const char* text, char* out, size_t size);

// The --help text.
extern const char PartyUsage[];
