// KERNEL32 and WinMM as this program uses them: modules (DirectDraw is the
// one library there is to load), the clock, sleeping, and files and folders
// over the C library's stat and chdir.
#include <limits.h>
#include <string.h>
#include <strings.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/layer.h"

namespace {

const char* Show(const char* s) { return s ? s : "(null)"; }

} // namespace

HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName) {
    LayerLog("LoadLibraryA(%s)", Show(lpLibFileName));
    HRESULT code;
    if (LayerFault("LoadLibraryA", &code)) return nullptr;
    if (!lpLibFileName) return nullptr;
    if (strcasecmp(lpLibFileName, "DDRAW.DLL") == 0 || strcasecmp(lpLibFileName, "DDRAW") == 0)
        return LayerDirectDrawModule;
    return nullptr;
}

FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    LayerLog("GetProcAddress(%s)", IS_INTRESOURCE(lpProcName) ? "(ordinal)" : Show(lpProcName));
    HRESULT code;
    if (LayerFault("GetProcAddress", &code)) return nullptr;
    if (hModule != LayerDirectDrawModule || !lpProcName || IS_INTRESOURCE(lpProcName)) return nullptr;
    if (strcmp(lpProcName, "DirectDrawCreate") == 0) return (FARPROC)(void*)&DirectDrawCreate;
    return nullptr;
}

BOOL WINAPI FreeLibrary(HMODULE hLibModule) { return hLibModule == LayerDirectDrawModule ? TRUE : FALSE; }

HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
    if (!lpModuleName) return LayerProgramInstance;
    if (strcasecmp(lpModuleName, "DDRAW.DLL") == 0) return LayerDirectDrawModule;
    return nullptr;
}

void WINAPI Sleep(DWORD dwMilliseconds) { LayerHost()->Sleep(dwMilliseconds); }

DWORD WINAPI timeGetTime(void) { return LayerHost()->Milliseconds(); }

MMRESULT WINAPI timeBeginPeriod(UINT uPeriod) { return uPeriod ? TIMERR_NOERROR : TIMERR_NOCANDO; }

MMRESULT WINAPI timeEndPeriod(UINT uPeriod) { return uPeriod ? TIMERR_NOERROR : TIMERR_NOCANDO; }

// KERNEL32: files and folders, over the C library's stat and chdir.

BOOL WINAPI GetFileAttributesExA(LPCSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId, LPVOID lpFileInformation) {
    if (!lpFileName || !lpFileInformation || fInfoLevelId != GetFileExInfoStandard) return FALSE;
    struct stat st;
    if (stat(lpFileName, &st) != 0) return FALSE;
    WIN32_FILE_ATTRIBUTE_DATA* data = (WIN32_FILE_ATTRIBUTE_DATA*)lpFileInformation;
    memset(data, 0, sizeof *data);
    data->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0;
    if (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) data->dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
    if (!data->dwFileAttributes) data->dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
    // 100 ns steps from 1601 to the Unix epoch, then the file's own time.
    const uint64_t epoch = 116444736000000000ull;
    struct timespec times[3] = {st.st_ctim, st.st_atim, st.st_mtim};
    FILETIME* out[3] = {&data->ftCreationTime, &data->ftLastAccessTime, &data->ftLastWriteTime};
    for (int i = 0; i < 3; i++) {
        uint64_t t = epoch + (uint64_t)times[i].tv_sec * 10000000ull + (uint64_t)times[i].tv_nsec / 100u;
        out[i]->dwLowDateTime = (DWORD)t;
        out[i]->dwHighDateTime = (DWORD)(t >> 32);
    }
    uint64_t size = S_ISDIR(st.st_mode) ? 0 : (uint64_t)st.st_size;
    data->nFileSizeLow = (DWORD)size;
    data->nFileSizeHigh = (DWORD)(size >> 32);
    return TRUE;
}

BOOL WINAPI SetCurrentDirectoryA(LPCSTR lpPathName) {
    if (!lpPathName || !*lpPathName) return FALSE;
    return chdir(lpPathName) == 0 ? TRUE : FALSE;
}

DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) {
    char path[PATH_MAX];
    // A folder too deep to name, or one that is gone: no path to give.
    if (!getcwd(path, sizeof path)) return 0;
    size_t length = strlen(path);
    if (!lpBuffer || nBufferLength <= length) return (DWORD)(length + 1);
    memcpy(lpBuffer, path, length + 1);
    return (DWORD)length;
}
