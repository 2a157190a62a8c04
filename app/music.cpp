// Background music.
#include "app/music.h"

#include <cstdio>

#include "app/app.h"
#include "app/show.h"
#include "resfs/resfs.h"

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

HMUSIC PlayModuleFromMemory(const void* data, DWORD length) {
    BASS_Start();
    HMUSIC handle = BASS_MusicLoad(1, (void*)data, 0, length, BASS_MUSIC_RAMP | BASS_MUSIC_LOOP);
    if (handle) BASS_MusicPlay(handle);
    return handle;
}

// Why the music will not play, in one line for the user; the show goes on.
static void TellNoMusic(const char* name) {
    const int code = BASS_ErrorGetCode();
    if (code == BASS_ERROR_DRIVER)
        TellUser("no sound output could be opened; the show runs silent");
    else if (code == BASS_ERROR_FILEOPEN)
        TellUser("%s cannot be read; the show runs silent", name);
    else if (code == BASS_ERROR_FILEFORM)
        TellUser("%s is no module the player can read; the show runs silent", name);
    else
        TellUser("the music could not start (audio library error %d); the show runs silent", code);
}

// A module that loads and plays, but only silence: it keeps playing as any
// other would; the user learns why nothing is heard.
static void TellPlaysNothing(const char* what) {
    TellUser("%s loads but plays no sound (empty samples or no notes); the show runs silent", what);
}

void StartMusic(Show* show) {
    if (!show->MusicEnabled) return;
    if (!OpenAudio()) {
        TellNoMusic("trainer.mod");
        show->MusicEnabled = 0;
        return;
    }
    // A loose module is played by name as always; without one, the entry of
    // that name in the archive, so that a show can be one program and one
    // archive.
    ResStream* entry = ResOpen("trainer.mod", "rb");
    int32_t size = 0;
    if (const unsigned char* bytes = ResMemoryData(entry, &size)) {
        show->MusicHandle = PlayModuleFromMemory(bytes, (DWORD)size);
        if (!show->MusicHandle)
            TellUser("trainer.mod in the archive is no module the player can read; the show runs silent");
        else if (BassMusicIsSilent(show->MusicHandle))
            TellPlaysNothing("trainer.mod in the archive");
        ResClose(entry);
        return;
    }
    // Found nowhere, a damaged entry, a FIFO: the resource layer says which.
    char whyNot[ResProblemSize];
    std::snprintf(whyNot, sizeof whyNot, "%s", entry ? "" : ResProblem);
    if (entry) ResClose(entry);
    show->MusicHandle = PlayModule("trainer.mod");
    if (!show->MusicHandle) {
        if (whyNot[0])
            TellUser("%s; the show runs silent", whyNot);
        else
            TellNoMusic("trainer.mod");
    } else if (BassMusicIsSilent(show->MusicHandle)) {
        TellPlaysNothing("trainer.mod");
    }
}

void StopMusic(Show* show) {
    if (!show->MusicEnabled) return;
    if (show->MusicHandle) ReleaseModule(&show->MusicHandle);
    CloseAudio();
}

void SetMusicMuted(Show* show, int32_t muted) {
    muted = muted ? 1 : 0;
    if (muted == show->MusicMuted) return;
    show->MusicMuted = muted;
    // Pausing the output keeps the module where it stands.
    if (!show->MusicEnabled) return;
    if (muted)
        BASS_Pause();
    else
        BASS_Start();
}
