// How the resource layer reaches files on disk. One small file per system
// holds these and ResFileKind (resfs/resfs.h): fileaccess_posix.cpp here, a
// fileaccess_win32.cpp beside it for Windows; resfs/CMakeLists.txt takes the
// one that fits. The rest of resfs/ never asks which system it runs on.
// Reading and closing go through the C library's streams, which every system
// has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>

enum FileOpenResult {
    FileOpened = 0,
    FileAbsent,  // nothing of that name: not an error
    FileRefused, // there, but not a regular file (ResProblem names it)
    FileFailed,  // there, but it cannot be opened (ResProblem gives the system's reason)
};

// Opens path with mode without ever waiting on it: a FIFO opened for reading
// waits for a writer, and a device may never end, so anything but a regular
// file is refused before a byte is read. *result says what happened; null
// unless it is FileOpened.
FILE* FileOpenRegular(const char* path, const char* mode, int* result);

// The length in bytes of an open file, or -1 with errno set.
int64_t FileLength(FILE* file);

// The working folder's path, for lines that say where a file was looked for.
void FileWorkingFolder(char* out, size_t size);
