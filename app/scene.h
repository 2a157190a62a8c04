// The scene: what each frame shows and where, the page turn, and the
// application clock. Everything here works on the show's record that
// start-up fills, so a test can set one up and compose frames without a
// window.
#pragma once

#include <cstdint>

#include "app/show.h"
#include "render/render.h"

constexpr int32_t FrameWidth = 680;
constexpr int32_t FrameHeight = 496;
constexpr int32_t FramePixels = FrameWidth * FrameHeight; // 337,280
constexpr int32_t LogoBandRows = 150;
constexpr int32_t PageX = 20;
constexpr int32_t PageY = 155;
constexpr int32_t LogoY = 20;
constexpr int32_t MaskWidth = 20;
constexpr int32_t BottomMaskWidth = 640;
constexpr int32_t BottomMaskHeight = 20;
// Ticks count 50 per second from a 32-bit product of milliseconds x 50, so
// the clock restarts from 0 about every 23.9 hours, after 2^32 / 1000 =
// 4,294,967.296 ticks; readings lie in 0..4,294,967.
constexpr int32_t TickWrap = 4294967;

// Ticks from a millisecond reading: x 50 with the 32-bit wrap, / 1000.
int32_t TicksFromMilliseconds(uint32_t milliseconds);
// The application clock: 50 ticks per second of timeGetTime.
int32_t Ticks();
// Ticks from `earlier` to `later`, counted across the clock's restart, so
// never negative for two readings taken in that order.
int32_t TickSpan(int32_t later, int32_t earlier);

void BuildSineTable(Show* show);
// Index into SineTable for the elapsed ticks, always 0..319.
int32_t LogoIndex(int32_t elapsed);
int32_t LogoX(const Show* show, int32_t elapsed);

// The current page drawn whole at its height, over what was there.
void DrawShowPage(Show* show);

// A frame of a page turn: advance the position, clear the page area and draw
// the page at its new height. Only when TurnRequest is non-zero.
void TurnStep(Show* show);
// Every frame: page change at the deepest point and the end of the turn.
// request is TurnRequest as the frame began.
void TurnBookkeeping(Show* show, int32_t request);
// The rest of a frame up to the present: logo band, logo, animated cells,
// masks.
void ComposeFrame(Show* show, int32_t elapsed);
