// The synced show (--sync): which page is at rest, and when each turn starts,
// as a function of the wall clock alone. Screens with the same pages and the
// same --auto agree on both, to the 50 Hz step, however late each started.
//
// Time is cut into 50 Hz steps counted from the Unix epoch. The show is a
// cycle over the pages that have text, in order: each page rests for the
// --auto time (rounded up to whole steps), then the turn to the next one
// takes as many steps as a drop-and-rise takes, and the next rest begins.
#pragma once

#include <cstdint>

constexpr int32_t SyncStepMs = 20; // one step of the 50 Hz clock

// Ticks from the first step of a turn to the step after its last, the
// drop-and-rise run at one step a tick.
int32_t SyncTurnTicks(void);

struct SyncPlan {
    int32_t Page;      // the page at rest, or the one the turn under way leaves
    int32_t Next;      // the page the next turn (or the one under way) goes to
    int32_t Turning;   // 1 while a turn is under way in the cycle
    int64_t TurnStep;  // the step in which that turn starts (started)
    int64_t RestSteps; // steps of rest per page
};

// The plan at wallMs (milliseconds since the epoch, UTC) for the pages whose
// bit is set in pagesWithText (bit p: page p, 0..7) and a rest of autoMs
// (> 0). 0 when no page has text; with one page it rests there for good
// (Turning 0, TurnStep -1).
int SyncSchedule(int64_t wallMs, uint32_t pagesWithText, int32_t autoMs, SyncPlan* plan);
