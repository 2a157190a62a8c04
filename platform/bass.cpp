// The audio library layer over libopenmpt. See bass.h for what each call
// means here.
#include "platform/bass.h"

#include <libopenmpt/libopenmpt.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <mutex>

#include "platform/host.h"
#include "platform/modulefile.h"

namespace {

const int MaxModules = 8;
// Handles carry a tag in the top bits so that a small integer that happens to
// be lying around is never mistaken for a module.
const DWORD HandleTag = 0x4D000000u;

struct MusicSlot {
    openmpt_module* Module;
    int Playing;
    long long FramesPlayed;
    int Silent; // the module renders no sound (see SoundsAtAll)
};

struct BassLayer {
    int Initialised;
    int OutputOpen; // the host's output was opened and must be closed
    int Paused;
    int Frequency;
    MusicSlot Slots[MaxModules];
};

BassLayer Layer;
char CallLog[512];
DWORD FakeVersion;
int FailInit;

void LogCall(const char* name) {
    size_t used = strlen(CallLog), add = strlen(name);
    // A full log keeps its beginning: tests look at short sequences.
    if (used + add + 2 > sizeof CallLog) return;
    memcpy(CallLog + used, name, add);
    CallLog[used + add] = ' ';
    CallLog[used + add + 1] = 0;
}
// Guards Layer against the host's audio thread.
std::mutex LayerLock;

MusicSlot* FindSlot(HMUSIC handle) {
    if ((handle & 0xFF000000u) != HandleTag) return nullptr;
    DWORD index = (handle & 0x00FFFFFFu) - 1;
    if (index >= (DWORD)MaxModules) return nullptr;
    MusicSlot* slot = &Layer.Slots[index];
    return slot->Module ? slot : nullptr;
}

void PullFromHost(void* user, int16_t* out, int frames) {
    (void)user;
    BassMix(out, frames);
}

// The code BASS_ErrorGetCode reports: that of the last call that sets one.
int LastError = BASS_OK;

BOOL Failed(int code) {
    LastError = code;
    return 0;
}

// How much of a song SoundsAtAll listens to, and how finely: a song still
// silent after two minutes is taken for one that plays nothing, and a low
// rate in one channel keeps a long silent song cheap to run through.
const int SilenceCheckRate = 8000;
const long long SilenceCheckFrames = 120LL * SilenceCheckRate;

// 1 when a scratch copy of the module, played once from its start, gives a
// sample that is not zero: a real song does so within its first few frames.
// Empty samples, patterns without notes or all volumes at zero give only
// zeros (float output is never dithered). A copy that cannot be made counts
// as sounding: the check only adds a message, it never stops the music.
int SoundsAtAll(const unsigned char* data, size_t size) {
    openmpt_module* copy = openmpt_module_create_from_memory2(
        data, size, openmpt_log_func_silent, nullptr, openmpt_error_func_ignore, nullptr, nullptr, nullptr, nullptr);
    if (!copy) return 1;
    openmpt_module_set_repeat_count(copy, 0);
    float chunk[1024];
    int sounds = 0;
    for (long long done = 0; !sounds && done < SilenceCheckFrames;) {
        const size_t got = openmpt_module_read_float_mono(copy, SilenceCheckRate, 1024, chunk);
        if (got == 0) break; // the end of the song
        for (size_t k = 0; k < got && !sounds; k++) sounds = chunk[k] != 0.0f;
        done += (long long)got;
    }
    openmpt_module_destroy(copy);
    return sounds;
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
    {
        std::lock_guard<std::mutex> hold(LayerLock);
        if (Layer.Initialised) return Failed(BASS_ERROR_ALREADY);
    }
    int open = 0;
    if (device != 0) {
        const Host* host = PlatformHost();
        // No output device could be opened: what a machine without a sound
        // card gives.
        if (!host || !host->AudioOpen || !host->AudioOpen((int)freq, 2, PullFromHost, nullptr))
            return Failed(BASS_ERROR_DRIVER);
        open = 1;
    }
    LastError = BASS_OK;
    std::lock_guard<std::mutex> hold(LayerLock);
    memset(&Layer, 0, sizeof Layer);
    Layer.Initialised = 1;
    Layer.OutputOpen = open;
    Layer.Frequency = (int)freq;
    return 1;
}

int BASS_ErrorGetCode(void) { return LastError; }

BOOL BASS_Start(void) {
    LogCall("BASS_Start");
    std::lock_guard<std::mutex> hold(LayerLock);
    if (!Layer.Initialised) return 0;
    Layer.Paused = 0;
    return 1;
}

BOOL BASS_Pause(void) {
    LogCall("BASS_Pause");
    std::lock_guard<std::mutex> hold(LayerLock);
    if (!Layer.Initialised) return 0;
    Layer.Paused = 1;
    return 1;
}

HMUSIC BASS_MusicLoad(BOOL mem, void* file, DWORD offset, DWORD length, DWORD flags) {
    LogCall("BASS_MusicLoad");
    {
        std::lock_guard<std::mutex> hold(LayerLock);
        if (!Layer.Initialised) return Failed(BASS_ERROR_INIT);
    }
    if (!file) return Failed(BASS_ERROR_FILEOPEN);
    unsigned char* owned;
    size_t size = 0;
    int error = BASS_OK;
    const unsigned char* data = ModuleBytes(mem, file, offset, length, &size, &owned, &error);
    if (!data) return Failed(error);
    // Loading parses the whole module and can take a while: do it outside the
    // lock so the output keeps running.
    openmpt_module* mod = openmpt_module_create_from_memory2(
        data, size, openmpt_log_func_silent, nullptr, openmpt_error_func_ignore, nullptr, nullptr, nullptr, nullptr);
    const int silent = mod && !SoundsAtAll(data, size);
    free(owned);
    if (!mod) return Failed(BASS_ERROR_FILEFORM);
    openmpt_module_set_repeat_count(mod, (flags & BASS_MUSIC_LOOP) ? -1 : 0);
    openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH,
                                    (flags & BASS_MUSIC_RAMP) ? -1 : 0);
    std::lock_guard<std::mutex> hold(LayerLock);
    for (int i = 0; i < MaxModules; i++) {
        if (!Layer.Slots[i].Module) {
            Layer.Slots[i].Module = mod;
            Layer.Slots[i].Playing = 0;
            Layer.Slots[i].FramesPlayed = 0;
            Layer.Slots[i].Silent = silent;
            LastError = BASS_OK;
            return HandleTag | (DWORD)(i + 1);
        }
    }
    openmpt_module_destroy(mod);
    return Failed(BASS_ERROR_MEM);
}

