// The SDL2 host: a real window, keyboard, mouse and audio output.
//
// The desktop depth reported to the program is 32 unless the settings name
// 8, 15, 16 or 24 (TAMRIX_DEPTH). Frames are uploaded as a texture of exactly
// that layout, so the conversion the program did is what appears. Alt+Enter
// and F11 switch the window between its size and the whole screen; the
// program only hears of that as a move and a resize. The display, the render
// path and the pacing live in the files beside this one (sdl.h says which).
#include <SDL.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include "platform/host.h"
#include "platform/pixels.h"
#include "platform/sdl/sdl.h"

using namespace sdlhost;

namespace {

int DepthRead = 0;
HostPixelFormat Depth;
SDL_AudioDeviceID AudioDevice = 0;
HostAudioPull AudioPull = nullptr;
void* AudioUser = nullptr;
int AudioChannels = 2;
int SwallowKeyUp = 0;

HostPixelFormat FormatOf(const PixelLayout& l) {
    return {.BitCount = l.BitCount, .RMask = l.RMask, .GMask = l.GMask, .BMask = l.BMask};
}

const HostPixelFormat& DesktopFormat(void) {
    if (DepthRead) return Depth;
    DepthRead = 1;
    Depth = FormatOf(PixelLayouts[PIXEL_LAYOUT_8888]);
    const PixelLayout* layout = PixelLayoutOfDepth(PlatformSettings()->Depth);
    if (layout) Depth = FormatOf(*layout);
    return Depth;
}

// The texture format of each named layout, in the order of PixelLayouts;
// palettised pixels have none.
const Uint32 TextureFormats[] = {
    SDL_PIXELFORMAT_UNKNOWN, SDL_PIXELFORMAT_RGB555, SDL_PIXELFORMAT_RGB565,
    SDL_PIXELFORMAT_BGR24,   SDL_PIXELFORMAT_RGB888,
};
static_assert(sizeof TextureFormats / sizeof TextureFormats[0] == PIXEL_LAYOUT_COUNT, "one per pixel layout");

Uint32 TextureFormatOf(const HostPixelFormat* f) {
    const PixelLayout* layout = PixelLayoutOfMasks(f->RMask, f->GMask, f->BMask, f->BitCount);
    if (layout) return TextureFormats[layout - PixelLayouts];
    if (!f->RMask) return SDL_PIXELFORMAT_UNKNOWN;
    return SDL_MasksToPixelFormatEnum(f->BitCount, f->RMask, f->GMask, f->BMask, 0);
}

void GetDesktop(int* width, int* height, HostPixelFormat* format) {
    *format = DesktopFormat();
    *width = 1024;
    *height = 768;
    SDL_DisplayMode mode;
    if (VideoUp() && SDL_GetDesktopDisplayMode(0, &mode) == 0) {
        *width = mode.w;
        *height = mode.h;
    }
}

void* CreateWindowHost(const char* title, int x, int y, int width, int height, int popup) {
    if (!VideoUp()) return nullptr;
    Uint32 flags = SDL_WINDOW_HIDDEN | (popup ? SDL_WINDOW_BORDERLESS : SDL_WINDOW_RESIZABLE);
    SDL_Window* w = SDL_CreateWindow(title, x, y, width > 0 ? width : 1, height > 0 ? height : 1, flags);
    if (!w) {
        char named[160];
        DisplayNamed(named, sizeof named);
        HostSetProblem("no display: %s (%s)", SDL_GetError(), named);
        return nullptr;
    }
    SdlWindow* sw = (SdlWindow*)calloc(1, sizeof(SdlWindow));
    if (!sw) {
        SDL_DestroyWindow(w);
        return nullptr;
    }
    sw->Window = w;
    sw->Popup = popup;
    NoteConnection(w);
    SDL_SetWindowData(w, "tamrix", sw);
    // The renderer is made now, while the window is still hidden: an
    // accelerated renderer may replace the X window underneath, and doing
    // that after it is shown gives the desktop (and anyone who looked the
    // window up) a window that vanishes.
    ChooseRenderPath(sw);
    return sw;
}

void DestroyWindowHost(void* window) {
    SdlWindow* sw = (SdlWindow*)window;
    if (!sw) return;
    if (sw->Texture) SDL_DestroyTexture(sw->Texture);
    if (sw->Renderer) SDL_DestroyRenderer(sw->Renderer);
    SDL_DestroyWindow(sw->Window);
    free(sw);
}

void ShowWindowHost(void* window, int state) {
    SdlWindow* sw = (SdlWindow*)window;
    if (!sw) return;
    if (state == HOST_WINDOW_HIDDEN || state == HOST_WINDOW_MINIMISED) sw->FrameTick = 0;
    switch (state) {
    case HOST_WINDOW_HIDDEN:
        SDL_HideWindow(sw->Window);
        break;
    case HOST_WINDOW_MINIMISED:
        SDL_ShowWindow(sw->Window);
        SDL_MinimizeWindow(sw->Window);
        break;
    case HOST_WINDOW_MAXIMISED:
        SDL_ShowWindow(sw->Window);
        SDL_MaximizeWindow(sw->Window);
        break;
    default:
        SDL_ShowWindow(sw->Window);
        break;
    }
}

void PlaceWindowHost(void* window, int x, int y, int width, int height) {
    SdlWindow* sw = (SdlWindow*)window;
    if (!sw || sw->InMode || sw->FullScreen) return;
    SDL_SetWindowSize(sw->Window, width > 0 ? width : 1, height > 0 ? height : 1);
    SDL_SetWindowPosition(sw->Window, x, y);
}

void SetIconHost(void* window, const uint32_t* pixels, int width, int height) {
    SdlWindow* sw = (SdlWindow*)window;
    if (!sw || !pixels) return;
    SDL_Surface* s = SDL_CreateRGBSurfaceFrom((void*)pixels, width, height, 32, width * 4, 0x00FF0000, 0x0000FF00,
                                              0x000000FF, 0xFF000000);
    if (!s) return;
    SDL_SetWindowIcon(sw->Window, s);
    SDL_FreeSurface(s);
}

void ShowCursorHost(void*, int visible) { SDL_ShowCursor(visible ? SDL_ENABLE : SDL_DISABLE); }

// A fingerprint of a present: its pixels, where they go and in what layout.
// Four independent lanes keep the multiplies from waiting on each other.
uint64_t Fingerprint(const HostPresent* p, Uint32 format) {
    const uint64_t k = 0x9E3779B97F4A7C15ull;
    uint64_t h[4] = {(uint64_t)p->Width << 32 | (uint32_t)p->Height, (uint64_t)p->X << 32 | (uint32_t)p->Y,
                     (uint64_t)p->AreaWidth << 32 | (uint32_t)p->AreaHeight, format};
    size_t row = (size_t)p->Width * PixelBytes(p->Format->BitCount);
    for (int y = 0; y < p->Height; y++) {
        const uint8_t* at = (const uint8_t*)p->Pixels + (size_t)y * p->Pitch;
        size_t i = 0;
        for (; i + 32 <= row; i += 32) {
            uint64_t w[4];
            memcpy(w, at + i, 32);
            for (int l = 0; l < 4; l++) h[l] = (h[l] ^ w[l]) * k;
        }
        for (; i < row; i++) h[0] = (h[0] ^ at[i]) * k;
        h[1] = (h[1] ^ (uint64_t)y) * k;
    }
    uint64_t r = h[0] ^ (h[1] >> 17) ^ (h[2] << 13) ^ (h[3] >> 29);
    r = (r ^ (r >> 31)) * k;
    return r ? r : 1;
}

int ScaleByWholeSteps(void) { return PlatformSettings()->WholeSteps; }

// Where a picture of width x height goes on a full screen: as large as fits
// with its proportions kept (whole steps only when asked for and when the
// picture fits at all), centred, the rest black.
SDL_Rect FitPicture(SdlWindow* sw, int width, int height) {
    int sw_w = 0, sw_h = 0;
    SDL_GetWindowSize(sw->Window, &sw_w, &sw_h);
    SDL_Rect fit = {0, 0, sw_w, sw_h};
    if (width <= 0 || height <= 0 || sw_w <= 0 || sw_h <= 0) return fit;
    double scale = (double)sw_w / width < (double)sw_h / height ? (double)sw_w / width : (double)sw_h / height;
    if (ScaleByWholeSteps() && scale >= 1.0) scale = (double)(int)scale;
    fit.w = (int)(width * scale + 0.5);
    fit.h = (int)(height * scale + 0.5);
    if (fit.w > sw_w) fit.w = sw_w;
    if (fit.h > sw_h) fit.h = sw_h;
    fit.x = (sw_w - fit.w) / 2;
    fit.y = (sw_h - fit.h) / 2;
    return fit;
}

// The part of the window the program's client area covers: all of it,
// except in full screen.
SDL_Rect ClientPart(SdlWindow* sw, int areaWidth, int areaHeight) {
    if (sw->InMode) return FitPicture(sw, areaWidth, areaHeight);
    if (sw->FullScreen && sw->BaseWidth > 0) return FitPicture(sw, sw->BaseWidth, sw->BaseHeight);
    SDL_Rect whole = {0, 0, 0, 0};
    SDL_GetWindowSize(sw->Window, &whole.w, &whole.h);
    return whole;
}

// The surface path: the area's pixels converted (and scaled, when the area
// is not the window's size) straight into the window surface.
void PresentToSurface(SdlWindow* sw, const HostPresent* p, Uint32 format) {
    SDL_Surface* window = SDL_GetWindowSurface(sw->Window);
    if (!window) return;
    SDL_Surface* from = SDL_CreateRGBSurfaceWithFormatFrom((void*)p->Pixels, p->Width, p->Height,
                                                           SDL_BITSPERPIXEL(format), p->Pitch, format);
    if (!from) return;
    SDL_Rect place = ClientPart(sw, p->AreaWidth, p->AreaHeight);
    if (place.w != window->w || place.h != window->h) {
        // full screen: black bars around the picture
        Uint32 black = SDL_MapRGB(window->format, 0, 0, 0);
        SDL_Rect bars[4] = {{0, 0, window->w, place.y},
                            {0, place.y + place.h, window->w, window->h - place.y - place.h},
                            {0, place.y, place.x, place.h},
                            {place.x + place.w, place.y, window->w - place.x - place.w, place.h}};
        SDL_FillRects(window, bars, 4, black);
    }
    if (place.w == p->AreaWidth && place.h == p->AreaHeight) {
        SDL_Rect to = {place.x + p->X, place.y + p->Y, p->Width, p->Height};
        SDL_BlitSurface(from, nullptr, window, &to);
    } else {
        SDL_Rect to = {place.x + p->X * place.w / p->AreaWidth, place.y + p->Y * place.h / p->AreaHeight,
                       p->Width * place.w / p->AreaWidth, p->Height * place.h / p->AreaHeight};
        SDL_BlitScaled(from, nullptr, window, &to);
    }
    SDL_FreeSurface(from);
    SDL_UpdateWindowSurface(sw->Window);
}

// A Flip and a Blt look the same here: the window shows the area either way.
void PresentHost(const HostPresent* p) {
    SdlWindow* sw = (SdlWindow*)p->Window;
    int areaWidth = p->AreaWidth, areaHeight = p->AreaHeight;
    if (!sw || areaWidth <= 0 || areaHeight <= 0) return;
    Uint32 tf = TextureFormatOf(p->Format);
    if (tf == SDL_PIXELFORMAT_UNKNOWN) return;
    // What the window already shows is not sent again (an exposed, resized
    // or switched window has forgotten it).
    uint64_t shown = Fingerprint(p, tf);
    CountPresent(sw, shown != sw->Shown);
    if (shown == sw->Shown) {
        PaceToTick(sw);
        return;
    }
    sw->Shown = shown;
    if (sw->UseSurface) {
        PresentToSurface(sw, p, tf);
        PaceToTick(sw);
        return;
    }
    if (!EnsureRenderer(sw)) return;
    if (!sw->Texture || sw->TextureWidth != areaWidth || sw->TextureHeight != areaHeight || sw->TextureFormat != tf) {
        if (sw->Texture) SDL_DestroyTexture(sw->Texture);
        sw->Texture = SDL_CreateTexture(sw->Renderer, tf, SDL_TEXTUREACCESS_STREAMING, areaWidth, areaHeight);
        if (!sw->Texture) return;
        sw->TextureWidth = areaWidth;
        sw->TextureHeight = areaHeight;
        sw->TextureFormat = tf;
    }
    SDL_Rect r = {p->X, p->Y, p->Width, p->Height};
    SDL_UpdateTexture(sw->Texture, &r, p->Pixels, p->Pitch);
    SDL_SetRenderDrawColor(sw->Renderer, 0, 0, 0, 255);
    SDL_RenderClear(sw->Renderer);
    if (sw->InMode || sw->FullScreen) {
        SDL_Rect place = ClientPart(sw, areaWidth, areaHeight);
        SDL_RenderCopy(sw->Renderer, sw->Texture, nullptr, &place);
    } else {
        SDL_RenderCopy(sw->Renderer, sw->Texture, nullptr, nullptr);
    }
    SDL_RenderPresent(sw->Renderer);
    PaceToTick(sw);
}

int RowPaddingHost(void) { return 0; }

// A display mode is shown by filling the screen with the window and scaling.
int SetModeHost(void* window, int, int, int) {
    SdlWindow* sw = (SdlWindow*)window;
    if (!sw) return 0;
    sw->InMode = 1;
    sw->Shown = 0;
    SDL_SetWindowFullscreen(sw->Window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    return 1;
}

void RestoreModeHost(void* window) {
    SdlWindow* sw = (SdlWindow*)window;
    if (!sw) return;
    sw->InMode = 0;
    sw->Shown = 0;
    SDL_SetWindowFullscreen(sw->Window, 0);
}

int VirtualKey(SDL_Keycode k) {
    if (k >= SDLK_a && k <= SDLK_z) return 'A' + (int)(k - SDLK_a);
    if (k >= SDLK_0 && k <= SDLK_9) return '0' + (int)(k - SDLK_0);
    if (k >= SDLK_F1 && k <= SDLK_F12) return VK_F1 + (int)(k - SDLK_F1);
    switch (k) {
    case SDLK_ESCAPE:
        return VK_ESCAPE;
    case SDLK_LEFT:
        return VK_LEFT;
    case SDLK_RIGHT:
        return VK_RIGHT;
    case SDLK_UP:
        return VK_UP;
    case SDLK_DOWN:
        return VK_DOWN;
    case SDLK_RETURN:
        return VK_RETURN;
    case SDLK_KP_ENTER:
        return VK_RETURN;
    case SDLK_SPACE:
        return VK_SPACE;
    case SDLK_BACKSPACE:
        return VK_BACK;
    case SDLK_TAB:
        return VK_TAB;
    case SDLK_LSHIFT:
    case SDLK_RSHIFT:
        return VK_SHIFT;
    case SDLK_LCTRL:
    case SDLK_RCTRL:
        return VK_CONTROL;
    case SDLK_LALT:
    case SDLK_RALT:
        return VK_MENU;
    case SDLK_PAUSE:
        return VK_PAUSE;
    case SDLK_PAGEUP:
        return VK_PRIOR;
    case SDLK_PAGEDOWN:
        return VK_NEXT;
    case SDLK_HOME:
        return VK_HOME;
    case SDLK_END:
        return VK_END;
    case SDLK_INSERT:
        return VK_INSERT;
    case SDLK_DELETE:
        return VK_DELETE;
    default:
        return 0;
    }
}

SdlWindow* WindowOf(Uint32 id) {
    SDL_Window* w = SDL_GetWindowFromID(id);
    return w ? (SdlWindow*)SDL_GetWindowData(w, "tamrix") : nullptr;
}

void ToggleFullScreen(SdlWindow* sw) {
    if (!sw || sw->InMode) return;
    sw->FullScreen = !sw->FullScreen;
    if (sw->FullScreen) SDL_GetWindowSize(sw->Window, &sw->BaseWidth, &sw->BaseHeight);
    sw->Shown = 0;
    SDL_SetWindowFullscreen(sw->Window, sw->FullScreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

// Mouse positions from the window to the program's client area.
void ToClient(HostEvent* e) {
    SdlWindow* sw = (SdlWindow*)e->Window;
    if (!sw || (!sw->InMode && !sw->FullScreen)) return;
    SDL_Rect part = ClientPart(sw, sw->TextureWidth, sw->TextureHeight);
    e->X -= part.x;
    e->Y -= part.y;
    if (sw->InMode && part.w > 0 && part.h > 0) {
        // A display mode's pixels are fewer than the screen's.
        e->X = e->X * sw->TextureWidth / part.w;
        e->Y = e->Y * sw->TextureHeight / part.h;
    }
    if (e->X < 0) e->X = 0;
    if (e->Y < 0) e->Y = 0;
}

int Translate(const SDL_Event& ev, HostEvent* e) {
    memset(e, 0, sizeof *e);
    switch (ev.type) {
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
        SdlWindow* sw = WindowOf(ev.key.windowID);
        int alt = (ev.key.keysym.mod & KMOD_ALT) != 0;
        SDL_Keycode k = ev.key.keysym.sym;
        // The full-screen switch belongs to the host; the program never sees it.
        if (ev.type == SDL_KEYDOWN && (k == SDLK_F11 || ((k == SDLK_RETURN || k == SDLK_KP_ENTER) && alt))) {
            if (!ev.key.repeat) ToggleFullScreen(sw);
            SwallowKeyUp = (int)k;
            return 0;
        }
        if (ev.type == SDL_KEYUP && SwallowKeyUp == (int)k) {
            SwallowKeyUp = 0;
            return 0;
        }
        int vk = VirtualKey(k);
        if (!vk) return 0;
        e->Kind = ev.type == SDL_KEYDOWN ? HOST_EVENT_KEYDOWN : HOST_EVENT_KEYUP;
        e->Window = sw;
        e->Key = vk;
        e->Repeat = ev.key.repeat ? 1 : 0;
        e->Alt = alt;
        return 1;
    }
    case SDL_MOUSEMOTION:
        e->Kind = HOST_EVENT_MOUSE;
        e->Window = WindowOf(ev.motion.windowID);
        e->X = ev.motion.x;
        e->Y = ev.motion.y;
        ToClient(e);
        e->Buttons = (ev.motion.state & SDL_BUTTON_LMASK) ? 1 : 0;
        return 1;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        if (ev.button.button != SDL_BUTTON_LEFT) return 0;
        e->Kind = HOST_EVENT_MOUSE;
        e->Window = WindowOf(ev.button.windowID);
        e->X = ev.button.x;
        e->Y = ev.button.y;
        ToClient(e);
        e->Buttons = ev.type == SDL_MOUSEBUTTONDOWN ? 1 : 0;
        e->Pressed = ev.type == SDL_MOUSEBUTTONDOWN ? 1 : -1;
        return 1;
    case SDL_WINDOWEVENT: {
        SdlWindow* sw = WindowOf(ev.window.windowID);
        e->Window = sw;
        switch (ev.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            e->Kind = HOST_EVENT_CLOSE;
            return 1;
        case SDL_WINDOWEVENT_FOCUS_GAINED:
        case SDL_WINDOWEVENT_FOCUS_LOST:
            e->Kind = HOST_EVENT_FOCUS;
            e->Value = ev.window.event == SDL_WINDOWEVENT_FOCUS_GAINED;
            return 1;
        case SDL_WINDOWEVENT_MINIMIZED:
            if (sw) sw->FrameTick = 0;
            e->Kind = HOST_EVENT_MINIMISE;
            e->Value = 1;
            return 1;
        case SDL_WINDOWEVENT_RESTORED:
            if (sw) {
                sw->Shown = 0;
                sw->FrameTick = 0;
            }
            e->Kind = HOST_EVENT_MINIMISE;
            e->Value = 0;
            return 1;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            if (sw) sw->Shown = 0;
            // In a display mode the program's window keeps the mode's size.
            if (sw && sw->InMode) return 0;
            e->Kind = HOST_EVENT_RESIZE;
            e->X = ev.window.data1;
            e->Y = ev.window.data2;
            if (sw && sw->FullScreen && sw->BaseWidth > 0) {
                // The program draws into the part that keeps the shape.
                SDL_Rect part = ClientPart(sw, 0, 0);
                e->X = part.w;
                e->Y = part.h;
            }
            return 1;
        case SDL_WINDOWEVENT_MOVED:
            if (sw && sw->InMode) return 0;
            e->Kind = HOST_EVENT_MOVE;
            e->X = ev.window.data1;
            e->Y = ev.window.data2;
            return 1;
        case SDL_WINDOWEVENT_EXPOSED:
            if (sw) sw->Shown = 0;
            e->Kind = HOST_EVENT_EXPOSE;
            return 1;
        default:
            return 0;
        }
    }
    default:
        return 0;
    }
}

int PollEventHost(HostEvent* event) {
    if (VideoState <= 0) return 0;
    SDL_Event ev;
    while (SDL_PollEvent(&ev))
        if (Translate(ev, event)) return 1;
    return 0;
}

int WaitEventHost(uint32_t timeoutMs) {
    if (VideoState <= 0) {
        SleepMs(timeoutMs);
        return 1;
    }
    if (WaitOnConnection(timeoutMs)) return 1;
    SDL_WaitEventTimeout(nullptr, (int)timeoutMs);
    return 1;
}

void MessageBoxHost(void* window, HWND, const char* text, const char* caption, unsigned) {
    if (!text) text = "";
    if (!caption) caption = "Error";
    fprintf(stderr, "%s: %s\n", caption, text);
    if (VideoState <= 0) return;
    // Over no window: SDL then centres the box on the screen. Over the
    // program's window (hidden while it starts, or shown) SDL's X11 box
    // lands with its corner at the window's centre.
    (void)window;
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, caption, text, nullptr);
}

void SDLCALL AudioCallback(void* user, Uint8* stream, int len) {
    (void)user;
    int frames = len / (2 * AudioChannels);
    if (AudioPull)
        AudioPull(AudioUser, (int16_t*)stream, frames);
    else
        memset(stream, 0, (size_t)len);
}

int OpenAudioQuietly(int frequency, int channels, HostAudioPull pull, void* user);

int AudioOpenHost(int frequency, int channels, HostAudioPull pull, void* user) {
    if (AudioDevice || !pull || frequency <= 0 || channels < 1 || channels > 8) return 0;
    // On a machine without a sound card ALSA writes its complaints straight
    // to stderr while SDL tries its devices; the program tells the user in
    // one line of its own instead.
    fflush(stderr);
    const int keptStderr = dup(STDERR_FILENO);
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (keptStderr >= 0 && quiet >= 0) dup2(quiet, STDERR_FILENO);
    if (quiet >= 0) close(quiet);
    const int opened = OpenAudioQuietly(frequency, channels, pull, user);
    if (keptStderr >= 0) {
        dup2(keptStderr, STDERR_FILENO);
        close(keptStderr);
    }
    return opened;
}

int OpenAudioQuietly(int frequency, int channels, HostAudioPull pull, void* user) {
    if (!SDL_WasInit(SDL_INIT_AUDIO) && SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
    SDL_AudioSpec want, have;
    memset(&want, 0, sizeof want);
    want.freq = frequency;
    want.format = AUDIO_S16SYS;
    want.channels = (Uint8)channels;
    // About 93 ms a period at 44.1 kHz, near the audio library's own update
    // period of 100 ms: the mixer wakes 11 times a second instead of 43, and
    // each wake-up finds the module player's state cold, which costs about as
    // much as the mixing (measured with bench/xidle: the audio thread's share
    // of a core halves). A mute or pause is heard that much later.
    want.samples = 4096;
    want.callback = AudioCallback;
    AudioPull = pull;
    AudioUser = user;
    AudioChannels = channels;
    AudioDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (!AudioDevice) {
        AudioPull = nullptr;
        return 0;
    }
    SDL_PauseAudioDevice(AudioDevice, 0);
    return 1;
}

void AudioCloseHost(void) {
    if (!AudioDevice) return;
    // Returns only once the callback has finished for good.
    SDL_CloseAudioDevice(AudioDevice);
    AudioDevice = 0;
    AudioPull = nullptr;
}

void AudioLockHost(void) {
    if (AudioDevice) SDL_LockAudioDevice(AudioDevice);
}

void AudioUnlockHost(void) {
    if (AudioDevice) SDL_UnlockAudioDevice(AudioDevice);
}

const Host TheHost = {
    .Name = "sdl",
    .NeedsDriver = 0,
    .GetDesktop = GetDesktop,
    .Milliseconds = ProgramMilliseconds,
    .Sleep = SleepMs,
    .CreateWindow = CreateWindowHost,
    .DestroyWindow = DestroyWindowHost,
    .ShowWindow = ShowWindowHost,
    .PlaceWindow = PlaceWindowHost,
    .SetIcon = SetIconHost,
    .ShowCursor = ShowCursorHost,
    .Present = PresentHost,
    .RowPadding = RowPaddingHost,
    .SetMode = SetModeHost,
    .RestoreMode = RestoreModeHost,
    .PollEvent = PollEventHost,
    .WaitEvent = WaitEventHost,
    .MessageBox = MessageBoxHost,
    .AudioOpen = AudioOpenHost,
    .AudioClose = AudioCloseHost,
    .AudioLock = AudioLockHost,
    .AudioUnlock = AudioUnlockHost,
};

} // namespace

const Host* SdlHost(void) { return &TheHost; }
