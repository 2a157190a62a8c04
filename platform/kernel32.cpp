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

// Used only for log lines, so that a null name prints as text instead of reaching the format.
const char* Show(const char* s) { return s ? s : "(null)"; }

} // namespace

// Nothing is really loaded. Either DirectDraw name, with or without the extension and in any
// letter case, gives the same fixed pseudo handle on every call. Any other name, a null name, or a
// true answer from LayerFault gives null.
HMODULE WINAPI LoadLibraryA(LPCSTR lpLibFileName) {
    LayerLog("LoadLibraryA(%s)", Show(lpLibFileName));
    HRESULT code;
    if (LayerFault("LoadLibraryA", &code)) return nullptr;
    if (!lpLibFileName) return nullptr;
    if (strcasecmp(lpLibFileName, "DDRAW.DLL") == 0 || strcasecmp(lpLibFileName, "DDRAW") == 0)
        return LayerDirectDrawModule;
    return nullptr;
}

// Only DirectDrawCreate, looked up by name on the DirectDraw pseudo handle, resolves. Ordinals,
// other handles and other names give null.
FARPROC WINAPI GetProcAddress(HMODULE hModule, LPCSTR lpProcName) {
    LayerLog("GetProcAddress(%s)", IS_INTRESOURCE(lpProcName) ? "(ordinal)" : Show(lpProcName));
    HRESULT code;
    if (LayerFault("GetProcAddress", &code)) return nullptr;
    if (hModule != LayerDirectDrawModule || !lpProcName || IS_INTRESOURCE(lpProcName)) return nullptr;
    if (strcmp(lpProcName, "DirectDrawCreate") == 0) return (FARPROC)(void*)&DirectDrawCreate;
    return nullptr;
}

// Nothing was loaded, so nothing is freed; the call succeeds only for the handle LoadLibraryA
// hands out.
BOOL WINAPI FreeLibrary(HMODULE hLibModule) { return hLibModule == LayerDirectDrawModule ? TRUE : FALSE; }

// A null name asks for the program itself. Unlike LoadLibraryA, this accepts only the name with
// the extension, in any case.
HMODULE WINAPI GetModuleHandleA(LPCSTR lpModuleName) {
    if (!lpModuleName) return LayerProgramInstance;
    if (strcasecmp(lpModuleName, "DDRAW.DLL") == 0) return LayerDirectDrawModule;
    return nullptr;
}

void WINAPI Sleep(DWORD dwMilliseconds) { LayerHost()->Sleep(dwMilliseconds); }

DWORD WINAPI timeGetTime(void) { return LayerHost()->Milliseconds(); }

// KERNEL32: the wall clock.