BOOL BASS_MusicPlay(HMUSIC handle) {
    LogCall("BASS_MusicPlay");
    std::lock_guard<std::mutex> hold(LayerLock);
    if (!Layer.Initialised) return 0;
    MusicSlot* slot = FindSlot(handle);
    if (!slot) return 0;
    slot->Playing = 1;
    return 1;
}

BOOL BASS_Free(void) {
    LogCall("BASS_Free");
    int open;
    {
        std::lock_guard<std::mutex> hold(LayerLock);
        if (!Layer.Initialised) return 0;
        open = Layer.OutputOpen;
        Layer.OutputOpen = 0;
        Layer.Paused = 1;
    }
    // The host returns only when it no longer calls PullFromHost, so the
    // modules can go afterwards. Not under the lock: a pull in progress needs it.
    if (open) {
        const Host* host = PlatformHost();
        if (host && host->AudioClose) host->AudioClose();
    }
    std::lock_guard<std::mutex> hold(LayerLock);
    for (int i = 0; i < MaxModules; i++) {
        if (Layer.Slots[i].Module) openmpt_module_destroy(Layer.Slots[i].Module);
    }
    memset(&Layer, 0, sizeof Layer);
    return 1;
}

void BassMix(int16_t* out, int frames) {
    if (!out || frames <= 0) return;
    memset(out, 0, (size_t)frames * 2 * sizeof(int16_t));
    std::lock_guard<std::mutex> hold(LayerLock);
    if (!Layer.Initialised || Layer.Paused) return;
    int16_t chunk[2 * 1024];
    for (int i = 0; i < MaxModules; i++) {
        MusicSlot* slot = &Layer.Slots[i];
        if (!slot->Module || !slot->Playing) continue;
        int done = 0;
        while (done < frames) {
            int want = frames - done;
            if (want > 1024) want = 1024;
            size_t got = openmpt_module_read_interleaved_stereo(slot->Module, Layer.Frequency, (size_t)want, chunk);
            // Modules usually play alone; when several do, add with saturation.
            for (size_t k = 0; k < got * 2; k++) {
                int v = out[2 * done + k] + chunk[k];
                out[2 * done + k] = (int16_t)(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
            }
            slot->FramesPlayed += (long long)got;
            done += (int)got;
            if ((int)got < want) { // the end of a module that does not loop
                slot->Playing = 0;
                break;
            }
        }
    }
}

long long BassMusicFramesPlayed(HMUSIC handle) {
    std::lock_guard<std::mutex> hold(LayerLock);
    MusicSlot* slot = FindSlot(handle);
    return slot ? slot->FramesPlayed : -1;
}

int BassMusicIsPlaying(HMUSIC handle) {
    std::lock_guard<std::mutex> hold(LayerLock);
    MusicSlot* slot = FindSlot(handle);
    return slot ? slot->Playing : 0;
}

int BassMusicIsSilent(HMUSIC handle) {
    std::lock_guard<std::mutex> hold(LayerLock);
    MusicSlot* slot = FindSlot(handle);
    return slot ? slot->Silent : 0;
}

const char* BassCallLog(void) { return CallLog; }
void BassClearCallLog(void) { CallLog[0] = 0; }
void BassFakeVersion(DWORD version) { FakeVersion = version; }
void BassFailInit(int fail) { FailInit = fail; }
