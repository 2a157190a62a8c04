// The program: start-up, the frame loop and shutdown.
#pragma once

#include <cstdint>

#include "platform/win32.h"

// Exit statuses of a run. A failed start-up no longer reports success to
// whoever started the program.
enum StartupResult {
    RunEnded = 0,        // the frame loop ran and ended normally
    FailedDisplay = 2,   // the window or the display objects could not start
    FailedFontAtlas = 3, // a colour variant of "c64font.bmp" could not be built
    FailedLogo = 4,      // "logo.bmp" could not be loaded
    FailedMemory = 5,    // no memory for the frame, the masks or the page grids
};

// One line naming what stopped the last start-up ("" after a good one), for
// the entry point to print: the program itself shows no message for these.
extern char StartupFailure[512];

// One line for the user on stderr, "tamrix: " and the text: data that is
// missing or damaged, and what the show does without it. Start-up goes on
// exactly as it would without the line.
void TellUser(const char* format, ...) __attribute__((format(printf, 1, 2)));

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);

// Called after every frame's message pump when set. The program leaves it
// null; tools that run the program on the headless host's virtual clock move
// the clock and feed their scripted input from here.
extern void (*FrameLoopHook)(void);

// Start-up steps 1..14; RunEnded when the frame loop may run.
int32_t StartUp(HINSTANCE instance, int showCommand);
// One pass of the frame loop: turn, scene, present, pump.
void RunFrame();
// Music off, window gone.
void ShutDown();

// Gives back what a previous run allocated and puts every record of the
// program back to its start-of-process state, so that tests and tools can run
// the program more than once in one process.
void ResetProgramState();
