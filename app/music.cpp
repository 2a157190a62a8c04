// Background music.
#include "app/music.h"

int32_t MusicEnabled = 1;
HMUSIC MusicHandle;

int32_t OpenAudio() {
    // Only the interface generation we were written against will do: a newer
    // library is refused like an older one.
    if (BASS_GetVersion() != 0x70000) return 0;
    return BASS_Init(-1, 44100, 0, GetForegroundWindow()) ? 1 : 0;
}

HMUSIC PlayModule(const char* name) {
    BASS_Start();
    // 5: ramped volume changes, looping forever.
    HMUSIC handle = BASS_MusicLoad(0, (void*)name, 0, 0, BASS_MUSIC_RAMP | BASS_MUSIC_LOOP);
    if (handle) BASS_MusicPlay(handle);
    return handle;
}

int32_t ReleaseModule(HMUSIC* handle) {
    (void)handle;
    return 1;
}

void CloseAudio() { BASS_Free(); }

void StartMusic() {
    if (!MusicEnabled) return;
    if (OpenAudio()) {
        MusicHandle = PlayModule("trainer.mod");
    } else {
        MusicEnabled = 0;
    }
}

void StopMusic() {
    if (!MusicEnabled) return;
    if (MusicHandle) ReleaseModule(&MusicHandle);
    CloseAudio();
}
