// Until resfs keeps its file access in a file per platform, the Windows tree
// builds the POSIX one with the few names MinGW lacks: no file there blocks
// on open, so the non-blocking flag gives way to the binary one the C library
// there needs (or it turns CR LF into LF), and there are no sockets in the
// file system.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#define O_NONBLOCK O_BINARY
#define O_CLOEXEC 0
#define F_GETFL 3
#define F_SETFL 4
#define S_ISSOCK(m) 0
inline int fcntl(int, int, ...) { return 0; }
