// DirectDraw, first generation, as far as this program goes: a DirectDraw
// object with a cooperative level and display modes, surfaces of plain
// memory (the primary standing for the screen, off-screen plain surfaces, a
// flip chain), clippers bound to a window, lost surfaces and Restore.
//
// Objects are never freed while a run lasts: a released object keeps its
// shell and answers DDERR_INVALIDOBJECT, so a stale pointer cannot make the
// program touch freed memory. Their pixel memory goes at once.
//
// A windowed primary stands for the desktop, which is not ours to read: it
// has no memory until something locks it, blits from it or needs it for a
// stretching Blt (black then). A Blt into the window that needs no stretching
// is shown straight from its source.
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <vector>

#include "platform/layer.h"
#include "platform/pixels.h"

namespace {

struct Object;
struct Surface;
struct Clipper;
struct DirectDrawObject;

// These registries own every object for the whole run. The raw pointers handed to the program, and
// those kept in each DirectDrawObject's lists, point into them, so they stay valid until
// LayerResetDirectDraw clears all three.
std::vector<std::unique_ptr<Surface>> AllSurfaces;
std::vector<std::unique_ptr<Clipper>> AllClippers;
std::vector<std::unique_ptr<DirectDrawObject>> AllDirectDraws;

// Off-screen surfaces from CreateSurface and modes from SetDisplayMode are held to 1..16384 on
// each side. A primary takes the display's size without this check.
const int MaxSurfaceSide = 16384;

// The display mode an exclusive owner has set; the host's desktop otherwise.
struct DisplayMode {
    // 1 while an exclusive owner's mode stands. LayerDisplay then answers from here rather than
    // from the host's desktop.
    int Set;
    int Width, Height;
    HostPixelFormat Format;
};
DisplayMode Mode = {};

// Called only after the host accepted the mode, so LayerDisplay never reports a mode the host
// refused.
void EnterDisplayMode(int width, int height, const HostPixelFormat& format) {
    Mode = {.Set = 1, .Width = width, .Height = height, .Format = format};
}

// Width, height and format are left as they were; only Set is read by LayerDisplay.
void LeaveDisplayMode(void) { Mode.Set = 0; }

int BytesPerPixel(const HostPixelFormat& format) { return PixelBytes(format.BitCount); }

// Blt copies bytes without converting them, so it refuses surfaces whose bit count or any of the
// three masks differ.
int SameFormat(const HostPixelFormat& a, const HostPixelFormat& b) {
    return a.BitCount == b.BitCount && a.RMask == b.RMask && a.GMask == b.GMask && a.BMask == b.BMask;
}

// Clamps both rectangles to their overlap and returns 0 when that is empty (right <= left or
// bottom <= top). out may be a itself, as in Blt: each field reads only its own pair before it is
// written.
int Intersect(RECT* out, const RECT& a, const RECT& b) {
    out->left = a.left > b.left ? a.left : b.left;
    out->top = a.top > b.top ? a.top : b.top;
    out->right = a.right < b.right ? a.right : b.right;
    out->bottom = a.bottom < b.bottom ? a.bottom : b.bottom;
    return out->right > out->left && out->bottom > out->top;
}

// What every object here answers alike: no other interfaces, a count of
// references, and the work of the last Release left to the object (its
// LastRelease). A dead object answers 0 and does nothing.
template <class Self, class Interface> struct Counted : Interface {
    // Starts at 1 for the reference the creating call hands out. CreateSurface sets back buffers
    // to 0.
    ULONG Refs = 1;
    // Cleared by LastRelease or Kill. The shell stays in its registry, and every method then
    // answers DDERR_INVALIDOBJECT or 0.
    int Alive = 1;

    // No object here exposes a second interface. out is nulled so the caller is not left holding
    // whatever it passed in.
    HRESULT QueryInterface(REFIID, LPVOID* out) override {
        if (out) *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return Alive ? ++Refs : 0; }
    // Refs == 0 is a back buffer nobody asked for: it answers 0 without LastRelease. One fetched
    // through GetAttachedSurface counts 1, and its Release reaches LastRelease, which leaves it
    // alive because it is not the front.
    ULONG Release() override {
        if (!Alive || Refs == 0) return 0;
        if (--Refs) return Refs;
        static_cast<Self*>(this)->LastRelease();
        return 0;
    }
};

struct Clipper final : Counted<Clipper, IDirectDrawClipper> {
    HWND Window = nullptr;

