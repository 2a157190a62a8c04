// The audio library's calls in a browser, played by the page's module player
// (libopenmpt compiled to WebAssembly, running in an AudioWorklet). The calls
// mean what they mean on the desktop (see bass.h), with what a browser
// changes:
// - BASS_Init opens the page's audio (an AudioContext at the frequency asked
//   for); it gives 0 where the browser has no audio or no player could be
//   loaded. Browsers hold sound back until the user's first key or click;
//   the page asks for one and the music then starts where it stands.
// - BASS_MusicLoad has the page's player read the bytes first and refuses
//   what it cannot read as a module with BASS_ERROR_FILEFORM, as on the
//   desktop. The player reads on its own thread, so the call waits for its
//   answer (the page runs meanwhile). Bytes that carry a common module
//   format's mark are taken at once, and so are any when no answer comes
//   within a second (no player to ask, or one far too slow to start): a file
//   the player cannot read after all is then found only when it plays, the
//   handle stays silent and the page logs why.
//   Without BASS_MUSIC_LOOP the module plays once. The player ramps volume
//   changes itself; BASS_MUSIC_RAMP has nothing to switch.
// - The program's thread is the page's only thread: no locking is needed.
#include <emscripten.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "platform/bass.h"
#include "platform/modulefile.h"

EM_JS(int, PageAudioOpen, (int frequency), { return TamrixPage.audio.open(frequency); });
EM_JS(int, PageAudioLoad, (const uint8_t* bytes, int length, int loop),
      { return TamrixPage.audio.load(HEAPU8.slice(bytes, bytes + length), loop); });
// 1: a module; 0: not one; -1: no answer in time.
EM_ASYNC_JS(int, PageAudioCheck, (const uint8_t* bytes, int length),
            { return await TamrixPage.audio.check(HEAPU8.slice(bytes, bytes + length)); });
EM_JS(int, PageAudioPlay, (int id), { return TamrixPage.audio.play(id); });
EM_JS(void, PageAudioStart, (), { TamrixPage.audio.start(); });
EM_JS(void, PageAudioClose, (), { TamrixPage.audio.close(); });
// The bodies stay plain calls: the page's code lives in tamrix.pre.js, where
// the formatter for C++ cannot reach it.
EM_JS(void, PageAudioPause, (), { TamrixPage.audio.pause(); });

namespace {

const int MaxModules = 8;
// Handles carry a tag in the top bits so that a small integer that happens to
// be lying around is never mistaken for a module.
const DWORD HandleTag = 0x4D000000u;

struct MusicSlot {
    int PageId; // the page player's module, 0 when the slot is free
    int Playing;
};

struct BassLayer {
    int Initialised;
    int Output; // the page's audio was opened (device other than 0)
    MusicSlot Slots[MaxModules];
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
    if (used + add + 2 > sizeof CallLog) return;
    memcpy(CallLog + used, name, add);
    CallLog[used + add] = ' ';
    CallLog[used + add + 1] = 0;
}

MusicSlot* FindSlot(HMUSIC handle) {
    if ((handle & 0xFF000000u) != HandleTag) return nullptr;
    DWORD index = (handle & 0x00FFFFFFu) - 1;
    if (index >= (DWORD)MaxModules) return nullptr;
    MusicSlot* slot = &Layer.Slots[index];
    return slot->PageId ? slot : nullptr;
}

} // namespace

DWORD BASS_GetVersion(void) {
    LogCall("BASS_GetVersion");
    return FakeVersion ? FakeVersion : 0x70000;
}

