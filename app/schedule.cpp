// The synced show's schedule: a pure function of the wall clock.
#include "app/schedule.h"

namespace {

int64_t FloorDiv(int64_t a, int64_t b) { return a / b - (a % b != 0 && (a < 0) != (b < 0)); }

} // namespace

int32_t SyncTurnTicks(void) {
    // The turn of the scene, a tick at a time: the position grows by a
    // quarter until it passes 20 (the page changes there), then falls by a
    // quarter until it drops below 0, and the turn ends in that tick.
    double position = 0.0;
    int32_t direction = 1, ticks = 0;
    for (;;) {
        ++ticks;
        position += 0.25 * direction;
        if (position < 0.0) return ticks;
        if (position > 20.0) {
            direction = -direction;
            position = 20.0;
        }
    }
}

int SyncSchedule(int64_t wallMs, uint32_t pagesWithText, int32_t autoMs, SyncPlan* plan) {
    int32_t pages[8];
    int32_t count = 0;
    for (int32_t p = 0; p < 8; ++p)
        if (pagesWithText & (1u << p)) pages[count++] = p;
    if (count == 0) return 0;
    const int64_t rest = autoMs > 0 ? ((int64_t)autoMs + SyncStepMs - 1) / SyncStepMs : 1;
    plan->RestSteps = rest;
    const int64_t step = FloorDiv(wallMs, SyncStepMs);
    if (count == 1) {
        *plan = {pages[0], pages[0], 0, -1, rest};
        return 1;
    }
    const int64_t slot = rest + SyncTurnTicks();
    const int64_t cycle = slot * count;
    const int64_t inCycle = step - FloorDiv(step, cycle) * cycle;
    const int32_t index = (int32_t)(inCycle / slot);
    const int64_t slotStart = step - inCycle % slot;
    plan->Page = pages[index];
    plan->Next = pages[(index + 1) % count];
    plan->Turning = inCycle % slot >= rest;
    plan->TurnStep = slotStart + rest;
    return 1;
}
