// Files on disk on a POSIX system.
#include "resfs/fileaccess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "resfs/resfs.h"

namespace {

int ReadOnlyMode(const char* mode) { return mode[0] == 'r' && !std::strchr(mode, '+'); }

// ENOENT: no such name; ENOTDIR: a part of the path is a plain file, so the
// name cannot exist either. Anything else means something is there.
int Absent(int error) { return error == ENOENT || error == ENOTDIR; }

FILE* Failed(const char* path, int* result) {
    const int error = errno;
    if (Absent(error)) {
        *result = FileAbsent;
        return nullptr;
    }
    ResSetProblem("%s: %s", path, std::strerror(error));
    *result = FileFailed;
    return nullptr;
}

FILE* Refused(const char* path, unsigned int mode, int* result) {
    ResSetProblem("%s: %s, not a regular file", path, ResFileKind(mode));
    *result = FileRefused;
    return nullptr;
}

} // namespace

FILE* FileOpenRegular(const char* path, const char* mode, int* result) {
    struct stat st;
    if (ReadOnlyMode(mode)) {
        int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
        if (fd < 0) {
            // A socket cannot be opened at all; say what it is rather than ENXIO.
            const int error = errno;
            if (error == ENXIO && ::stat(path, &st) == 0) return Refused(path, st.st_mode, result);
            errno = error;
            return Failed(path, result);
        }
        if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            ::close(fd);
            return Refused(path, st.st_mode, result);
        }
        // Reads of a regular file never wait anyway; the stream works as usual.
        ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) & ~O_NONBLOCK);
        FILE* f = ::fdopen(fd, mode);
        if (!f) {
            const int error = errno;
            ::close(fd);
            errno = error;
            return Failed(path, result);
        }
        *result = FileOpened;
        return f;
    }
    // Looked at first, so that a mode the C library refuses says nothing
    // about a name that is not there.
    if (::stat(path, &st) != 0) return Failed(path, result);
    if (!S_ISREG(st.st_mode)) return Refused(path, st.st_mode, result);
    FILE* f = std::fopen(path, mode);
    if (!f) return Failed(path, result);
    *result = FileOpened;
    return f;
}

int64_t FileLength(FILE* file) {
    struct stat st;
    if (::fstat(::fileno(file), &st) != 0) return -1;
    return static_cast<int64_t>(st.st_size);
}

void FileWorkingFolder(char* out, size_t size) {
    if (!::getcwd(out, size)) std::snprintf(out, size, "the working folder");
}

const char* ResFileKind(unsigned int mode) {
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    if (S_ISSOCK(mode)) return "a socket";
    return "a special file";
}
