// Where the desktop player's sound goes: an output that pulls stereo 16-bit
// frames on a thread of its own. musicout_host.cpp puts it on the host's
// audio output; another system can put its own sound calls behind these
// four functions in a file of its own.
#pragma once

#include <stdint.h>

typedef void (*MusicOutPull)(int16_t* out, int frames);

// Opens the output at `frequency` and starts pulling at once: 1, or 0 when
// there is no output to open.
int MusicOutOpen(int frequency, MusicOutPull pull);
// Returns once `pull` is no longer called.
void MusicOutClose(void);
// Keeps the pull from running between Lock and Unlock; usable whether the
// output is open or not.
void MusicOutLock(void);
void MusicOutUnlock(void);
