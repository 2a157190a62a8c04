/*
 * Gives the audio layer a module's bytes, taken either from a caller's memory block or from a byte
 * range of a regular file. ModuleBytes points into the memory block. For a file it calls
 * ReadModuleFile and passes back, through *owned, the malloc'd buffer the caller must free.
 */
#include "platform/modulefile.h"

#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/bass.h"

namespace {

// Opens a module file without ever waiting on it: a FIFO would block the
// start-up for ever, and nothing but a regular file holds a module.
FILE* OpenModuleFile(const char* name) {
    int fd = open(name, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        return nullptr;
    }
    // Blocking mode returns once the file is known to be regular, so the reads below wait as
    // usual.
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    FILE* f = fdopen(fd, "rb");
    if (!f) close(fd);
    return f;
}

} // namespace

unsigned char* ReadModuleFile(const char* name, DWORD offset, DWORD length, size_t* size) {
    FILE* f = OpenModuleFile(name);
    if (!f) return nullptr;
    unsigned char* data = nullptr;
    long end = -1;
    if (fseek(f, 0, SEEK_END) == 0) end = ftell(f);
    // An offset exactly at the end passes this test but leaves avail 0, so want is 0 and the read
    // is refused.
    if (end >= 0 && (unsigned long)offset <= (unsigned long)end) {
        long avail = end - (long)offset;
        long want = length ? (long)length : avail;
        if (want > 0 && want <= avail && want <= MaxModuleBytes && fseek(f, (long)offset, SEEK_SET) == 0) {
            data = (unsigned char*)malloc((size_t)want);
            if (data && fread(data, 1, (size_t)want, f) != (size_t)want) {
                free(data);
                data = nullptr;
            }
            if (data) *size = (size_t)want;
        }
    }
    fclose(f);
    return data;
}

const unsigned char* ModuleBytes(int mem, const void* file, DWORD offset, DWORD length, size_t* size,
                                 unsigned char** owned, int* error) {
    *owned = nullptr;
    if (mem) {
        // In memory a length of 0 cannot mean "the rest", because the block's size is unknown.
        if (length == 0) {
            *error = BASS_ERROR_ILLPARAM;
            return nullptr;
        }
        *size = length;
        return (const unsigned char*)file + offset;
    }
    *owned = ReadModuleFile((const char*)file, offset, length, size);
    if (!*owned) *error = BASS_ERROR_FILEOPEN;
    return *owned;
}