namespace {

// The host's clock wins when the host supplies one. Otherwise the C library's real-time clock is
// used, with the offset taken from tm_gmtoff, or 0 when localtime_r fails.
void WallClock(int64_t* utcMs, int32_t* offsetSeconds) {
    const Host* host = LayerHost();
    if (host->WallClock) {
        host->WallClock(utcMs, offsetSeconds);
        return;
    }
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    *utcMs = (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
    struct tm local;
    time_t seconds = now.tv_sec;
    *offsetSeconds = localtime_r(&seconds, &local) ? (int32_t)local.tm_gmtoff : 0;
}

// Milliseconds since the epoch as a calendar date and time (the proleptic
// Gregorian calendar, days counted from 0000-03-01 so leap days fall last).
void ToSystemTime(int64_t ms, LPSYSTEMTIME out) {
    // C division truncates toward zero, so a time before 1970 leaves inDay negative and is moved
    // back one day: -1 ms gives days -1 and inDay 86399999, which is 23:59:59.999.
    int64_t days = ms / 86400000, inDay = ms % 86400000;
    if (inDay < 0) {
        inDay += 86400000;
        days--;
    }
    // Sunday is 0. Adding 11 after the remainder keeps negative days in range: day 0 gives 4, a
    // Thursday, and day -1 gives 3.
    const int64_t weekday = ((days % 7) + 11) % 7; // 1970-01-01 was a Thursday
    // Re-counts from 0000-03-01, so each 400-year era of 146097 days ends on a leap day. Traced
    // for ms 0: days 719468, era 4, dayOfEra 135080, yearOfEra 369, dayOfYear 306, monthIndex 10,
    // day 1, month 1, year 1970.
    days += 719468;
    // Floor division for negative day counts, so dayOfEra always lies in 0..146096.
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int64_t dayOfEra = days - era * 146097;
    // Years start in March, so a leap day is the last day of its year. Removing the leap days
    // counted so far before dividing by 365 gives 0..399.
    const int64_t yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    // Month 0 is March. The pattern of 153 days over five months picks the month, and the inverse
    // formula gives the month's first day.
    const int64_t monthIndex = (5 * dayOfYear + 2) / 153;
    const int64_t day = dayOfYear - (153 * monthIndex + 2) / 5 + 1;
    // January and February, indices 10 and 11, belong to the following calendar year, which is why
    // the year adds month <= 2.
    const int64_t month = monthIndex < 10 ? monthIndex + 3 : monthIndex - 9;
    const int64_t year = yearOfEra + era * 400 + (month <= 2);
    out->wYear = (WORD)year;
    out->wMonth = (WORD)month;
    out->wDayOfWeek = (WORD)weekday;
    out->wDay = (WORD)day;
    out->wHour = (WORD)(inDay / 3600000);
    out->wMinute = (WORD)(inDay / 60000 % 60);
    out->wSecond = (WORD)(inDay / 1000 % 60);
    out->wMilliseconds = (WORD)(inDay % 1000);
}

} // namespace

void WINAPI GetSystemTime(LPSYSTEMTIME lpSystemTime) {
    if (!lpSystemTime) return;
    int64_t utc = 0;
    int32_t offset = 0;
    WallClock(&utc, &offset);
    ToSystemTime(utc, lpSystemTime);
}

void WINAPI GetLocalTime(LPSYSTEMTIME lpSystemTime) {
    if (!lpSystemTime) return;
    int64_t utc = 0;
    int32_t offset = 0;
    WallClock(&utc, &offset);
    // Local time is UTC shifted by the offset in seconds; the date arithmetic is unchanged.
    ToSystemTime(utc + (int64_t)offset * 1000, lpSystemTime);
}

void WINAPI GetSystemTimeAsFileTime(FILETIME* lpSystemTimeAsFileTime) {
    if (!lpSystemTimeAsFileTime) return;
    int64_t utc = 0;
    int32_t offset = 0;
    WallClock(&utc, &offset);
    // 100 ns steps from 1601 to the Unix epoch, then the clock's own.
    const uint64_t t = 116444736000000000ull + (uint64_t)(utc * 10000);
    // The 64-bit count is split into its low and high 32-bit words.
    lpSystemTimeAsFileTime->dwLowDateTime = (DWORD)t;
    lpSystemTimeAsFileTime->dwHighDateTime = (DWORD)(t >> 32);
}

// No timer resolution is changed here. Any nonzero period reports success and 0 reports an error.
MMRESULT WINAPI timeBeginPeriod(UINT uPeriod) { return uPeriod ? TIMERR_NOERROR : TIMERR_NOCANDO; }

MMRESULT WINAPI timeEndPeriod(UINT uPeriod) { return uPeriod ? TIMERR_NOERROR : TIMERR_NOCANDO; }

// KERNEL32: files and folders, over the C library's stat and chdir.

BOOL WINAPI GetFileAttributesExA(LPCSTR lpFileName, GET_FILEEX_INFO_LEVELS fInfoLevelId, LPVOID lpFileInformation) {
    if (!lpFileName || !lpFileInformation || fInfoLevelId != GetFileExInfoStandard) return FALSE;
    struct stat st;
    if (stat(lpFileName, &st) != 0) return FALSE;
    WIN32_FILE_ATTRIBUTE_DATA* data = (WIN32_FILE_ATTRIBUTE_DATA*)lpFileInformation;
    memset(data, 0, sizeof *data);
    // Directory and read-only are the only attributes set; read-only means no write bit for
    // anyone. With neither, FILE_ATTRIBUTE_NORMAL is used on its own.
    data->dwFileAttributes = S_ISDIR(st.st_mode) ? FILE_ATTRIBUTE_DIRECTORY : 0;
    if (!(st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH))) data->dwFileAttributes |= FILE_ATTRIBUTE_READONLY;
    if (!data->dwFileAttributes) data->dwFileAttributes = FILE_ATTRIBUTE_NORMAL;
    // 100 ns steps from 1601 to the Unix epoch, then the file's own time.
    const uint64_t epoch = 116444736000000000ull;
    // stat keeps no creation time, so the status-change time fills that field.
    struct timespec times[3] = {st.st_ctim, st.st_atim, st.st_mtim};
    FILETIME* out[3] = {&data->ftCreationTime, &data->ftLastAccessTime, &data->ftLastWriteTime};
    for (int i = 0; i < 3; i++) {
        // Seconds become 10^7 steps and nanoseconds are divided by 100: one second after 1970
        // gives 116444736010000000.
        uint64_t t = epoch + (uint64_t)times[i].tv_sec * 10000000ull + (uint64_t)times[i].tv_nsec / 100u;
        out[i]->dwLowDateTime = (DWORD)t;
        out[i]->dwHighDateTime = (DWORD)(t >> 32);
    }
    // A directory reports size 0.
    uint64_t size = S_ISDIR(st.st_mode) ? 0 : (uint64_t)st.st_size;
    data->nFileSizeLow = (DWORD)size;
    data->nFileSizeHigh = (DWORD)(size >> 32);
    return TRUE;
}

BOOL WINAPI SetCurrentDirectoryA(LPCSTR lpPathName) {
    // An empty path is refused before it reaches chdir.
    if (!lpPathName || !*lpPathName) return FALSE;
    return chdir(lpPathName) == 0 ? TRUE : FALSE;
}

DWORD WINAPI GetCurrentDirectoryA(DWORD nBufferLength, LPSTR lpBuffer) {
    char path[PATH_MAX];
    // A folder too deep to name, or one that is gone: no path to give.
    if (!getcwd(path, sizeof path)) return 0;
    size_t length = strlen(path);
    // A missing or too small buffer gets the size needed with the terminator, for example 6 for
    // "/home". Success returns the length without it, so a caller can tell the two results apart.
    if (!lpBuffer || nBufferLength <= length) return (DWORD)(length + 1);
    memcpy(lpBuffer, path, length + 1);
    return (DWORD)length;
}
