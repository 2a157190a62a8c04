// The program's entry point on Linux: what the platform's loader does for
// WinMain on the system the program was written for.
#include <cstdio>
#include <cstring>

#include "app/app.h"
#include "platform/host.h"

int main() {
    const Host* host = PlatformHost();
    if (host && host->Name && std::strcmp(host->Name, "headless") == 0) {
        // Its clock only moves when a driver moves it: the frame loop would
        // spin on one instant for ever.
        std::fprintf(stderr, "tamrix: the headless host needs a driver; use tamrix-record\n");
        return 2;
    }
    int status = WinMain(GetModuleHandleA(nullptr), nullptr, (LPSTR) "", SW_SHOWNORMAL);
    if (status != 0) {
        std::fprintf(stderr, "tamrix: %s\n", StartupFailure[0] ? StartupFailure : "start-up failed");
    }
    return status;
}
