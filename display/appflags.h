// The application flags through which the message pump steers the frame loop.
// Plain process-wide variables on the one thread; no locking.
#pragma once

extern int CurrentPage;   // page shown, 0 to 7; changed only by the page turn
extern int TurnRequest;   // -1, 0 or +1; set by the pump, cleared when a turn ends
extern int QuitRequested; // 1 ends the frame loop
