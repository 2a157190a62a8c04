// What a party needs around the show: the unattended show, the presenter
// keys, the music switch, kiosk behaviour, and the one rule for what a key
// does. With no option given the show behaves as it always has, apart from
// the extra keys.
#pragma once

#include <cstddef>
#include <cstdint>

#include "app/options.h"

struct Show;

// Before start-up: reads the command line into the show's options, answers
// --help and --version, enters the --data folder. -1 when the show may start,
// else the exit status (0 after --help or --version, 2 for a bad command
// line).
int PartyBegin(Show* show, const char* commandLine);

// Page-level questions about the loaded page book.
int PageHasText(const unsigned char* charGrid, int32_t page);
// First and last page with text, -1 when every page is blank.
int32_t FirstPageWithText(const unsigned char* charGrid);
int32_t LastPageWithText(const unsigned char* charGrid);
// The next page with text after `page`, wrapping from the last to the first;
// -1 when no other page has text.
int32_t NextPageWithText(const unsigned char* charGrid, int32_t page);

// At the end of start-up, just before the first frame.
void PartyStarted(Show* show);

// Before the turn step of every frame: the unattended show, the live pages.
void PartyBeforeFrame(Show* show);

// What a key the message pump took does, in every mode: the arrows, Esc and
// the window's quit message as they always did, then the presenter keys,
// digits, Home and End, M, and the kiosk's refusal of Esc. `key` is what
// PumpMessages returned (0 when no key came).
void ShowKey(Show* show, int key);
