// Shared inside the emulation only: the glue between the Win32 part and the
// DirectDraw part. Hosts never include this; they see platform/host.h.
#pragma once

#include <stdint.h>

#include "platform/ddraw.h"
#include "platform/host.h"
#include "platform/trace.h"
#include "platform/win32.h"

// The host in use, opened on first need.
const Host* LayerHost(void);

// Pseudo handles of the things that have no memory behind them here: the
// program's own module and the DirectDraw library.
#define LayerProgramInstance ((HINSTANCE)(uintptr_t)0x400000)
#define LayerDirectDrawModule ((HMODULE)(uintptr_t)0x6E000000)

// The display as the layer sees it: the host's desktop, or the display mode
// that an exclusive DirectDraw owner has set (ddraw.cpp keeps it).
void LayerDisplay(int* width, int* height, HostPixelFormat* format);

// Windows as DirectDraw needs them (win32.cpp).
int LayerIsWindow(HWND hWnd);
void* LayerHostWindow(HWND hWnd);
// The client area in screen coordinates; 0 when there is none to draw on
// (hidden, minimised, destroyed or empty).
int LayerVisibleClient(HWND hWnd, RECT* client);
void LayerActivate(HWND hWnd);
void LayerSetTopmostPlacement(HWND hWnd, int width, int height);

// The parts of PlatformReset and PlatformLoseSurfaces.
void LayerResetWindows(void);
void LayerResetDirectDraw(void);
void LayerLoseSurfaces(void);
