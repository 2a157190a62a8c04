/*
 * Defines the three shared flags, zero at start: page 0, no turn, running.
 */
#include "display/appflags.h"

int CurrentPage = 0;
int TurnRequest = 0;
int QuitRequested = 0;
