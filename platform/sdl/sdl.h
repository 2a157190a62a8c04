// The SDL host's own parts, one concern a file:
//   host.cpp     the Host table: windows, presents, events, message boxes, audio
//   display.cpp  the display: SDL's video start, the X connection, X errors
//   render.cpp   how a window's frames are shown: a renderer or the window surface
//   pacing.cpp   the clock, one present a 20 ms step, the present counters
// Nothing outside platform/sdl/ includes this.
#pragma once

#include <SDL.h>
#include <stddef.h>
#include <stdint.h>

#include "platform/host.h"

namespace sdlhost {

struct SdlWindow {
    SDL_Window* Window;
    SDL_Renderer* Renderer;
    SDL_Texture* Texture;
    int TextureWidth, TextureHeight;
    Uint32 TextureFormat;
    int Popup;
    int InMode;         // an exclusive display mode is set on this window
    int FullScreen;     // toggled by the user
    int BaseWidth;      // the window's client size before the user's switch
    int BaseHeight;     // to full screen: the shape the picture keeps there
    int UseSurface;     // frames go through the window surface, not a renderer
    uint32_t LateStep;  // 1 + the 20 ms step in which a late present did not sleep (0: none yet)
    uint64_t Shown;     // fingerprint of what the window shows (0: nothing known)
    uint32_t FrameTick; // the step the last presented frame was drawn for (0: none since it could be seen)
};

// display.cpp
extern int VideoState; // 0 not tried, 1 up, -1 failed
// Starts SDL's video on the display the environment names; 0 with the
// host's problem line when there is none.
int VideoUp(void);
// The display the environment names, for the user's line: "DISPLAY=:99".
void DisplayNamed(char* out, size_t size);
// Keeps the X connection under a new window, to wait on it directly.
void NoteConnection(SDL_Window* window);
// Waits up to timeoutMs on the X connection; 0 when there is none to wait on.
int WaitOnConnection(uint32_t timeoutMs);

// render.cpp
int EnsureRenderer(SdlWindow* sw);
// Picks how a new window's frames are shown, making the renderer when that
// is the way.
void ChooseRenderPath(SdlWindow* sw);

// pacing.cpp
uint32_t Milliseconds(void);
// The clock as the program reads it; the reading marks the step of the frame
// it draws next.
uint32_t ProgramMilliseconds(void);
void SleepMs(uint32_t ms);
// After a present: the rest of the frame's 20 ms step is slept away.
void PaceToTick(SdlWindow* sw);
// Counts a frame that reached the window: shown (1) or unchanged (0).
void CountPresent(SdlWindow* sw, int shown);

} // namespace sdlhost
