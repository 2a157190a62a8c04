// Background music through the audio library: optional, silent on failure.
#pragma once

#include <cstdint>

#include "platform/bass.h"

struct Show;

// 1 when the library is the version we were written for and its output
// opened, else 0.
int32_t OpenAudio();
// Starts the module looping; its handle, or 0 when it did not load.
HMUSIC PlayModule(const char* name);
// The same for a module held in memory (an archive entry).
HMUSIC PlayModuleFromMemory(const void* data, DWORD length);
// The library frees modules itself when it closes; nothing to do here.
int32_t ReleaseModule(HMUSIC* handle);
void CloseAudio();

// Start-up's music step and shutdown's, as the frame loop's owner runs them.
void StartMusic(Show* show);
void StopMusic(Show* show);
// Switches the music off (1) or on again (0).
void SetMusicMuted(Show* show, int32_t muted);
