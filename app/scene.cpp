// Scene composition and the page turn.
#include "app/scene.h"

#include <cmath>
#include <cstring>

#include "platform/system.h"

int32_t TicksFromMilliseconds(uint32_t milliseconds) { return (int32_t)((milliseconds * 50u) / 1000u); }

int32_t Ticks() { return TicksFromMilliseconds((uint32_t)timeGetTime()); }

int32_t TickSpan(int32_t later, int32_t earlier) {
    int32_t span = (int32_t)((uint32_t)later - (uint32_t)earlier);
    // Negative only when the clock restarted in between: the restart takes
    // TickWrap ticks off every reading (off by less than one tick).
    if (span < 0) span += TickWrap;
    return span < 0 ? 0 : span;
}

void BuildSineTable(Show* show) {
    for (int32_t j = 0; j < SineEntries; j++) {
        show->SineTable[j] = (int32_t)(180.0 * std::sin(j * 0.019637040625));
    }
}

int32_t LogoIndex(int32_t elapsed) {
    // 0.6666666666666666 is the double nearest 2/3: one swing every 480 ticks.
    int32_t index = (int32_t)(elapsed * 0.6666666666666666) % SineEntries;
    return index < 0 ? index + SineEntries : index;
}

int32_t LogoX(const Show* show, int32_t elapsed) { return show->SineTable[LogoIndex(elapsed)] + 20; }

void DrawShowPage(Show* show) {
    DrawPageStatic(show->Framebuffer, FrameWidth, FrameHeight, PageX, PageY + show->PageOffset, show->FontAtlases,
                   show->AttrGrid, GlyphSize, GlyphSize, show->CharGrid, show->CurrentPage);
}

namespace {

// A reading for TurnClock. TurnClock 0 means "no turn under way", so the one
// reading of 0 that follows each restart of the clock is kept as TickWrap,
// the same instant as far as TickSpan is concerned; otherwise the next frame
// would take the turn for a new one and throw the page back to the top.
int32_t TurnReading() {
    int32_t now = Ticks();
    return now == 0 ? TickWrap : now;
}

} // namespace

void TurnStep(Show* show) {
    if (show->TurnClock == 0) {
        show->TurnClock = TurnReading();
        show->TurnPosition = 0.0;
    }
    int32_t dt = TickSpan(Ticks(), show->TurnClock);
    show->TurnPosition = show->TurnPosition + 0.25 * show->TurnDirection * dt;
    show->TurnClock = TurnReading();
    if (show->TurnPosition < 0.0) show->TurnPosition = -1.0;
    show->PageOffset = (int32_t)(show->TurnPosition * show->TurnPosition);
    std::memset(show->Framebuffer + LogoBandRows * FrameWidth, 0,
                (size_t)(FrameHeight - LogoBandRows) * FrameWidth * sizeof(uint32_t));
    DrawShowPage(show);
}

void TurnBookkeeping(Show* show, int32_t request) {
    if (show->TurnPosition > 20.0) {
        show->TurnDirection = -show->TurnDirection;
        show->TurnPosition = 20.0;
        if (show->TurnTarget >= 0) {
            show->CurrentPage = show->TurnTarget;
            show->TurnTarget = -1;
        } else {
            show->CurrentPage = request == 1 ? show->CurrentPage + 1 : show->CurrentPage - 1;
        }
    }
    if (request != 0 && show->TurnPosition < 0.0) {
        show->TurnRequest = 0;
        show->TurnDirection = -show->TurnDirection;
        show->TurnClock = 0;
        // A jump asked for while the page rose is dropped with the request.
        show->TurnTarget = -1;
    }
}

void ComposeFrame(Show* show, int32_t elapsed) {
    uint32_t* frame = show->Framebuffer;
    std::memset(frame, 0, (size_t)LogoBandRows * FrameWidth * sizeof(uint32_t));
    BlitImage(frame, FrameWidth, FrameHeight, LogoX(show, elapsed), LogoY, show->LogoImage, show->LogoWidth,
              show->LogoHeight);
    DrawPageAnimated(frame, FrameWidth, FrameHeight, PageX, PageY + show->PageOffset, show->FontAtlases, show->AttrGrid,
                     GlyphSize, GlyphSize, show->CharGrid, show->CurrentPage, elapsed);
    BlitImage(frame, FrameWidth, FrameHeight, 0, LogoY, show->SideMask, MaskWidth, show->LogoHeight);
    BlitImage(frame, FrameWidth, FrameHeight, FrameWidth - MaskWidth, LogoY, show->SideMask, MaskWidth,
              show->LogoHeight);
    BlitImage(frame, FrameWidth, FrameHeight, PageX, FrameHeight - BottomMaskHeight, show->BottomMask, BottomMaskWidth,
              BottomMaskHeight);
}
