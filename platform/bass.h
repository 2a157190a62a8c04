// The audio library's calls that the program makes, under the library's own
// names and argument orders, played here with libopenmpt.
//
// What this layer provides:
// - BASS_GetVersion reports 0x70000, the interface generation whose calls
//   and argument lists are the ones below.
// - BASS_Init opens one output through the host (an SDL2 audio device on a
//   desktop, memory or a WAV file on the headless host) at the frequency
//   asked for, 16-bit stereo. Device -1 (the default) and 1 (the first
//   device) open that output; device 0 is the library's "no sound" device:
//   modules load and play, but nothing is heard. Any other device, a
//   frequency outside 1000..384000, a second BASS_Init without BASS_Free, or
//   a host that has no audio output gives 0.
// - BASS_MusicLoad reads a module file by name from the file system (mem 0),
//   or from memory (mem non-zero, file pointing at `length` bytes). For a
//   file, `offset` is where the module starts and `length` 0 means "to the
//   end of the file". Anything libopenmpt cannot read as a module gives 0.
//   The load flags this layer knows:
//     BASS_MUSIC_RAMP (1)  ramp volume changes to avoid clicks (libopenmpt's
//                          default ramping; without the flag ramping is off)
//     BASS_MUSIC_LOOP (4)  play the module over and over; without it the
//                          module plays once and then falls silent
//   so the program's flags 5 play a looping module with ramping. Other bits
//   are accepted and ignored.
// - BASS_MusicPlay starts a loaded module from where it stands (its start
//   after loading). BASS_Start resumes output; output runs from BASS_Init on.
// - BASS_Pause stops the output: silence, and every module keeps its place
//   until BASS_Start.
// - BASS_Free stops the output, waits until the host no longer pulls
//   samples, and frees every loaded module.
//
// The calls may come from the program's thread while the host pulls samples
// from its own audio thread; the layer serialises the two itself.
#pragma once

#include <stdint.h>

#include "platform/system.h"

typedef DWORD HMUSIC;

#define BASS_MUSIC_RAMP 1
#define BASS_MUSIC_LOOP 4

DWORD BASS_GetVersion(void);
BOOL BASS_Init(int device, DWORD freq, DWORD flags, HWND win);
BOOL BASS_Start(void);
BOOL BASS_Pause(void);
HMUSIC BASS_MusicLoad(BOOL mem, void* file, DWORD offset, DWORD length, DWORD flags);
BOOL BASS_MusicPlay(HMUSIC handle);
BOOL BASS_Free(void);
// The error code of the last BASS_Init or BASS_MusicLoad: BASS_OK after a
// success, else one of the codes below.
int BASS_ErrorGetCode(void);

#define BASS_OK 0
#define BASS_ERROR_MEM 1       // no memory (or no free module slot)
#define BASS_ERROR_FILEOPEN 2  // the module file is missing, unreadable or not a regular file
#define BASS_ERROR_DRIVER 3    // no output device could be opened
#define BASS_ERROR_INIT 8      // BASS_Init has not succeeded
#define BASS_ERROR_ALREADY 14  // BASS_Init again without BASS_Free
#define BASS_ERROR_ILLPARAM 20 // an empty module in memory
#define BASS_ERROR_DEVICE 23   // a device number other than -1, 0 and 1
#define BASS_ERROR_FREQ 25     // a frequency outside 1000..384000
#define BASS_ERROR_FILEFORM 41 // not a module libopenmpt can read

// Not part of the library's interface: what tests and tamrix-record need to
// look inside the layer.

// Mixes `frames` stereo frames of the playing modules into `out`
// (interleaved 16-bit, left then right). This is what the host's output
// pulls; with device 0 a caller may pull by hand. Silence when the layer is
// not initialised or nothing plays.
void BassMix(int16_t* out, int frames);

// Frames the module has delivered since BASS_MusicPlay (before it ended, for
// a module that does not loop); -1 for an unknown handle.
long long BassMusicFramesPlayed(HMUSIC handle);

// 1 while the module plays, 0 once a non-looping module has ended or for an
// unknown handle.
int BassMusicIsPlaying(HMUSIC handle);

// 1 when the module loaded but makes no sound: played once from its start it
// gives only silence for the whole song or its first two minutes (empty
// samples, patterns without notes). 0 when it sounds, for an unknown handle,
// and where the player cannot tell before it plays (in a browser).
int BassMusicIsSilent(HMUSIC handle);

// For tests of the callers: every call above appends its name and a space
// to a log (BassCallLog, cleared by BassClearCallLog); BassFakeVersion makes
// BASS_GetVersion report another value (0 goes back to 0x70000);
// BassFailInit(1) makes BASS_Init fail as with no audio device.
const char* BassCallLog(void);
void BassClearCallLog(void);
void BassFakeVersion(DWORD version);
void BassFailInit(int fail);
