// The system the program is written against: Win32, WinMM and DirectDraw.
// On Windows those are the system's own headers; elsewhere our layer's
// stand-ins, which declare the same names with the same meaning. The
// program's code includes this and never asks which one it got.
#pragma once

#if defined(_WIN32)
#include <windows.h>
#include <mmsystem.h>
#include <ddraw.h>
#else
#include "platform/ddraw.h"
#include "platform/win32.h"
#endif
