// The layer's call trace and fault injection. The emulation reports the calls
// it traces and asks, before doing the work, whether a call should fail; a
// host made for tests (or a test itself) turns the trace on and arms faults.
// Nothing here knows which host runs. Off and unarmed, it costs a flag test.
#pragma once

#include "platform/win32.h"

// --- asked by the emulation -------------------------------------------------

// One line of the trace, such as "SetCooperativeLevel(0x8 window)", when the
// trace is on.
void LayerLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// 1 when this call of `call` is to fail, with *code its DirectDraw result.
int LayerFault(const char* call, HRESULT* code);
// 1 when this Flip is to answer that the display is still drawing.
int LayerFlipBusy(void);
void LayerCountFlip(void);
void LayerCountRestore(void);

// --- set up by a host or a test ---------------------------------------------

// Forgets the trace, every fault, the busy flips and the counts.
void TraceReset(void);
// Records calls from now on (1) or not (0, the start).
void TraceRecord(int on);
int TraceCallCount(void);
const char* TraceGetCall(int index); // null outside 0..count-1

// The calls named `call` after the first `skip` fail with `code`, `times`
// times (-1: always).
void TraceFail(const char* call, HRESULT code, int skip, int times);
// Disarms every fault and busy flip.
void TraceClearFaults(void);
// The next n Flips answer DDERR_WASSTILLDRAWING.
void TraceFlipBusy(int n);
int TraceFlipCalls(void);
int TraceRestoreCalls(void);
