// The SDL host's clock and pace: milliseconds since the machine started, one
// present a 20 ms step, and the counts of presents kept in the file the
// settings name (TAMRIX_PRESENT_COUNTER), for measuring from outside without a
// system call per frame: four 64-bit numbers, see PresentCounts.
#include <fcntl.h>
#include <stdio.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#include <atomic>

#include "platform/sdl/sdl.h"

namespace sdlhost {

namespace {

// The program's last reading of the clock. Its frame loop reads the clock for
// the frame it draws and presents that frame before reading it again, so at a
// present this names the 20 ms step the frame belongs to.
std::atomic<uint32_t> ProgramClock{0};

// What TAMRIX_PRESENT_COUNTER's file holds, in this order.
struct PresentCounts {
    uint64_t Shown;     // frames really shown
    uint64_t Unchanged; // frames not sent again: the window already showed them
    // 20 ms steps, while the window could be seen, that no frame was drawn
    // for: the step after the last presented frame's to the one before the
    // next's (a window that was minimised or hidden in between starts afresh).
    uint64_t Missed;
    uint64_t Repeated; // frames drawn for the same step as the frame before
};

// The shared counts of TAMRIX_PRESENT_COUNTER, or null.
volatile PresentCounts* Counts(void) {
    static int opened = 0;
    static volatile PresentCounts* counts = nullptr;
    if (opened) return counts;
    opened = 1;
    const char* path = PlatformSettings()->PresentCounter;
    if (!path) return nullptr;
    int fd = open(path, O_RDWR | O_CREAT | O_TRUNC, 0644);
    if (fd < 0 || ftruncate(fd, sizeof(PresentCounts)) != 0) {
        fprintf(stderr, "TAMRIX_PRESENT_COUNTER=%s cannot be written\n", path);
        if (fd >= 0) close(fd);
        return nullptr;
    }
    void* at = mmap(nullptr, sizeof(PresentCounts), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    close(fd);
    if (at != MAP_FAILED) counts = (volatile PresentCounts*)at;
    return counts;
}

// Counts the step of a frame that reached the window (shown or unchanged).
void CountFrameTick(SdlWindow* sw, volatile PresentCounts* counts) {
    uint32_t tick = ProgramClock.load(std::memory_order_relaxed) / 20 + 1;
    if (sw->FrameTick) {
        int32_t ahead = (int32_t)(tick - sw->FrameTick);
        if (ahead > 1) counts->Missed = counts->Missed + (uint64_t)(ahead - 1);
        if (ahead == 0) counts->Repeated = counts->Repeated + 1;
        if (ahead < 0) return; // a present of an older frame (a repaint): the count goes on from the newest
    }
    sw->FrameTick = tick;
}

} // namespace

// Milliseconds since the machine started, wrapping at 32 bits like the
// platform's clock.
uint32_t Milliseconds(void) {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (uint32_t)((uint64_t)ts.tv_sec * 1000u + (uint64_t)ts.tv_nsec / 1000000u);
}

uint32_t ProgramMilliseconds(void) {
    uint32_t now = Milliseconds();
    ProgramClock.store(now, std::memory_order_relaxed);
    return now;
}

void SleepMs(uint32_t ms) {
    struct timespec ts = {(time_t)(ms / 1000), (long)(ms % 1000) * 1000000L};
    nanosleep(&ts, nullptr);
}

// The program's loop has no pacing of its own, and every motion follows a
// clock of 50 steps a second. So a window is presented once per 20 ms step:
// after a present the rest of the step is slept away. Where
// presenting already waited for the display's refresh this costs nothing
// more; on a software renderer or a virtual X server, which return at once,
// it keeps the loop from burning a core on frames nobody can see.
//
// The step is the one the frame was drawn for (the program read the clock for
// it just before). A present that ended in a later step (the X server or the
// machine was busy, or a repaint of an older frame) sleeps no further: the
// frame of the step under way is due at once, and sleeping to its end would
// leave it out. Only one present a step goes unslept that way, so a program
// that presents without reading the clock still cannot spin.
void PaceToTick(SdlWindow* sw) {
    uint32_t now = Milliseconds();
    uint32_t nowStep = now / 20;
    uint32_t frameStep = ProgramClock.load(std::memory_order_relaxed) / 20;
    if (frameStep != nowStep && sw->LateStep != nowStep + 1) {
        sw->LateStep = nowStep + 1; // never 0, so 0 can mean "none yet"
        return;
    }
    SleepMs((nowStep + 1) * 20 - now);
}

void CountPresent(SdlWindow* sw, int shown) {
    volatile PresentCounts* counts = Counts();
    if (!counts) return;
    CountFrameTick(sw, counts);
    if (shown)
        counts->Shown = counts->Shown + 1;
    else
        counts->Unchanged = counts->Unchanged + 1;
}

} // namespace sdlhost
