// Files on disk on Windows. The handle is opened first and asked what it is,
// so a folder, a device (CON, NUL, COM1, ...) or a pipe is refused before a
// byte is read; only then does the C library get a stream over it.
#include "resfs/fileaccess.h"

#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstring>

#include "resfs/resfs.h"

namespace {

int ReadOnlyMode(const char* mode) { return mode[0] == 'r' && !std::strchr(mode, '+'); }

// No such name, or a part of the path that is no folder: nothing is there.
int Absent(DWORD error) {
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND || error == ERROR_INVALID_NAME ||
           error == ERROR_DIRECTORY || error == ERROR_BAD_NETPATH;
}

// The reason in the C library's words where one fits, so the lines read as
// they do on other systems; the system's own text otherwise.
void SayFailure(const char* path, DWORD error) {
    switch (error) {
    case ERROR_ACCESS_DENIED:
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        ResSetProblem("%s: %s", path, std::strerror(EACCES));
        return;
    case ERROR_TOO_MANY_OPEN_FILES:
        ResSetProblem("%s: %s", path, std::strerror(EMFILE));
        return;
    case ERROR_NOT_ENOUGH_MEMORY:
    case ERROR_OUTOFMEMORY:
        ResSetProblem("%s: %s", path, std::strerror(ENOMEM));
        return;
    default:
        break;
    }
    char text[160] = "";
    DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0, text,
                             sizeof text, nullptr);
    while (n > 0 && (text[n - 1] == '\r' || text[n - 1] == '\n' || text[n - 1] == ' ' || text[n - 1] == '.'))
        text[--n] = 0;
    if (n)
        ResSetProblem("%s: %s", path, text);
    else
        ResSetProblem("%s: system error %lu", path, (unsigned long)error);
}

FILE* Failed(const char* path, DWORD error, int* result) {
    if (Absent(error)) {
        *result = FileAbsent;
        return nullptr;
    }
    SayFailure(path, error);
    *result = FileFailed;
    return nullptr;
}

// What the handle is, as a file mode (ResFileKind's words); 0 for a plain
// file on a disk.
unsigned int SpecialKind(HANDLE h) {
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
        return 0xF000; // none of the kinds ResFileKind names
    }
}

// Opens path for looking at (and, when read is set, for reading) without
// waiting: a pipe with no free instance fails at once, and folders open only
// with backup semantics, which is what lets them be told apart.
HANDLE OpenHandle(const char* path, int read) {
    return CreateFileA(path, read ? GENERIC_READ : FILE_READ_ATTRIBUTES,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                       FILE_ATTRIBUTE_NORMAL | FILE_FLAG_BACKUP_SEMANTICS, nullptr);
}

} // namespace

FILE* FileOpenRegular(const char* path, const char* mode, int* result) {
    const int read = ReadOnlyMode(mode);
    HANDLE h = OpenHandle(path, read);
    if (h == INVALID_HANDLE_VALUE) return Failed(path, GetLastError(), result);
    if (const unsigned int kind = SpecialKind(h)) {
        CloseHandle(h);
        ResSetProblem("%s: %s, not a regular file", path, ResFileKind(kind));
        *result = FileRefused;
        return nullptr;
    }
    if (!read) {
        // Written through the C library as usual, now that it is known to be
        // a plain file.
        CloseHandle(h);
        FILE* f = std::fopen(path, mode);
        if (!f) {
            SayFailure(path, GetLastError());
            *result = FileFailed;
            return nullptr;
        }
        *result = FileOpened;
        return f;
    }
    const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(h), _O_RDONLY | _O_BINARY);
    if (fd < 0) {
        CloseHandle(h);
        ResSetProblem("%s: %s", path, std::strerror(errno));
        *result = FileFailed;
        return nullptr;
    }
    FILE* f = _fdopen(fd, mode);
    if (!f) {
        const int error = errno;
        _close(fd);
        ResSetProblem("%s: %s", path, std::strerror(error));
        *result = FileFailed;
        return nullptr;
    }
    *result = FileOpened;
    return f;
}

int64_t FileLength(FILE* file) {
    LARGE_INTEGER size;
    const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
    if (h == INVALID_HANDLE_VALUE || !GetFileSizeEx(h, &size)) {
        errno = EBADF;
        return -1;
    }
    return static_cast<int64_t>(size.QuadPart);
}

void FileWorkingFolder(char* out, size_t size) {
    const DWORD n = GetCurrentDirectoryA(static_cast<DWORD>(size), out);
    if (n == 0 || n >= size) std::snprintf(out, size, "the working folder");
}

const char* ResFileKind(unsigned int mode) {
    switch (mode & _S_IFMT) {
    case _S_IFDIR:
        return "a folder";
    case _S_IFIFO:
        return "a FIFO";
    case _S_IFCHR:
        return "a character device";
    default:
        return "a special file";
    }
}