    // Nothing to free. Surfaces that still point at the shell see Alive 0: Present and Blt then
    // ignore its window.
    void LastRelease() { Alive = 0; }
    HRESULT GetHWnd(HWND* out) override {
        if (!Alive) return DDERR_INVALIDOBJECT;
        if (!out) return DDERR_INVALIDPARAMS;
        *out = Window;
        return DD_OK;
    }
    // Only flags 0 is accepted. A null window unbinds; a handle that is not a window is refused.
    // The call is logged before the Alive check, so calls on dead clippers show in the log too,
    // and LayerFault may fail the call before its arguments are checked.
    HRESULT SetHWnd(DWORD flags, HWND hWnd) override {
        LayerLog("SetHWnd(flags=0x%x %s)", flags, LayerIsWindow(hWnd) ? "window" : "no window");
        if (!Alive) return DDERR_INVALIDOBJECT;
        HRESULT code;
        if (LayerFault("SetHWnd", &code)) return code;
        if (flags || (hWnd && !LayerIsWindow(hWnd))) return DDERR_INVALIDPARAMS;
        Window = hWnd;
        return DD_OK;
    }
};

struct Surface final : Counted<Surface, IDirectDrawSurface> {
    DirectDrawObject* Owner = nullptr;
    int Width = 0, Height = 0, Pitch = 0;
    HostPixelFormat Format = {};
    uint8_t* Memory = nullptr;
    DWORD Caps = 0;
    // 1 only for the front of a primary. Blt then presents what it drew, and only such a surface
    // may have null Memory before its first use.
    int Primary = 0;
    // Set by a mode change or by LayerLoseSurfaces. Lock, Blt and Flip answer DDERR_SURFACELOST
    // until Restore clears it; the pixel memory is kept meanwhile.
    int Lost = 0;
    // One lock at a time. Blt and Flip refuse a locked surface with DDERR_SURFACEBUSY.
    int Locked = 0;
    Surface* Front = nullptr; // the chain's front buffer, for every member
    Surface* Next = nullptr;  // next in the flip chain (the back buffer for the front)
    // Holds one reference on the clipper, taken in SetClipper and given back in SetClipper or
    // Kill.
    Clipper* Clip = nullptr;

    // Runs only when a registry is cleared. Kill has already freed and nulled the memory of a dead
    // surface.
    ~Surface() { free(Memory); }

    // The front's Kill walks Next and kills every member of the ring.
    void LastRelease() {
        // Back buffers live as long as their chain.
        if (Front && Front != this) return;
        Kill();
    }
    HRESULT Blt(LPRECT dest, LPDIRECTDRAWSURFACE src, LPRECT srcRect, DWORD flags, LPDDBLTFX fx) override;
    HRESULT Flip(LPDIRECTDRAWSURFACE target, DWORD flags) override;
    HRESULT GetAttachedSurface(LPDDSCAPS caps, LPDIRECTDRAWSURFACE* out) override;
    // The caller receives a reference of its own. With no clipper bound, out is null and the
    // answer is DDERR_NOTFOUND.
    HRESULT GetClipper(LPDIRECTDRAWCLIPPER* out) override {
        if (!Alive) return DDERR_INVALIDOBJECT;
        if (!out) return DDERR_INVALIDPARAMS;
        *out = Clip;
        if (!Clip) return DDERR_NOTFOUND;
        Clip->AddRef();
        return DD_OK;
    }
    HRESULT GetPixelFormat(LPDDPIXELFORMAT format) override;
    HRESULT GetSurfaceDesc(LPDDSURFACEDESC desc) override;
    HRESULT IsLost() override {
        if (!Alive) return DDERR_INVALIDOBJECT;
        return Lost ? DDERR_SURFACELOST : DD_OK;
    }
    HRESULT Lock(LPRECT rect, LPDDSURFACEDESC desc, DWORD flags, HANDLE event) override;
    HRESULT Restore() override;
    HRESULT SetClipper(LPDIRECTDRAWCLIPPER clipper) override;
    HRESULT Unlock(LPVOID data) override;

    void Describe(DDSURFACEDESC* desc) const;
    int EnsureMemory();
    void Kill();
    void Present(int flip);
    int PresentStraight(const Surface* src, const RECT& s, const RECT& d);
    int ChainLost() const;
};

struct DirectDrawObject final : Counted<DirectDrawObject, IDirectDraw> {
    HWND Window = nullptr;
    // The flags of the last successful SetCooperativeLevel. 0 means none was set, and
    // CreateSurface refuses until it is.
    DWORD Level = 0;
    // 1 after a SetDisplayMode the host accepted. RestoreDisplayMode and LastRelease undo it once.
    int ModeSet = 0;
    std::vector<Surface*> Surfaces;
    std::vector<Clipper*> Clippers;

