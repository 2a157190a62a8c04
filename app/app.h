// The program: start-up, the frame loop and shutdown.
#pragma once

#include <cstdint>

#include "platform/system.h"

// Exit statuses of a run. A failed start-up no longer reports success to
// whoever started the program.
enum StartupResult {
    RunEnded = 0,        // the frame loop ran and ended normally
    FailedDisplay = 2,   // the window or the display objects could not start
    FailedFontAtlas = 3, // a colour variant of "c64font.bmp" could not be built
    FailedLogo = 4,      // "logo.bmp" could not be loaded
    FailedMemory = 5,    // no memory for the frame, the masks or the page grids
};

// One line for the user on stderr, "tamrix: " and the text: data that is
// missing or damaged, and what the show does without it. Start-up goes on
// exactly as it would without the line.
void TellUser(const char* format, ...) __attribute__((format(printf, 1, 2)));

struct Show;

// The program on a record of its own, which lives as long as the process.
int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand);
// The whole program on `show` (ShowAtStart() or set up by the caller, whose
// AfterFrame hook runs after every frame): options, start-up, the frame loop
// until QuitRequested, shutdown. The exit status.
int ShowMain(Show* show, HINSTANCE instance, LPSTR commandLine, int showCommand);

// Start-up steps 1..14; RunEnded when the frame loop may run.
int32_t StartUp(Show* show, HINSTANCE instance, int showCommand);
// One pass of the frame loop: turn, scene, present, pump, key.
void RunFrame(Show* show);
// Music off, window gone.
void ShutDown(Show* show);

// Gives back what a run allocated and puts the show (and the drawing's
// effect phases) back to the start, so that tests and tools can run the
// program more than once in one process.
void ResetProgramState(Show* show);
