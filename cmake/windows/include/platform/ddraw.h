// Windows: the real system headers in place of our layer.
#pragma once
#include <windows.h>
#include <ddraw.h>
typedef HRESULT(WINAPI* LPDIRECTDRAWCREATE)(GUID*, LPDIRECTDRAW*, IUnknown*);
#define DDSURFACEDESC_PUBLISHED_SIZE sizeof(DDSURFACEDESC)