BOOL BASS_Init(int device, DWORD freq, DWORD flags, HWND win) {
    (void)flags;
    (void)win;
    LogCall("BASS_Init");
    if (FailInit) return Failed(BASS_ERROR_DRIVER);
    if (device != -1 && device != 0 && device != 1) return Failed(BASS_ERROR_DEVICE);
    if (freq < 1000 || freq > 384000) return Failed(BASS_ERROR_FREQ);
    if (Layer.Initialised) return Failed(BASS_ERROR_ALREADY);
    int output = 0;
    if (device != 0) {
        if (!PageAudioOpen((int)freq)) return Failed(BASS_ERROR_DRIVER);
        output = 1;
    }
    memset(&Layer, 0, sizeof Layer);
    Layer.Initialised = 1;
    Layer.Output = output;
    LastError = BASS_OK;
    return 1;
}

int BASS_ErrorGetCode(void) { return LastError; }

BOOL BASS_Start(void) {
    LogCall("BASS_Start");
    if (!Layer.Initialised) return 0;
    if (Layer.Output) PageAudioStart();
    return 1;
}

BOOL BASS_Pause(void) {
    LogCall("BASS_Pause");
    if (!Layer.Initialised) return 0;
    if (Layer.Output) PageAudioPause();
    return 1;
}

HMUSIC BASS_MusicLoad(BOOL mem, void* file, DWORD offset, DWORD length, DWORD flags) {
    LogCall("BASS_MusicLoad");
    if (!Layer.Initialised) return Failed(BASS_ERROR_INIT);
    if (!file) return Failed(BASS_ERROR_FILEOPEN);
    int index = -1;
    for (int i = 0; i < MaxModules && index < 0; i++)
        if (!Layer.Slots[i].PageId) index = i;
    if (index < 0) return Failed(BASS_ERROR_MEM);
    unsigned char* owned;
    size_t size = 0;
    int error = BASS_OK;
    const unsigned char* data = ModuleBytes(mem, file, offset, length, &size, &owned, &error);
    if (!data) return Failed(error);
    if (PageAudioCheck(data, (int)size) == 0) {
        free(owned);
        return Failed(BASS_ERROR_FILEFORM);
    }
    // Device 0 plays nothing anyone hears: the module is kept by handle only.
    int id = Layer.Output ? PageAudioLoad(data, (int)size, (flags & BASS_MUSIC_LOOP) ? 1 : 0) : -1;
    free(owned);
    if (!id) return Failed(BASS_ERROR_MEM);
    Layer.Slots[index].PageId = id;
    Layer.Slots[index].Playing = 0;
    LastError = BASS_OK;
    return HandleTag | (DWORD)(index + 1);
}

BOOL BASS_MusicPlay(HMUSIC handle) {
    LogCall("BASS_MusicPlay");
    if (!Layer.Initialised) return 0;
    MusicSlot* slot = FindSlot(handle);
    if (!slot) return 0;
    if (slot->PageId > 0 && !PageAudioPlay(slot->PageId)) return 0;
    slot->Playing = 1;
    return 1;
}

BOOL BASS_Free(void) {
    LogCall("BASS_Free");
    if (!Layer.Initialised) return 0;
    if (Layer.Output) PageAudioClose();
    memset(&Layer, 0, sizeof Layer);
    return 1;
}

// The page's player mixes on its own thread: nothing reaches the program.
void BassMix(int16_t* out, int frames) {
    if (out && frames > 0) memset(out, 0, (size_t)frames * 2 * sizeof(int16_t));
}

// The player counts its own frames; the layer only knows whether it plays.
long long BassMusicFramesPlayed(HMUSIC handle) { return FindSlot(handle) ? 0 : -1; }

int BassMusicIsPlaying(HMUSIC handle) {
    MusicSlot* slot = FindSlot(handle);
    return slot ? slot->Playing : 0;
}

// The page's player reads the module only when it plays.
int BassMusicIsSilent(HMUSIC handle) {
    (void)handle;
    return 0;
}

const char* BassCallLog(void) { return CallLog; }
void BassClearCallLog(void) { CallLog[0] = 0; }
void BassFakeVersion(DWORD version) { FakeVersion = version; }
void BassFailInit(int fail) { FailInit = fail; }
