// The browser's player: the page's module player (libopenmpt compiled to
// WebAssembly, running in an AudioWorklet). The audio library's calls mean
// what they mean on the desktop (see bass.h), with what a browser changes:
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
// - The page's player mixes on its own thread: nothing reaches the program,
//   and BassMix gives silence. It counts its own frames (the layer reports 0
//   for a loaded module) and reads a module only when it plays, so no module
//   is found silent beforehand.
// - The program's thread is the page's only thread: no locking is needed.
#include <emscripten.h>
#include <string.h>

#include "platform/bass.h"
#include "platform/musicplayer.h"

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

struct PagePlayer {
    int Output;              // the page's audio was opened (device other than 0)
    int PageId[PlayerSlots]; // the page player's module; -1 with no output
    int Playing[PlayerSlots];
};

PagePlayer Player;

} // namespace

int PlayerOpen(int frequency, int output) {
    if (output && !PageAudioOpen(frequency)) return 0;
    memset(&Player, 0, sizeof Player);
    Player.Output = output;
    return 1;
}

void PlayerClose(void) {
    if (Player.Output) PageAudioClose();
    memset(&Player, 0, sizeof Player);
}

void PlayerStart(void) {
    if (Player.Output) PageAudioStart();
}

void PlayerPause(void) {
    if (Player.Output) PageAudioPause();
}

int PlayerLoad(int slot, const unsigned char* data, size_t size, int loop, int ramp) {
    (void)ramp;
    if (PageAudioCheck(data, (int)size) == 0) return BASS_ERROR_FILEFORM;
    // Device 0 plays nothing anyone hears: the module is kept by handle only.
    const int id = Player.Output ? PageAudioLoad(data, (int)size, loop) : -1;
    if (!id) return BASS_ERROR_MEM;
    Player.PageId[slot] = id;
    Player.Playing[slot] = 0;
    return BASS_OK;
}

int PlayerPlay(int slot) {
    if (Player.PageId[slot] > 0 && !PageAudioPlay(Player.PageId[slot])) return 0;
    Player.Playing[slot] = 1;
    return 1;
}

long long PlayerFramesPlayed(int slot) {
    (void)slot;
    return 0;
}

int PlayerIsPlaying(int slot) { return Player.Playing[slot]; }

int PlayerIsSilent(int slot) {
    (void)slot;
    return 0;
}

void PlayerMix(int16_t* out, int frames) {
    (void)out;
    (void)frames;
}
