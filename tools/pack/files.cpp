// tamrix-pack's files: inputs read without ever waiting on them, outputs
// written under a temporary name and renamed into place, so an interrupted
// run leaves nothing half written behind.
#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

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
    size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The one temporary file being written, known to the signal handler so that
// an interrupted run leaves nothing behind. Only async-signal-safe calls
// touch it there.
char TempPath[4096];
volatile sig_atomic_t TempActive = 0;
const int CleanupSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnTerminatingSignal(int sig) {
    if (TempActive) ::unlink(TempPath);
    // Die of the signal itself so the caller sees the usual status (130, 143...).
    ::signal(sig, SIG_DFL);
    ::raise(sig);
}

} // namespace

// What a path is when it is not a regular file, for the refusal line (worded
// as the program words it).
std::string NotRegular(mode_t mode) { return std::string(ResFileKind(mode)) + ", not a regular file"; }

// Opens a file for reading, refusing anything but a regular file. Opening
// never blocks: a FIFO would wait for a writer for ever, so the open is
// non-blocking and the type is checked on what was opened.
int OpenRegular(const std::string& path, struct stat& st, std::string& error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // A socket cannot be opened at all; say what it is rather than ENXIO.
        struct stat named;
        error =
            (errno == ENXIO && ::stat(path.c_str(), &named) == 0) ? NotRegular(named.st_mode) : std::strerror(errno);
        return -1;
    }
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = NotRegular(st.st_mode);
        ::close(fd);
        return -1;
    }
    // O_NONBLOCK changes nothing for a regular file, so it may stay.
    return fd;
}

// Reads exactly size bytes at offset; false on a short read or an error.
bool ReadAt(int fd, uint8_t* data, size_t size, uint64_t offset) {
    while (size > 0) {
        ssize_t n = ::pread(fd, data, size, static_cast<off_t>(offset));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
        offset += static_cast<uint64_t>(n);
    }
    return true;
}

// Reads a whole input file; on failure leaves why in 'error'.
bool ReadInput(const std::string& path, std::vector<uint8_t>& data, std::string& error) {
    struct stat st;
    int fd = OpenRegular(path, st, error);
    if (fd < 0) return false;
    data.clear();
    data.reserve(static_cast<size_t>(std::min<off_t>(st.st_size, INT32_MAX)) + 1);
    bool ok = true;
    for (;;) {
        if (data.size() == data.capacity()) data.reserve(data.size() * 2 + 65536);
        size_t room = data.capacity() - data.size();
        size_t old = data.size();
        data.resize(data.capacity());
        ssize_t n = ::read(fd, data.data() + old, room);
        data.resize(old + static_cast<size_t>(std::max<ssize_t>(n, 0)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            error = std::string("read error: ") + std::strerror(errno);
            ok = false;
            break;
        }
        if (data.size() > INT32_MAX) {
            error = "too large for an archive (over 2 GB)";
            ok = false;
            break;
        }
        // Short only at the end for a regular file: saves a read per file.
        if (static_cast<size_t>(n) < room) break;
    }
    ::close(fd);
    return ok;
}

bool WriteAll(int fd, const uint8_t* data, size_t size) {
    while (size > 0) {
        ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void InstallSignalCleanup() {
    for (int sig : CleanupSignals) {
        struct sigaction old;
        // A signal ignored by whoever started us (nohup, a background job) stays ignored.
        if (sigaction(sig, nullptr, &old) == 0 && old.sa_handler == SIG_IGN) continue;
        struct sigaction action = {};
        action.sa_handler = OnTerminatingSignal;
        sigemptyset(&action.sa_mask);
        sigaction(sig, &action, nullptr);
    }
    // Past a file-size limit the write then fails with EFBIG and takes the
    // ordinary error path, which removes the temporary file and says why.
    ::signal(SIGXFSZ, SIG_IGN);
}

SignalsHeld::SignalsHeld() {
    sigset_t set;
    sigemptyset(&set);
    for (int sig : CleanupSignals) sigaddset(&set, sig);
    pthread_sigmask(SIG_BLOCK, &set, &old);
}

SignalsHeld::~SignalsHeld() { pthread_sigmask(SIG_SETMASK, &old, nullptr); }

bool TempFile::Open(const std::string& path, std::string& error) {
    target = path;
    std::string pattern = DirOf(path) + "/.tamrix-pack.XXXXXX";
    if (pattern.size() >= sizeof TempPath) {
        error = "path too long";
        return false;
    }
    SignalsHeld held;
    std::memcpy(TempPath, pattern.c_str(), pattern.size() + 1);
    fd = mkstemp(TempPath);
    if (fd < 0) {
        error = std::string("cannot create a temporary file: ") + std::strerror(errno);
        return false;
    }
    TempActive = 1;
    return true;
}

bool TempFile::Commit(std::string& error) {
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    bool ok = fsync(fd) == 0;
    int saved = errno;
    if (::close(fd) != 0 && ok) {
        ok = false;
        saved = errno;
    }
    fd = -1;
    if (ok) {
        // Held so that a signal never finds the name cleared but the file unmoved, or the reverse.
        SignalsHeld held;
        if (std::rename(TempPath, target.c_str()) == 0) {
            TempActive = 0;
            return true;
        }
        saved = errno;
    }
    Discard();
    error = std::strerror(saved);
    return false;
}

void TempFile::Discard() {
    if (fd >= 0) ::close(fd);
    fd = -1;
    SignalsHeld held;
    if (TempActive) ::unlink(TempPath);
    TempActive = 0;
}

TempFile::~TempFile() {
    if (fd >= 0 || TempActive) Discard();
}

} // namespace pack
