// The desktop player's output on the host's audio output (an SDL2 device, or
// the headless host's recording).
#include <mutex>

#include "platform/host.h"
#include "platform/musicout.h"

namespace {

MusicOutPull Pull;
// Not the host's own lock: the player holds it also while no output is
// open (device 0, or a test that mixes by hand).
std::mutex OutLock;

void PullFromHost(void* user, int16_t* out, int frames) {
    (void)user;
    Pull(out, frames);
}

} // namespace

int MusicOutOpen(int frequency, MusicOutPull pull) {
    const Host* host = PlatformHost();
    if (!host || !host->AudioOpen) return 0;
    Pull = pull;
    return host->AudioOpen(frequency, 2, PullFromHost, nullptr);
}

void MusicOutClose(void) {
    const Host* host = PlatformHost();
    if (host && host->AudioClose) host->AudioClose();
}

void MusicOutLock(void) { OutLock.lock(); }
void MusicOutUnlock(void) { OutLock.unlock(); }
