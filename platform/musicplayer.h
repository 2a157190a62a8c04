// The player under the audio library's calls. bass.cpp checks the calls'
// arguments, keeps the handles and the error codes, and leaves the sound to
// the player its build links: player_openmpt.cpp on the desktop (libopenmpt,
// its output through musicout.h), player_web.cpp in a browser (the page's
// player). Every call but PlayerMix comes from the program's thread; an
// output that pulls calls PlayerMix (through BassMix) from its own.
#pragma once

#include <stddef.h>
#include <stdint.h>

// Modules held at once. The front end picks a free slot for each load and
// names it in every call below.
const int PlayerSlots = 8;

// Readies the player at `frequency` with no module: 1, or 0 when `output` is
// 1 and no output could be opened. With `output` 0 the modules play to
// nobody (the library's device 0).
int PlayerOpen(int frequency, int output);
// Stops and closes the output (returning once it no longer pulls) and
// forgets every module.
void PlayerClose(void);
// Resumes and stops the output; the modules keep their places meanwhile.
void PlayerStart(void);
void PlayerPause(void);

// Takes `size` bytes of module into the free `slot`: BASS_OK, or the audio
// library's error code when they cannot be played. The bytes stay the
// caller's. `loop` plays the module over and over, `ramp` ramps volume
// changes.
int PlayerLoad(int slot, const unsigned char* data, size_t size, int loop, int ramp);
// Starts the module in `slot` from where it stands: 1, or 0 when refused.
int PlayerPlay(int slot);
// What bass.h's BassMusicFramesPlayed, BassMusicIsPlaying and
// BassMusicIsSilent report for a loaded module.
long long PlayerFramesPlayed(int slot);
int PlayerIsPlaying(int slot);
int PlayerIsSilent(int slot);

// Adds the next `frames` stereo frames of the playing modules to `out`
// (silence already there). Adds nothing for a player that mixes elsewhere.
void PlayerMix(int16_t* out, int frames);
