// The desktop's player: libopenmpt, mixed into the output of musicout.h,
// which pulls on a thread of its own.
#include <libopenmpt/libopenmpt.h>
#include <string.h>

#include "platform/bass.h"
#include "platform/musicout.h"
#include "platform/musicplayer.h"

namespace {

struct PlayerModule {
    openmpt_module* Module; // null when the slot is free
    int Playing;
    long long FramesPlayed;
    int Silent; // the module renders no sound (see SoundsAtAll)
};

struct OpenmptPlayer {
    int Running;
    int OutputOpen; // the output was opened and must be closed
    int Paused;
    int Frequency;
    PlayerModule Modules[PlayerSlots];
};

// Guarded by the output's lock against its pulling thread.
OpenmptPlayer Player;

// Holds the output's lock for a scope.
struct Hold {
    Hold() { MusicOutLock(); }
    ~Hold() { MusicOutUnlock(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
};

// How much of a song SoundsAtAll listens to, and how finely: a song still
// silent after two minutes is taken for one that plays nothing, and a low
// rate in one channel keeps a long silent song cheap to run through.
const int SilenceCheckRate = 8000;
const long long SilenceCheckFrames = 120LL * SilenceCheckRate;

openmpt_module* ReadModule(const unsigned char* data, size_t size) {
    return openmpt_module_create_from_memory2(data, size, openmpt_log_func_silent, nullptr, openmpt_error_func_ignore,
                                              nullptr, nullptr, nullptr, nullptr);
}

// 1 when a scratch copy of the module, played once from its start, gives a
// sample that is not zero: a real song does so within its first few frames.
// Empty samples, patterns without notes or all volumes at zero give only
// zeros (float output is never dithered). A copy that cannot be made counts
// as sounding: the check only adds a message, it never stops the music.
int SoundsAtAll(const unsigned char* data, size_t size) {
    openmpt_module* copy = ReadModule(data, size);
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

int PlayerOpen(int frequency, int output) {
    if (output && !MusicOutOpen(frequency, BassMix)) return 0;
    Hold hold;
    memset(&Player, 0, sizeof Player);
    Player.Running = 1;
    Player.OutputOpen = output;
    Player.Frequency = frequency;
    return 1;
}

void PlayerClose(void) {
    int open;
    {
        Hold hold;
        open = Player.OutputOpen;
        Player.OutputOpen = 0;
        Player.Paused = 1;
    }
    // The output returns only when it no longer pulls, so the modules can go
    // afterwards. Not under the lock: a pull in progress needs it.
    if (open) MusicOutClose();
    Hold hold;
    for (int i = 0; i < PlayerSlots; i++) {
        if (Player.Modules[i].Module) openmpt_module_destroy(Player.Modules[i].Module);
    }
    memset(&Player, 0, sizeof Player);
}

void PlayerStart(void) {
    Hold hold;
    Player.Paused = 0;
}

void PlayerPause(void) {
    Hold hold;
    Player.Paused = 1;
}

int PlayerLoad(int slot, const unsigned char* data, size_t size, int loop, int ramp) {
    // Loading parses the whole module and can take a while: done outside the
    // lock so the output keeps running.
    openmpt_module* mod = ReadModule(data, size);
    if (!mod) return BASS_ERROR_FILEFORM;
    const int silent = !SoundsAtAll(data, size);
    openmpt_module_set_repeat_count(mod, loop ? -1 : 0);
    openmpt_module_set_render_param(mod, OPENMPT_MODULE_RENDER_VOLUMERAMPING_STRENGTH, ramp ? -1 : 0);
    Hold hold;
    PlayerModule* m = &Player.Modules[slot];
    m->Module = mod;
    m->Playing = 0;
    m->FramesPlayed = 0;
    m->Silent = silent;
    return BASS_OK;
}

int PlayerPlay(int slot) {
    Hold hold;
    Player.Modules[slot].Playing = 1;
    return 1;
}

long long PlayerFramesPlayed(int slot) {
    Hold hold;
    return Player.Modules[slot].FramesPlayed;
}

int PlayerIsPlaying(int slot) {
    Hold hold;
    return Player.Modules[slot].Playing;
}

int PlayerIsSilent(int slot) {
    Hold hold;
    return Player.Modules[slot].Silent;
}

void PlayerMix(int16_t* out, int frames) {
    Hold hold;
    if (!Player.Running || Player.Paused) return;
    int16_t chunk[2 * 1024];
    for (int i = 0; i < PlayerSlots; i++) {
        PlayerModule* m = &Player.Modules[i];
        if (!m->Module || !m->Playing) continue;
        int done = 0;
        while (done < frames) {
            int want = frames - done;
            if (want > 1024) want = 1024;
            size_t got = openmpt_module_read_interleaved_stereo(m->Module, Player.Frequency, (size_t)want, chunk);
            // Modules usually play alone; when several do, add with saturation.
            for (size_t k = 0; k < got * 2; k++) {
                int v = out[2 * done + k] + chunk[k];
                out[2 * done + k] = (int16_t)(v > 32767 ? 32767 : v < -32768 ? -32768 : v);
            }
            m->FramesPlayed += (long long)got;
            done += (int)got;
            if ((int)got < want) { // the end of a module that does not loop
                m->Playing = 0;
                break;
            }
        }
    }
}
