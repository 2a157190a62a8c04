// How the SDL host shows a window's frames: through a renderer (OpenGL where
// a GPU draws it) or straight into SDL's window surface where OpenGL would
// only be drawn by the processor (no GPU device node, or Mesa's llvmpipe,
// softpipe or swrast): the same pixels for a fraction of the memory and time.
// The settings' render path chooses by hand.
#include <glob.h>
#include <string.h>

#include "platform/sdl/sdl.h"

namespace sdlhost {

int EnsureRenderer(SdlWindow* sw) {
    if (!sw->Renderer) sw->Renderer = SDL_CreateRenderer(sw->Window, -1, SDL_RENDERER_PRESENTVSYNC);
    if (!sw->Renderer) sw->Renderer = SDL_CreateRenderer(sw->Window, -1, SDL_RENDERER_SOFTWARE);
    return sw->Renderer != nullptr;
}

namespace {

// Without a GPU device node OpenGL can only be drawn in software, and loading
// it would only cost memory (libLLVM alone is tens of megabytes).
int GpuDevicePresent(void) {
    glob_t found;
    int any = glob("/dev/dri/renderD*", 0, nullptr, &found) == 0 && found.gl_pathc > 0;
    globfree(&found);
    if (any) return 1;
    any = glob("/dev/nvidia[0-9]*", 0, nullptr, &found) == 0 && found.gl_pathc > 0;
    globfree(&found);
    return any;
}

// The renderer SDL made draws with the processor: its own software renderer,
// or OpenGL through one of Mesa's software rasterisers.
int RendererIsSoftware(SdlWindow* sw) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(sw->Renderer, &info) != 0) return 0;
    if (!(info.flags & SDL_RENDERER_ACCELERATED) || strcmp(info.name, "software") == 0) return 1;
    if (strncmp(info.name, "opengl", 6) != 0) return 0;
    typedef const unsigned char*(APIENTRY * GetString)(unsigned);
    GetString get = (GetString)SDL_GL_GetProcAddress("glGetString");
    const char* name = get ? (const char*)get(0x1F01 /* GL_RENDERER */) : nullptr;
    return name && (strstr(name, "llvmpipe") || strstr(name, "softpipe") || strstr(name, "swrast"));
}

} // namespace

void ChooseRenderPath(SdlWindow* sw) {
    // SDL would otherwise back the window surface with a renderer of its own,
    // OpenGL again.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    int asked = PlatformSettings()->RenderPath;
    if (asked == HOST_RENDER_SURFACE) {
        sw->UseSurface = 1;
        return;
    }
    int forced = asked == HOST_RENDER_GL;
    if (!forced && !GpuDevicePresent()) {
        sw->UseSurface = 1;
        return;
    }
    EnsureRenderer(sw);
    if (!forced && sw->Renderer && RendererIsSoftware(sw)) {
        SDL_DestroyRenderer(sw->Renderer);
        sw->Renderer = nullptr;
        sw->UseSurface = 1;
    }
}

} // namespace sdlhost
