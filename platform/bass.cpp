// The audio library's calls, the same on every platform: arguments, handles,
// error codes and the call log are kept here, the sound is the player's
// (musicplayer.h). See bass.h for what each call means.
#include "platform/bass.h"

#include <stdlib.h>
#include <string.h>

#include "platform/modulefile.h"
#include "platform/musicplayer.h"

namespace {

// Handles carry a tag in the top bits so that a small integer that happens to
// be lying around is never mistaken for a module.
const DWORD HandleTag = 0x4D000000u;

struct BassLayer {
    int Initialised;
    int Used[PlayerSlots]; // the slot holds a loaded module
};

BassLayer Layer;
char CallLog[512];
DWORD FakeVersion;
int FailInit;
// The code BASS_ErrorGetCode reports: that of the last call that sets one.
int LastError = BASS_OK;

BOOL Failed(int code) {
    LastError = code;
    return 0;
}

void LogCall(const char* name) {
    size_t used = strlen(CallLog), add = strlen(name);
    // A full log keeps its beginning: tests look at short sequences.
    if (used + add + 2 > sizeof CallLog) return;
    memcpy(CallLog + used, name, add);
    CallLog[used + add] = ' ';
    CallLog[used + add + 1] = 0;
}

// The player's slot a handle names, -1 when it names no loaded module.
int FindSlot(HMUSIC handle) {
    if ((handle & 0xFF000000u) != HandleTag) return -1;
    DWORD index = (handle & 0x00FFFFFFu) - 1;
    if (index >= (DWORD)PlayerSlots || !Layer.Used[index]) return -1;
    return (int)index;
}

} // namespace

DWORD BASS_GetVersion(void) {
    LogCall("BASS_GetVersion");
    return FakeVersion ? FakeVersion : 0x70000;
}

BOOL BASS_Init(int device, DWORD freq, DWORD flags, HWND win) {
    (void)flags;
    (void)win; // the library would tie its output to this window; we have none to tie
    LogCall("BASS_Init");
    if (FailInit) return Failed(BASS_ERROR_DRIVER);
    if (device != -1 && device != 0 && device != 1) return Failed(BASS_ERROR_DEVICE);
    if (freq < 1000 || freq > 384000) return Failed(BASS_ERROR_FREQ);
    if (Layer.Initialised) return Failed(BASS_ERROR_ALREADY);
    // No output could be opened: what a machine without a sound card gives.
    if (!PlayerOpen((int)freq, device != 0)) return Failed(BASS_ERROR_DRIVER);
    memset(&Layer, 0, sizeof Layer);
    Layer.Initialised = 1;
    LastError = BASS_OK;
    return 1;
}

int BASS_ErrorGetCode(void) { return LastError; }

BOOL BASS_Start(void) {
    LogCall("BASS_Start");
    if (!Layer.Initialised) return 0;
    PlayerStart();
    return 1;
}

BOOL BASS_Pause(void) {
    LogCall("BASS_Pause");
    if (!Layer.Initialised) return 0;
    PlayerPause();
    return 1;
}

HMUSIC BASS_MusicLoad(BOOL mem, void* file, DWORD offset, DWORD length, DWORD flags) {
    LogCall("BASS_MusicLoad");
    if (!Layer.Initialised) return Failed(BASS_ERROR_INIT);
    if (!file) return Failed(BASS_ERROR_FILEOPEN);
    int slot = -1;
    for (int i = 0; i < PlayerSlots && slot < 0; i++)
        if (!Layer.Used[i]) slot = i;
    if (slot < 0) return Failed(BASS_ERROR_MEM);
    unsigned char* owned;
    size_t size = 0;
    int error = BASS_OK;
    const unsigned char* data = ModuleBytes(mem, file, offset, length, &size, &owned, &error);
    if (!data) return Failed(error);
    error = PlayerLoad(slot, data, size, (flags & BASS_MUSIC_LOOP) != 0, (flags & BASS_MUSIC_RAMP) != 0);
    free(owned);
    if (error != BASS_OK) return Failed(error);
    Layer.Used[slot] = 1;
    LastError = BASS_OK;
    return HandleTag | (DWORD)(slot + 1);
}

BOOL BASS_MusicPlay(HMUSIC handle) {
    LogCall("BASS_MusicPlay");
    if (!Layer.Initialised) return 0;
    const int slot = FindSlot(handle);
    return slot >= 0 && PlayerPlay(slot);
}

BOOL BASS_Free(void) {
    LogCall("BASS_Free");
    if (!Layer.Initialised) return 0;
    PlayerClose();
    memset(&Layer, 0, sizeof Layer);
    return 1;
}

void BassMix(int16_t* out, int frames) {
    if (!out || frames <= 0) return;
    memset(out, 0, (size_t)frames * 2 * sizeof(int16_t));
    PlayerMix(out, frames);
}

long long BassMusicFramesPlayed(HMUSIC handle) {
    const int slot = FindSlot(handle);
    return slot >= 0 ? PlayerFramesPlayed(slot) : -1;
}

int BassMusicIsPlaying(HMUSIC handle) {
    const int slot = FindSlot(handle);
    return slot >= 0 ? PlayerIsPlaying(slot) : 0;
}

int BassMusicIsSilent(HMUSIC handle) {
    const int slot = FindSlot(handle);
    return slot >= 0 ? PlayerIsSilent(slot) : 0;
}

const char* BassCallLog(void) { return CallLog; }
void BassClearCallLog(void) { CallLog[0] = 0; }
void BassFakeVersion(DWORD version) { FakeVersion = version; }
void BassFailInit(int fail) { FailInit = fail; }
