// Call trace and fault injection for the whole layer.
#include "platform/trace.h"

#include <stdarg.h>
#include <stdio.h>

#include <string>
#include <vector>

namespace {

// An armed fault: the calls named Call pass while Skip counts down, then fail with Code. Times is
// the number of failures left; a negative count never runs out, and at 0 the entry stays in the
// list but is passed over.
struct Fault {
    std::string Call;
    HRESULT Code;
    int Skip;
    int Times;
};

// A long recording would otherwise hold every call of every frame.
const size_t CallLimit = 200000;

int Recording = 0;
std::vector<std::string> Calls;
std::vector<Fault> Faults;
int FlipBusy = 0, FlipCalls = 0, RestoreCalls = 0;

} // namespace

void LayerLog(const char* format, ...) {
    if (!Recording || Calls.size() >= CallLimit) return;
    char line[512];
    va_list ap;
    va_start(ap, format);
    vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    Calls.push_back(line);
}

// The first entry for this call with failures left decides alone, so a later entry for the same
// call waits until that one is spent. Example: TraceFail("Flip", code, 2, 1) lets two calls
// through and fails the third; its Times is then 0 and Flip passes again.
int LayerFault(const char* call, HRESULT* code) {
    for (Fault& f : Faults) {
        if (f.Call != call || f.Times == 0) continue;
        if (f.Skip > 0) {
            f.Skip--;
            return 0;
        }
        if (f.Times > 0) f.Times--;
        *code = f.Code;
        return 1;
    }
    return 0;
}

// Each busy answer uses up one of the flips armed by TraceFlipBusy.
int LayerFlipBusy(void) {
    if (FlipBusy <= 0) return 0;
    FlipBusy--;
    return 1;
}

void LayerCountFlip(void) { FlipCalls++; }
void LayerCountRestore(void) { RestoreCalls++; }

void TraceReset(void) {
    Calls.clear();
    Faults.clear();
    FlipBusy = FlipCalls = RestoreCalls = 0;
}

void TraceRecord(int on) { Recording = on ? 1 : 0; }

int TraceCallCount(void) { return (int)Calls.size(); }

const char* TraceGetCall(int index) {
    if (index < 0 || index >= (int)Calls.size()) return nullptr;
    return Calls[(size_t)index].c_str();
}

void TraceFail(const char* call, HRESULT code, int skip, int times) {
    if (!call) return;
    Faults.push_back({.Call = call, .Code = code, .Skip = skip < 0 ? 0 : skip, .Times = times});
}

void TraceClearFaults(void) {
    Faults.clear();
    FlipBusy = 0;
}

void TraceFlipBusy(int n) { FlipBusy = n < 0 ? 0 : n; }
int TraceFlipCalls(void) { return FlipCalls; }
int TraceRestoreCalls(void) { return RestoreCalls; }
