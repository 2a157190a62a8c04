// Until each file that reaches files through POSIX calls has a Windows file
// of its own beside it, the Windows tree builds the POSIX ones with the few
// names MinGW lacks. No file there blocks on open, so the non-blocking and
// close-on-exec flags give way to the binary one the C library there needs
// (or it turns CR LF into LF); there are no sockets in the file system; the
// program's own path comes from the system, not from /proc.
#pragma once

#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cstring>

#define O_NONBLOCK O_BINARY
#define O_CLOEXEC O_BINARY
#define O_NOCTTY 0
#define F_GETFL 3
#define F_SETFL 4
#define S_ISSOCK(m) 0
inline int fcntl(int, int, ...) { return 0; }
#define mkdir(path, mode) _mkdir(path)
inline ssize_t readlink(const char* path, char* out, size_t size) {
    if (std::strcmp(path, "/proc/self/exe") != 0 || size == 0) return -1;
    DWORD n = GetModuleFileNameA(nullptr, out, (DWORD)size);
    if (n == 0 || n >= size) return -1;
    for (DWORD i = 0; i < n; i++)
        if (out[i] == '\\') out[i] = '/';
    return (ssize_t)n;
}

// tamrix-pack's writer and reader beside their Windows file room
// (tools/pack/files_win32.cpp): no signal masks, no affinity sets, no links.
typedef _sigset_t sigset_t;
struct cpu_set_t {
    int unused;
};
inline int sched_getaffinity(int, size_t, cpu_set_t*) { return -1; }
#define CPU_COUNT(set) 1
#define lstat stat
#define S_ISLNK(m) 0
inline ssize_t pwrite(int fd, const void* data, size_t size, long long offset) {
    OVERLAPPED at = {};
    at.Offset = (DWORD)offset;
    at.OffsetHigh = (DWORD)(offset >> 32);
    DWORD done = 0;
    if (!WriteFile((HANDLE)_get_osfhandle(fd), data, (DWORD)size, &done, &at)) return -1;
    return (ssize_t)done;
}
