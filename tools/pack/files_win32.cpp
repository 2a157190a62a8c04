// tamrix-pack's files on Windows: inputs opened as handles and asked what
// they are before a byte is read, outputs written under a temporary name in
// the target's folder and moved into place, so an interrupted run (Ctrl+C,
// the console closed) leaves nothing half written behind.
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "resfs/resfs.h"
#include "tools/pack/pack.h"

namespace pack {

namespace {

std::string DirOf(const std::string& path) {
    size_t slash = path.find_last_of("/\\");
    if (slash == std::string::npos) return ".";
    if (slash == 0) return path.substr(0, 1);
    return path.substr(0, slash);
}

// The one temporary file being written, known to the console handler so
// that an interrupted run leaves nothing behind.
char TempPath[MAX_PATH];
volatile LONG TempActive = 0;
CRITICAL_SECTION TempLock;

BOOL WINAPI OnConsoleControl(DWORD) {
    EnterCriticalSection(&TempLock);
    if (TempActive) DeleteFileA(TempPath);
    TempActive = 0;
    LeaveCriticalSection(&TempLock);
    return FALSE; // and the process ends as it would have
}

// The reason in the C library's words where one fits, as the lines read on
// other systems.
std::string Reason(DWORD error) {
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
        return std::strerror(ENOENT);
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
        return std::strerror(EACCES);
    default:
        return "system error " + std::to_string((unsigned long)error);
    }
}

// What an opened handle is, as a file mode; 0 for a plain file on a disk.
unsigned SpecialKind(HANDLE h) {
    switch (GetFileType(h)) {
    case FILE_TYPE_DISK: {
        BY_HANDLE_FILE_INFORMATION info;
        if (!GetFileInformationByHandle(h, &info)) return _S_IFCHR;
        return (info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) ? _S_IFDIR : 0;
    }
    case FILE_TYPE_CHAR:
        return _S_IFCHR;
    case FILE_TYPE_PIPE:
        return _S_IFIFO;
    default:
        return 0xF000;
    }
}

} // namespace

std::string NotRegular(mode_t mode) { return std::string(ResFileKind(mode)) + ", not a regular file"; }

// Opens a file for reading, refusing anything but a regular file; a pipe
// with no free end fails at once instead of waiting.
int OpenRegular(const std::string& path, struct stat& st, std::string& error) {
    HANDLE h = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                           OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        error = Reason(GetLastError());
        return -1;
    }
    if (const unsigned kind = SpecialKind(h)) {
        CloseHandle(h);
        error = NotRegular((mode_t)kind);
        return -1;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        error = std::strerror(errno);
        return -1;
    }
    if (fstat(fd, &st) != 0) {
        error = std::strerror(errno);
        _close(fd);
        return -1;
    }
    return fd;
}

// Reads exactly size bytes at offset, from any thread; false on a short
// read or an error.
bool ReadAt(int fd, uint8_t* data, size_t size, uint64_t offset) {
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    while (size > 0) {
        OVERLAPPED at = {};
        at.Offset = (DWORD)offset;
        at.OffsetHigh = (DWORD)(offset >> 32);
        DWORD done = 0;
        const DWORD want = (DWORD)std::min<size_t>(size, 1u << 30);
        if (!ReadFile(h, data, want, &done, &at) || done == 0) return false;
        data += done;
        size -= done;
        offset += done;
    }
    return true;
}

bool ReadInput(const std::string& path, std::vector<uint8_t>& data, std::string& error) {
    struct stat st;
    int fd = OpenRegular(path, st, error);
    if (fd < 0) return false;
    if ((uint64_t)st.st_size > INT32_MAX) {
        _close(fd);
        error = "too large for an archive (over 2 GB)";
        return false;
    }
    data.assign((size_t)st.st_size, 0);
    const bool ok = data.empty() || ReadAt(fd, data.data(), data.size(), 0);
    if (!ok) error = std::string("read error: ") + std::strerror(EIO);
    _close(fd);
    return ok;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        const int n = _write(fd, data, (unsigned)std::min<size_t>(size, 1u << 30));
        if (n <= 0) return false;
        data += n;
        size -= (size_t)n;
    }
    return true;
}

void InstallSignalCleanup() {
    InitializeCriticalSection(&TempLock);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

// The console handler takes TempLock itself; nothing needs holding here.
SignalsHeld::SignalsHeld() : old() {}
SignalsHeld::~SignalsHeld() {}

bool TempFile::Open(const std::string& path, std::string& error) {
    target = path;
    EnterCriticalSection(&TempLock);
    // Makes the file, with a name no other file in the folder has.
    const UINT made = GetTempFileNameA(DirOf(path).c_str(), "tpk", 0, TempPath);
    if (made) TempActive = 1;
    LeaveCriticalSection(&TempLock);
    if (!made) {
        error = "cannot create a temporary file: " + Reason(GetLastError());
        return false;
    }
    fd = _open(TempPath, _O_WRONLY | _O_BINARY | _O_TRUNC);
    if (fd < 0) {
        error = std::string("cannot create a temporary file: ") + std::strerror(errno);
        Discard();
        return false;
    }
    return true;
}

bool TempFile::Commit(std::string& error) {
    bool ok = _commit(fd) == 0;
    int saved = errno;
    if (_close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    fd = -1;
    if (ok) {
        EnterCriticalSection(&TempLock);
        const BOOL moved = MoveFileExA(TempPath, target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        if (moved) TempActive = 0;
        LeaveCriticalSection(&TempLock);
        if (moved) return true;
        error = Reason(GetLastError());
    } else {
        error = std::strerror(saved);
    }
    Discard();
    return false;
}

void TempFile::Discard() {
    if (fd >= 0) _close(fd);
    fd = -1;
    EnterCriticalSection(&TempLock);
    if (TempActive) DeleteFileA(TempPath);
    TempActive = 0;
    LeaveCriticalSection(&TempLock);
}

TempFile::~TempFile() {
    if (fd >= 0 || TempActive) Discard();
}

} // namespace pack
