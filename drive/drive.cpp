// The headless driver: start, step, keys, end.
#include "drive/drive.h"

#include "app/app.h"
#include "app/party.h"

// Clears what an earlier run left in the show record and marks it not started, so a later
// DriveStop cannot shut down a stale show. The local defaults outlive the HeadlessStart call that
// reads them through `config`.
void DriveBegin(Driver* run, const HeadlessConfig* config) {
    ResetProgramState(&run->Show);
    run->Started = 0;
    HeadlessConfig defaults;
    if (!config) {
        HeadlessDefaults(&defaults, 32);
        defaults.StartMs = 1000;
        config = &defaults;
    }
    HeadlessStart(config);
}

int DriveStart(Driver* run, const char* commandLine) {
    // A non-negative answer means the command line was handled on its own, as after --help or a
    // bad option, and start-up is skipped.
    int answered = PartyBegin(&run->Show, commandLine ? commandLine : "");
    if (answered >= 0) return answered;
    int started = StartUp(&run->Show, GetModuleHandleA(nullptr), SW_SHOWNORMAL);
    // Only a start that reaches RunEnded is marked started, so DriveStop shuts down nothing after
    // a failed start.
    run->Started = started == RunEnded;
    return started;
}

void DriveFrame(Driver* run, uint32_t ms) {
    RunFrame(&run->Show);
    HeadlessAdvance(ms);
}

void DriveKey(Driver* run, int vk) {
    (void)run;
    HeadlessKeyPress(vk);
}

int DriveSettle(Driver* run, uint32_t ms, int limit) {
    int frames = 0;
    // Stops once both the turn request and the turn clock are zero, or after `limit` frames; a
    // limit of 0 runs none.
    while (frames < limit && (run->Show.TurnRequest != 0 || run->Show.TurnClock != 0)) {
        DriveFrame(run, ms);
        frames++;
    }
    return frames;
}

int DriveProgram(Driver* run, const char* commandLine, ShowHook afterFrame, void* context) {
    run->Show.AfterFrame = afterFrame;
    run->Show.Context = context;
    int status =
        ShowMain(&run->Show, GetModuleHandleA(nullptr), (LPSTR)(commandLine ? commandLine : ""), SW_SHOWNORMAL);
    // ShowMain has shut the show down itself.
    run->Started = 0;
    return status;
}

void DriveStop(Driver* run) {
    if (run->Started) ShutDown(&run->Show);
    run->Started = 0;
}

void DriveEnd(Driver* run) {
    DriveStop(run);
    HeadlessStop();
    ResetProgramState(&run->Show);
}
