// Shared inside the platform layer only: the glue between the Win32 part,
// the DirectDraw part and the hosts.
#pragma once

#include <stdint.h>

#include "platform/ddraw.h"
#include "platform/host.h"
#include "platform/win32.h"

// The host in use, opened on first need.
const Host* LayerHost(void);

// The display as the layer sees it: the host's desktop, or the display mode
// that an exclusive DirectDraw owner has set.
void LayerDisplay(int* width, int* height, HostPixelFormat* format);
void LayerSetDisplayMode(int width, int height, const HostPixelFormat* format);
void LayerClearDisplayMode(void);
int LayerBytesPerPixel(const HostPixelFormat* format);

// Windows as DirectDraw needs them.
int LayerIsWindow(HWND hWnd);
void* LayerHostWindow(HWND hWnd);
// The client area in screen coordinates; 0 when there is none to draw on
// (hidden, minimised, destroyed or empty).
int LayerVisibleClient(HWND hWnd, RECT* client);
void LayerActivate(HWND hWnd);
void LayerSetTopmostPlacement(HWND hWnd, int width, int height);

// Forget every window, class, message and DirectDraw object (headless start).
void LayerResetWindows(void);
void LayerResetDirectDraw(void);
void LayerLoseSurfaces(void);

// Headless hooks; harmless no-ops in effect when another host is in use.
int LayerFault(const char* call, HRESULT* code);
void LayerLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
int LayerFlipBusy(void);
void LayerCountFlip(void);
void LayerCountRestore(void);
int LayerIsHeadless(void);
void HeadlessRecordMessageBox(HWND owner, const char* text, const char* caption, UINT type);
int HeadlessPitchExtra(void);
void HeadlessRecordFrame(const void* pixels, int pitch, int width, int height, int x, int y, int areaWidth,
                         int areaHeight, const HostPixelFormat* format, int flip);
