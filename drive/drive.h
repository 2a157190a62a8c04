// The program run on the headless host: the one way tests, tools, benchmarks
// and the fuzz targets start the show, move its virtual clock, press its keys
// and end it. Scripted input and the presented frames are the headless host's
// own (platform/headless.h); this adds the show around it.
#pragma once

#include <stdint.h>

#include "app/show.h"
#include "platform/headless.h"

struct Driver {
    ::Show Show; // the program's record for this run
    int Started; // start-up succeeded; DriveEnd shuts the show down
};

// Forgets whatever an earlier run left and starts the headless host with
// `config` (null: the defaults at 32 bits with the clock at 1000 ms).
void DriveBegin(Driver* run, const HeadlessConfig* config);

// The program's start as its entry point makes it: the command line (null
// for none), then start-up. RunEnded when the frame loop may run, else the
// exit status the program would give (after --help, a bad option or a failed
// start-up; the show's StartupFailure says why).
int DriveStart(Driver* run, const char* commandLine);

// One pass of the frame loop, then the virtual clock moves on by `ms`.
void DriveFrame(Driver* run, uint32_t ms);

// A key pressed and released; the next frame's pump takes it.
void DriveKey(Driver* run, int vk);

// Frames of `ms` each until the show is at rest (no turn asked for or under
// way), at most `limit` of them; the number run.
int DriveSettle(Driver* run, uint32_t ms, int limit);

// The whole program, as its entry point runs it, from the command line to
// the end of the frame loop; `afterFrame` runs after every frame with
// `context` in the show's Context (it moves the clock and ends the run, by
// Esc, the close button or QuitRequested). The exit status.
int DriveProgram(Driver* run, const char* commandLine, ShowHook afterFrame, void* context);

// Ends a running show as Esc would: music off, window gone. The host stays.
void DriveStop(Driver* run);

// Ends a running show, stops the host and gives back everything the run
// allocated.
void DriveEnd(Driver* run);
