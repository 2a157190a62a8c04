// Scene composition and the page turn.
#include "app/scene.h"

#include <cmath>
#include <cstring>

#include "display/appflags.h"
#include "platform/win32.h"

uint32_t* Framebuffer;
FontAtlasSet FontAtlases;
uint32_t* LogoImage;
int32_t LogoWidth;
int32_t LogoHeight;
uint32_t* SideMask;
uint32_t* BottomMask;
unsigned char* CharGrid;
int32_t* AttrGrid;
int32_t SineTable[SineEntries];
int32_t StartTicks;
int32_t TurnClock;
double TurnPosition;
int32_t TurnDirection = 1;
int32_t PageOffset;
int32_t TurnTarget = -1;

int32_t TicksFromMilliseconds(uint32_t milliseconds) { return (int32_t)((milliseconds * 50u) / 1000u); }

int32_t Ticks() { return TicksFromMilliseconds((uint32_t)timeGetTime()); }

int32_t TickSpan(int32_t later, int32_t earlier) {
    int32_t span = (int32_t)((uint32_t)later - (uint32_t)earlier);
    // Negative only when the clock restarted in between: the restart takes
    // TickWrap ticks off every reading (off by less than one tick).
    if (span < 0) span += TickWrap;
    return span < 0 ? 0 : span;
}

void BuildSineTable() {
    for (int32_t j = 0; j < SineEntries; j++) {
        SineTable[j] = (int32_t)(180.0 * std::sin(j * 0.019637040625));
    }
}

int32_t LogoIndex(int32_t elapsed) {
    // 0.6666666666666666 is the double nearest 2/3: one swing every 480 ticks.
    int32_t index = (int32_t)(elapsed * 0.6666666666666666) % SineEntries;
    return index < 0 ? index + SineEntries : index;
}

int32_t LogoX(int32_t elapsed) { return SineTable[LogoIndex(elapsed)] + 20; }

namespace {

void DrawCurrentPageStatic() {
    DrawPageStatic(Framebuffer, FrameWidth, FrameHeight, PageX, PageY + PageOffset, FontAtlases, AttrGrid, GlyphSize,
                   GlyphSize, CharGrid, CurrentPage);
}

// A reading for TurnClock. TurnClock 0 means "no turn under way", so the one
// reading of 0 that follows each restart of the clock is kept as TickWrap,
// the same instant as far as TickSpan is concerned; otherwise the next frame
// would take the turn for a new one and throw the page back to the top.
int32_t TurnReading() {
    int32_t now = Ticks();
    return now == 0 ? TickWrap : now;
}

} // namespace

void TurnStep() {
    if (TurnClock == 0) {
        TurnClock = TurnReading();
        TurnPosition = 0.0;
    }
    int32_t dt = TickSpan(Ticks(), TurnClock);
    TurnPosition = TurnPosition + 0.25 * TurnDirection * dt;
    TurnClock = TurnReading();
    if (TurnPosition < 0.0) TurnPosition = -1.0;
    PageOffset = (int32_t)(TurnPosition * TurnPosition);
    std::memset(Framebuffer + LogoBandRows * FrameWidth, 0,
                (size_t)(FrameHeight - LogoBandRows) * FrameWidth * sizeof(uint32_t));
    DrawCurrentPageStatic();
}

void TurnBookkeeping(int32_t request) {
    if (TurnPosition > 20.0) {
        TurnDirection = -TurnDirection;
        TurnPosition = 20.0;
        if (TurnTarget >= 0) {
            CurrentPage = TurnTarget;
            TurnTarget = -1;
        } else {
            CurrentPage = request == 1 ? CurrentPage + 1 : CurrentPage - 1;
        }
    }
    if (request != 0 && TurnPosition < 0.0) {
        TurnRequest = 0;
        TurnDirection = -TurnDirection;
        TurnClock = 0;
        // A jump asked for while the page rose is dropped with the request.
        TurnTarget = -1;
    }
}

void ComposeFrame(int32_t elapsed) {
    std::memset(Framebuffer, 0, (size_t)LogoBandRows * FrameWidth * sizeof(uint32_t));
    BlitImage(Framebuffer, FrameWidth, FrameHeight, LogoX(elapsed), LogoY, LogoImage, LogoWidth, LogoHeight);
    DrawPageAnimated(Framebuffer, FrameWidth, FrameHeight, PageX, PageY + PageOffset, FontAtlases, AttrGrid, GlyphSize,
                     GlyphSize, CharGrid, CurrentPage, elapsed);
    BlitImage(Framebuffer, FrameWidth, FrameHeight, 0, LogoY, SideMask, MaskWidth, LogoHeight);
    BlitImage(Framebuffer, FrameWidth, FrameHeight, FrameWidth - MaskWidth, LogoY, SideMask, MaskWidth, LogoHeight);
    BlitImage(Framebuffer, FrameWidth, FrameHeight, PageX, FrameHeight - BottomMaskHeight, BottomMask, BottomMaskWidth,
              BottomMaskHeight);
}