    // The display mode is restored while Alive is still 1, because RestoreDisplayMode answers
    // DDERR_INVALIDOBJECT without doing anything once the object is dead.
    void LastRelease() {
        // Everything this object made goes with it.
        for (Surface* s : Surfaces)
            if (s->Alive) s->Kill();
        for (Clipper* c : Clippers) c->Alive = 0;
        if (ModeSet) RestoreDisplayMode();
        Alive = 0;
    }
    // Aggregation and flags are not supported. The new clipper has no window and one reference,
    // and it is listed so this object's last release can mark it dead.
    HRESULT CreateClipper(DWORD flags, LPDIRECTDRAWCLIPPER* out, IUnknown* outer) override {
        LayerLog("CreateClipper(flags=0x%x)", flags);
        if (!Alive) return DDERR_INVALIDOBJECT;
        if (!out) return DDERR_INVALIDPARAMS;
        *out = nullptr;
        HRESULT code;
        if (LayerFault("CreateClipper", &code)) return code;
        if (outer || flags) return DDERR_INVALIDPARAMS;
        AllClippers.push_back(std::make_unique<Clipper>());
        Clippers.push_back(AllClippers.back().get());
        *out = AllClippers.back().get();
        return DD_OK;
    }
    HRESULT CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* out, IUnknown* outer) override;
    // Describes the current display (the exclusive mode or the host's desktop) through a throwaway
    // Surface. Its pitch is width times bytes per pixel, without the padding NewSurface adds, and
    // lpSurface is null.
    HRESULT GetDisplayMode(LPDDSURFACEDESC desc) override {
        if (!Alive) return DDERR_INVALIDOBJECT;
        if (!desc || desc->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
        // The probe ends with null Memory, so its destructor frees nothing, and it is never placed
        // in a registry.
        Surface probe;
        LayerDisplay(&probe.Width, &probe.Height, &probe.Format);
        probe.Pitch = probe.Width * BytesPerPixel(probe.Format);
        probe.Describe(desc);
        desc->lpSurface = nullptr;
        return DD_OK;
    }
    HRESULT RestoreDisplayMode() override {
        if (!Alive) return DDERR_INVALIDOBJECT;
        if (ModeSet) {
            ModeSet = 0;
            LeaveDisplayMode();
            LayerHost()->RestoreMode(LayerHostWindow(Window));
        }
        return DD_OK;
    }
    // Two forms are accepted. The first is DDSCL_EXCLUSIVE with DDSCL_FULLSCREEN and without
    // DDSCL_NORMAL, which needs a real window. The second is DDSCL_NORMAL without either of the
    // others, with a null or real window. For example, DDSCL_EXCLUSIVE alone gives exclusive 1 and
    // full 0, and is refused.
    HRESULT SetCooperativeLevel(HWND hWnd, DWORD flags) override {
        LayerLog("SetCooperativeLevel(0x%x %s)", flags, LayerIsWindow(hWnd) ? "window" : "no window");
        if (!Alive) return DDERR_INVALIDOBJECT;
        HRESULT code;
        if (LayerFault("SetCooperativeLevel", &code)) return code;
        int exclusive = (flags & DDSCL_EXCLUSIVE) != 0, full = (flags & DDSCL_FULLSCREEN) != 0;
        if (exclusive != full || (exclusive && (flags & DDSCL_NORMAL)) || (!exclusive && !(flags & DDSCL_NORMAL)))
            return DDERR_INVALIDPARAMS;
        if (exclusive && !LayerIsWindow(hWnd)) return DDERR_INVALIDPARAMS;
        if (hWnd && !LayerIsWindow(hWnd)) return DDERR_INVALIDPARAMS;
        Window = hWnd;
        Level = flags;
        // Taking the display for oneself brings the window to the front.
        if (exclusive) LayerActivate(hWnd);
        return DD_OK;
    }
    // Needs the exclusive level. The host switches first; ModeSet, the recorded mode and the lost
    // flags change only after it agrees, so a refused mode leaves everything as it was.
    HRESULT SetDisplayMode(DWORD width, DWORD height, DWORD bits) override {
        LayerLog("SetDisplayMode(%ux%ux%u)", width, height, bits);
        if (!Alive) return DDERR_INVALIDOBJECT;
        HRESULT code;
        if (LayerFault("SetDisplayMode", &code)) return code;
        if (!(Level & DDSCL_EXCLUSIVE)) return DDERR_NOEXCLUSIVEMODE;
        if (width == 0 || height == 0 || width > (DWORD)MaxSurfaceSide || height > (DWORD)MaxSurfaceSide)
            return DDERR_INVALIDPARAMS;
        // A 15-bit mode is a 16-bit word with five bits of green.
        const PixelLayout* layout = PixelLayoutOfDepth((int)bits);
        // A depth the pixel table does not know is refused before the host is asked.
        if (!layout) return DDERR_UNSUPPORTEDMODE;
        HostPixelFormat f = {
            .BitCount = layout->BitCount, .RMask = layout->RMask, .GMask = layout->GMask, .BMask = layout->BMask};
        if (!LayerHost()->SetMode(LayerHostWindow(Window), (int)width, (int)height, (int)bits))
            return DDERR_UNSUPPORTEDMODE;
        ModeSet = 1;
        EnterDisplayMode((int)width, (int)height, f);
        // A mode change takes the old surfaces' memory away.
        for (Surface* s : Surfaces)
            if (s->Alive) s->Lost = 1;
        // The window is placed topmost at the new mode's size.
        LayerSetTopmostPlacement(Window, (int)width, (int)height);
        return DD_OK;
    }
};

// lazy: the memory comes on first use (a windowed primary, see Blt).
Surface* NewSurface(DirectDrawObject* owner, int width, int height, const HostPixelFormat& format, DWORD caps,
                    int lazy = 0) {
    // Rows round up to 4 bytes, and host padding adds its own amount rounded up to 4. For example,
    // width 101 at 3 bytes a pixel gives 303 bytes, rounded to 304; a padding of 2 adds 4, for a
    // pitch of 308.
    int bpp = BytesPerPixel(format);
    // Rows start on 4-byte boundaries; the host may ask for wider ones.
    long pitch = ((long)width * bpp + 3) & ~3L;
    int padding = LayerHost()->RowPadding();
    if (padding > 0) pitch += (padding + 3) & ~3;
    uint8_t* memory = nullptr;
    if (!lazy) {
        // Zeroed memory. When allocation fails, nothing is registered and the caller reports
        // DDERR_OUTOFMEMORY.
        memory = (uint8_t*)calloc((size_t)pitch * (size_t)height, 1);
        if (!memory) return nullptr;
    }
    AllSurfaces.push_back(std::make_unique<Surface>());
    Surface* s = AllSurfaces.back().get();
    s->Owner = owner;
    s->Width = width;
    s->Height = height;
    s->Pitch = (int)pitch;
    s->Format = format;
    s->Memory = memory;
    s->Caps = caps;
    // Listed with its owner, so mode changes mark it lost and the owner's last release kills it.
    owner->Surfaces.push_back(s);
    return s;
}

// A primary takes the display's size and format, and one may be alive per object. With
// DDSCAPS_FLIP it also needs DDSCAPS_COMPLEX, a back-buffer count of 1..3 and the exclusive level.
// Anything else is an off-screen plain surface with explicit width and height.
HRESULT DirectDrawObject::CreateSurface(LPDDSURFACEDESC desc, LPDIRECTDRAWSURFACE* out, IUnknown* outer) {
    if (desc)
        LayerLog("CreateSurface(size=%u flags=0x%x caps=0x%x %ux%u back=%u)", desc->dwSize, desc->dwFlags,
                 desc->ddsCaps.dwCaps, desc->dwWidth, desc->dwHeight, desc->dwBackBufferCount);
    if (!Alive) return DDERR_INVALIDOBJECT;
    if (!out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    HRESULT code;
    if (LayerFault("CreateSurface", &code)) return code;
    if (!desc || desc->dwSize != sizeof(DDSURFACEDESC) || outer || !(desc->dwFlags & DDSD_CAPS))
        return DDERR_INVALIDPARAMS;
    if (!Level) return DDERR_NOCOOPERATIVELEVELSET;
    DWORD caps = desc->ddsCaps.dwCaps;
    HostPixelFormat display;
    int dw, dh;
    LayerDisplay(&dw, &dh, &display);

    if (caps & DDSCAPS_PRIMARYSURFACE) {
        // Only a living primary blocks a new one, so a released primary can be replaced.
        for (Surface* s : Surfaces)
            if (s->Alive && s->Primary) return DDERR_PRIMARYSURFACEALREADYEXISTS;
        int backs = 0;
        if (caps & DDSCAPS_FLIP) {
            if (!(caps & DDSCAPS_COMPLEX) || !(desc->dwFlags & DDSD_BACKBUFFERCOUNT) || desc->dwBackBufferCount < 1 ||
                desc->dwBackBufferCount > 3)
                return DDERR_INVALIDPARAMS;
            if (!(Level & DDSCL_EXCLUSIVE)) return DDERR_NOEXCLUSIVEMODE;
            backs = (int)desc->dwBackBufferCount;
        }
        // Only the windowed primary (backs 0) starts without memory. A flip chain's front needs
        // memory at once, because Flip rotates memory blocks through the ring.
        Surface* front = NewSurface(this, dw, dh, display,
                                    DDSCAPS_PRIMARYSURFACE | (caps & (DDSCAPS_FLIP | DDSCAPS_COMPLEX)) |
                                        (backs ? DDSCAPS_FRONTBUFFER : 0),
                                    backs == 0);
        if (!front) return DDERR_OUTOFMEMORY;
        front->Primary = 1;
        front->Front = front;
        Surface* prev = front;
        for (int i = 0; i < backs; i++) {
            Surface* b =
                NewSurface(this, dw, dh, display, DDSCAPS_FLIP | DDSCAPS_COMPLEX | (i == 0 ? DDSCAPS_BACKBUFFER : 0));
            if (!b) {
                // The chain is still open here (the last Next is null), and Kill's walk stops at
                // null, so the front and every back buffer made so far go together.
                front->Kill();
                return DDERR_OUTOFMEMORY;
            }
            b->Front = front;
            // Only the front's reference keeps the chain; the others hold none
            // until someone asks for them.
            b->Refs = 0;
            prev->Next = b;
            prev = b;
        }
        // Closes the ring. With two backs: front to b1 to b2 and back to front.
        if (backs) prev->Next = front;
        *out = front;
        return DD_OK;
    }

    if (!(desc->dwFlags & DDSD_WIDTH) || !(desc->dwFlags & DDSD_HEIGHT)) return DDERR_INVALIDPARAMS;
    if (desc->dwWidth == 0 || desc->dwHeight == 0 || desc->dwWidth > (DWORD)MaxSurfaceSide ||
        desc->dwHeight > (DWORD)MaxSurfaceSide)
        return DDERR_INVALIDPARAMS;
    HostPixelFormat format = display;
    // Only bit count (8..32) and the three masks are taken. Without DDSD_PIXELFORMAT the surface
    // has the display's format.
    if (desc->dwFlags & DDSD_PIXELFORMAT) {
        const DDPIXELFORMAT& p = desc->ddpfPixelFormat;
        if (p.dwSize != sizeof(DDPIXELFORMAT) || p.dwRGBBitCount < 8 || p.dwRGBBitCount > 32)
            return DDERR_INVALIDPARAMS;
        format.BitCount = (int)p.dwRGBBitCount;
        format.RMask = p.dwRBitMask;
        format.GMask = p.dwGBitMask;
        format.BMask = p.dwBBitMask;
    }
    Surface* s = NewSurface(this, (int)desc->dwWidth, (int)desc->dwHeight, format, caps | DDSCAPS_OFFSCREENPLAIN);
    if (!s) return DDERR_OUTOFMEMORY;
    *out = s;
    return DD_OK;
}

// A windowed primary has no memory until something needs it: black then,
// for the desktop behind the windows is not ours to read.
int Surface::EnsureMemory() {
    // Does nothing when memory exists. New memory is zeroed. Returns 0 only when allocation fails.
    if (!Memory) Memory = (uint8_t*)calloc((size_t)Pitch * (size_t)Height, 1);
    return Memory != nullptr;
}

// Alive is cleared first, so a second Kill returns at once. Back buffers are not fronts, so they
// do not walk the ring again.
void Surface::Kill() {
    if (!Alive) return;
    Alive = 0;
    Locked = 0;
    free(Memory);
    Memory = nullptr;
    if (Clip) {
        Clip->Release();
        Clip = nullptr;
    }
    // The front buffer takes its whole chain along.
    if (Front == this) {
        for (Surface* s = Next; s && s != this; s = s->Next) s->Kill();
    }
}

// Any member of a chain being lost counts, so a Blt involving a back buffer fails when any other
// member of its chain is lost.
int Surface::ChainLost() const {
    if (Lost) return 1;
    if (Front)
        for (Surface* s = Front->Next; s && s != Front; s = s->Next)
            if (s->Lost) return 1;
    return 0;
}

// Keeps the caller's dwSize and zeroes everything else. An 8-bit format without a red mask is
// reported as palette-indexed.
void Surface::Describe(DDSURFACEDESC* desc) const {
    DWORD size = desc->dwSize;
    memset(desc, 0, sizeof *desc);
    desc->dwSize = size;
    desc->dwFlags = DDSD_CAPS | DDSD_HEIGHT | DDSD_WIDTH | DDSD_PITCH | DDSD_PIXELFORMAT;
    desc->dwHeight = (DWORD)Height;
    desc->dwWidth = (DWORD)Width;
    desc->lPitch = Pitch;
    desc->ddsCaps.dwCaps = Caps;
    DDPIXELFORMAT& p = desc->ddpfPixelFormat;
    p.dwSize = sizeof(DDPIXELFORMAT);
    p.dwFlags = DDPF_RGB | (Format.BitCount == 8 && !Format.RMask ? DDPF_PALETTEINDEXED8 : 0);
    p.dwRGBBitCount = (DWORD)Format.BitCount;
    p.dwRBitMask = Format.RMask;
    p.dwGBitMask = Format.GMask;
    p.dwBBitMask = Format.BMask;
}

// Fills a local description and copies out only its pixel format part.
HRESULT Surface::GetPixelFormat(LPDDPIXELFORMAT format) {
    LayerLog("GetPixelFormat(size=%u)", format ? format->dwSize : 0);
    if (!Alive) return DDERR_INVALIDOBJECT;
    HRESULT code;
    if (LayerFault("GetPixelFormat", &code)) return code;
    if (!format || format->dwSize != sizeof(DDPIXELFORMAT)) return DDERR_INVALIDPARAMS;
    DDSURFACEDESC d;
    d.dwSize = sizeof(DDSURFACEDESC);
    Describe(&d);
    *format = d.ddpfPixelFormat;
    return DD_OK;
}

HRESULT Surface::GetSurfaceDesc(LPDDSURFACEDESC desc) {
    if (!Alive) return DDERR_INVALIDOBJECT;
    if (!desc || desc->dwSize != sizeof(DDSURFACEDESC)) return DDERR_INVALIDPARAMS;
    Describe(desc);
    return DD_OK;
}

// The rectangle must lie inside the surface and not be empty. The pointer aims at its top-left
// corner while the pitch stays the full row. With pitch 640 at 2 bytes a pixel, left 10 and top 2
// give Memory + 1300. Locking a windowed primary gives it memory.
HRESULT Surface::Lock(LPRECT rect, LPDDSURFACEDESC desc, DWORD flags, HANDLE event) {
    LayerLog("Lock(rect=%s size=%u flags=0x%x)", rect ? "given" : "null", desc ? desc->dwSize : 0, flags);
    if (!Alive) return DDERR_INVALIDOBJECT;
    HRESULT code;
    if (LayerFault("Lock", &code)) return code;
    if (!desc || desc->dwSize != sizeof(DDSURFACEDESC) || event) return DDERR_INVALIDPARAMS;
    if (Lost) return DDERR_SURFACELOST;
    if (Locked) return DDERR_SURFACEBUSY;
    if (!EnsureMemory()) return DDERR_OUTOFMEMORY;
    RECT whole = {0, 0, Width, Height}, r = whole;
    if (rect) {
        if (rect->left < 0 || rect->top < 0 || rect->right > Width || rect->bottom > Height ||
            rect->left >= rect->right || rect->top >= rect->bottom)
            return DDERR_INVALIDPARAMS;
        r = *rect;
    }
    Describe(desc);
    desc->dwFlags |= DDSD_LPSURFACE;
    desc->lpSurface = Memory + (size_t)r.top * Pitch + (size_t)r.left * BytesPerPixel(Format);
    Locked = 1;
    return DD_OK;
}

// The data pointer is not checked; any Unlock ends the one lock.
HRESULT Surface::Unlock(LPVOID data) {
    (void)data;
    LayerLog("Unlock()");
    if (!Alive) return DDERR_INVALIDOBJECT;
    HRESULT code;
    if (LayerFault("Unlock", &code)) return code;
    if (!Locked) return DDERR_NOTLOCKED;
    Locked = 0;
    return DD_OK;
}

// LayerCountRestore counts every call, even on a dead object. A front clears Lost for its whole
// ring. Pixel contents are kept as they were.
HRESULT Surface::Restore() {
    LayerLog("Restore()");
    LayerCountRestore();
    if (!Alive) return DDERR_INVALIDOBJECT;
    HRESULT code;
    if (LayerFault("Restore", &code)) return code;
    Lost = 0;
    if (Front == this)
        for (Surface* s = Next; s && s != this; s = s->Next) s->Lost = 0;
    return DD_OK;
}

// The new clipper gains its reference before the old one loses its own, so setting the same
// clipper again never drops it to zero. Null unbinds.
HRESULT Surface::SetClipper(LPDIRECTDRAWCLIPPER clipper) {
    LayerLog("SetClipper(%s)", clipper ? "clipper" : "null");
    if (!Alive) return DDERR_INVALIDOBJECT;
    HRESULT code;
    if (LayerFault("SetClipper", &code)) return code;
    Clipper* c = static_cast<Clipper*>(clipper);
    if (c && !c->Alive) return DDERR_INVALIDOBJECT;
    if (c) c->AddRef();
    if (Clip) Clip->Release();
    Clip = c;
    return DD_OK;
}

// From the front this is the first back buffer; from a back buffer it is the next member of the
// ring. Each call adds a reference.
HRESULT Surface::GetAttachedSurface(LPDDSCAPS caps, LPDIRECTDRAWSURFACE* out) {
    LayerLog("GetAttachedSurface(caps=0x%x)", caps ? caps->dwCaps : 0);
    if (!Alive) return DDERR_INVALIDOBJECT;
    if (!out) return DDERR_INVALIDPARAMS;
    *out = nullptr;
    HRESULT code;
    if (LayerFault("GetAttachedSurface", &code)) return code;
    if (!caps) return DDERR_INVALIDPARAMS;
    if (!Next || !(caps->dwCaps & (DDSCAPS_BACKBUFFER | DDSCAPS_FLIP))) return DDERR_NOTFOUND;
    // Counted directly rather than through AddRef.
    Next->Refs++;
    *out = Next;
    return DD_OK;
}

// Shows what the primary surface now holds: the clipper's window's client
// area after a Blt, the whole display after a Flip.
void Surface::Present(int flip) {
    if (!EnsureMemory()) return;
    int bpp = BytesPerPixel(Format);
    HWND window = Clip && Clip->Alive && Clip->Window ? Clip->Window : Owner->Window;
    void* host = LayerHostWindow(window);
    RECT area, shown;
    if (flip) {
        SetRect(&area, 0, 0, Width, Height);
    } else if (!LayerVisibleClient(window, &area)) {
        return;
    }
    RECT screen = {0, 0, Width, Height};
    if (!Intersect(&shown, area, screen)) return;
    const uint8_t* first = Memory + (size_t)shown.top * Pitch + (size_t)shown.left * bpp;
    int w = shown.right - shown.left, h = shown.bottom - shown.top;
    int x = shown.left - area.left, y = shown.top - area.top;
    int aw = area.right - area.left, ah = area.bottom - area.top;
    HostPresent present = {.Window = host,
                           .Pixels = first,
                           .Pitch = Pitch,
                           .Width = w,
                           .Height = h,
                           .X = x,
                           .Y = y,
                           .AreaWidth = aw,
                           .AreaHeight = ah,
                           .Format = &Format,
                           .Flip = flip};
    LayerHost()->Present(&present);
}

// A windowed primary without memory of its own: a Blt that needs no
// stretching and covers all of the window's visible client area is shown
// straight from the source, with one copy of the frame fewer and no
// desktop-sized surface behind it. 0 when the Blt is not of that kind.
int Surface::PresentStraight(const Surface* src, const RECT& s, const RECT& d) {
    // Needs a live, bound clipper and a source with memory. Otherwise the ordinary path gives the
    // primary its own memory.
    if (!Clip || !Clip->Alive || !Clip->Window || !src->Memory) return 0;
    RECT area, shown, screen = {0, 0, Width, Height};
    if (!LayerVisibleClient(Clip->Window, &area) || !Intersect(&shown, area, screen)) return 0;
    // The destination must cover everything shown; otherwise part of the window would have nothing
    // to show.
    if (shown.left < d.left || shown.top < d.top || shown.right > d.right || shown.bottom > d.bottom) return 0;
    int bpp = BytesPerPixel(Format);
    // The source pixel matches the first shown one. With d starting at (100,50), s at (0,0) and
    // shown at (120,60), the source position is (20,10).
    const uint8_t* first =
        src->Memory + (size_t)(s.top + shown.top - d.top) * src->Pitch + (size_t)(s.left + shown.left - d.left) * bpp;
    HostPresent present = {.Window = LayerHostWindow(Clip->Window),
                           .Pixels = first,
                           .Pitch = src->Pitch,
                           .Width = shown.right - shown.left,
                           .Height = shown.bottom - shown.top,
                           .X = shown.left - area.left,
                           .Y = shown.top - area.top,
                           .AreaWidth = area.right - area.left,
                           .AreaHeight = area.bottom - area.top,
                           .Format = &Format,
                           .Flip = 0};
    LayerHost()->Present(&present);
    return 1;
}

HRESULT Surface::Blt(LPRECT dest, LPDIRECTDRAWSURFACE srcSurface, LPRECT srcRect, DWORD flags, LPDDBLTFX fx) {
    LayerLog("Blt(flags=0x%x)", flags);
    if (!Alive) return DDERR_INVALIDOBJECT;
    HRESULT code;
    if (LayerFault("Blt", &code)) return code;
    Surface* src = static_cast<Surface*>(srcSurface);
    if (!src || fx) return DDERR_INVALIDPARAMS; // colour fills and effects are not ours
    if (!src->Alive) return DDERR_INVALIDOBJECT;
    // A lost member of either chain stops the copy.
    if (ChainLost() || src->ChainLost()) return DDERR_SURFACELOST;
    if (Locked || src->Locked) return DDERR_SURFACEBUSY;
    if (!SameFormat(Format, src->Format)) return DDERR_UNSUPPORTED;
    // A null rectangle means the whole surface.
    RECT d = {0, 0, Width, Height}, s = {0, 0, src->Width, src->Height};
    if (dest) d = *dest;
    if (srcRect) s = *srcRect;
    if (s.left < 0 || s.top < 0 || s.right > src->Width || s.bottom > src->Height || s.left >= s.right ||
        s.top >= s.bottom || d.left >= d.right || d.top >= d.bottom)
        return DDERR_INVALIDPARAMS;
    // Where drawing may happen: inside the surface and, with a clipper, only
    // inside its window's visible client area.
    RECT limit = {0, 0, Width, Height}, clip;
    if (Clip && Clip->Alive && Clip->Window) {
        RECT client;
        // A window with no visible client area draws nothing and is not presented, yet the call
        // succeeds.
        if (!LayerVisibleClient(Clip->Window, &client)) return DD_OK;
        if (!Intersect(&limit, limit, client)) return DD_OK;
    } else if (d.left < 0 || d.top < 0 || d.right > Width || d.bottom > Height) {
        return DDERR_INVALIDPARAMS;
    }
    if (Intersect(&clip, d, limit)) {
        int bpp = BytesPerPixel(Format);
        long dw = d.right - d.left, dh = d.bottom - d.top, sw = s.right - s.left, sh = s.bottom - s.top;
        // Only while a primary has no memory; once it has some, every Blt copies into it.
        if (!Memory && Primary && sw == dw && sh == dh && PresentStraight(src, s, d)) return DD_OK;
        if (!EnsureMemory() || !src->EnsureMemory()) return DDERR_OUTOFMEMORY;
        // Nearest-neighbour byte offsets for each destination column. With sw 320 and dw 640,
        // column d.left + 5 reads source column s.left + 2.
        std::vector<int> columns((size_t)(clip.right - clip.left));
        for (long x = clip.left; x < clip.right; x++)
            columns[(size_t)(x - clip.left)] = (int)(s.left + (x - d.left) * sw / dw) * bpp;
        // At the same width a row is one copy. memmove permits source and destination bytes that
        // overlap within a row.
        int same = sw == dw;
        for (long y = clip.top; y < clip.bottom; y++) {
            long sy = s.top + (y - d.top) * sh / dh;
            const uint8_t* from = src->Memory + (size_t)sy * src->Pitch;
            uint8_t* to = Memory + (size_t)y * Pitch + (size_t)clip.left * bpp;
            if (same) {
                memmove(to, from + columns[0], (size_t)(clip.right - clip.left) * bpp);
                continue;
            }
            for (size_t i = 0; i < columns.size(); i++) memcpy(to + i * bpp, from + columns[i], (size_t)bpp);
        }
    }
    // Presents even when nothing fell inside the limit.
    if (Primary) Present(0);
    return DD_OK;
}

// Only the front of a ring flips. Its memory rotates one step: with blocks A, B and C in front, b1
// and b2, afterwards the front has B, b1 has C and b2 has A.
HRESULT Surface::Flip(LPDIRECTDRAWSURFACE target, DWORD flags) {
    (void)flags;
    // Every call is counted, even one that fails.
    LayerCountFlip();
    if (!Alive) return DDERR_INVALIDOBJECT;
    HRESULT code;
    if (LayerFault("Flip", &code)) return code;
    // The caller is told to try again while the host is still showing the last flip.
    if (LayerFlipBusy()) return DDERR_WASSTILLDRAWING;
    if (target || Front != this || !Next) return DDERR_NOTFLIPPABLE;
    if (ChainLost()) return DDERR_SURFACELOST;
    // Walks the ring once, stopping where it comes back to the front.
    for (Surface* s = this; s; s = s->Next) {
        if (s->Locked) return DDERR_SURFACEBUSY;
        if (s->Next == this) break;
    }
    // The memory moves along the chain: what was the first back buffer is
    // now seen, and the front's old memory becomes the last back buffer.
    uint8_t* first = Memory;
    Surface* s = this;
    while (s->Next != this) {
        s->Memory = s->Next->Memory;
        s = s->Next;
    }
    s->Memory = first;
    Present(1);
    return DD_OK;
}

} // namespace

// Only the default driver (null GUID) without aggregation.
HRESULT WINAPI DirectDrawCreate(GUID* lpGUID, LPDIRECTDRAW* lplpDD, IUnknown* pUnkOuter) {
    LayerLog("DirectDrawCreate(%s)", lpGUID ? "driver" : "default");
    if (!lplpDD) return DDERR_INVALIDPARAMS;
    *lplpDD = nullptr;
    HRESULT code;
    if (LayerFault("DirectDrawCreate", &code)) return code;
    if (lpGUID || pUnkOuter) return DDERR_INVALIDPARAMS;
    AllDirectDraws.push_back(std::make_unique<DirectDrawObject>());
    *lplpDD = AllDirectDraws.back().get();
    return DD_OK;
}

// The exclusive mode when one is set, else the host's desktop.
void LayerDisplay(int* width, int* height, HostPixelFormat* format) {
    if (Mode.Set) {
        *width = Mode.Width;
        *height = Mode.Height;
        *format = Mode.Format;
        return;
    }
    LayerHost()->GetDesktop(width, height, format);
}

// Destroys every object, so any pointer the program still holds is left dangling. The recorded
// mode is forgotten without asking the host to restore its own.
void LayerResetDirectDraw(void) {
    AllSurfaces.clear();
    AllClippers.clear();
    AllDirectDraws.clear();
    Mode = {};
}

// Marks every living surface lost, as a mode change does, so the program must Restore each one
// before it can draw again.
void LayerLoseSurfaces(void) {
    for (auto& s : AllSurfaces)
        if (s->Alive) s->Lost = 1;
}
