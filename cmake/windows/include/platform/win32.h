// Windows: the real system headers in place of our layer.
#pragma once
#include <windows.h>
#include <mmsystem.h>
#define TAMRIX_ICON_RESOURCE 101
