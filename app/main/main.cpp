// The program's entry point on Linux: what the platform's loader does for
// WinMain on the system the program was written for, including the command
// line, which WinMain gets as one string quoted the platform's way.
#include <signal.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app.h"
#include "app/cmdline.h"
#include "app/datadir.h"
#include "app/options.h"
#include "app/show.h"
#include "platform/host.h"

namespace {

volatile sig_atomic_t StopSignal;

void OnStopSignal(int) { StopSignal = 1; }

// After every frame: a termination request ends the run the way Esc does,
// so the music stops and the window goes before the process ends.
void CheckStopSignal(Show* show) {
    if (StopSignal) show->QuitRequested = 1;
}

// The show lives as long as the process, as everything start-up allocates.
Show TheShow;

} // namespace

int main(int argc, char** argv) {
    if (int made = NewShowMain(argc, argv); made >= 0) return made;
    char* commandLine = QuoteCommandLine(argc > 1 ? argc - 1 : 0, (const char* const*)argv + 1);
    if (!commandLine) {
        std::fprintf(stderr, "tamrix: no memory for the command line\n");
        return 2;
    }
    // WinMain reads the options; here they only tell whether the run is
    // one that answers and ends without a window.
    PartyOptions options;
    char error[8];
    int answersOnly = !ParsePartyOptions(commandLine, &options, error, sizeof error) || options.Help || options.Version;
    // What the host is asked for comes from the environment and, for the
    // scaling, from --sharp: the screen's business, not the program's.
    HostSettings settings;
    HostSettingsFromEnvironment(&settings);
    if (!answersOnly && options.Sharp) settings.WholeSteps = 1;
    PlatformSetSettings(&settings);
    const Host* host = PlatformHost();
    if (!answersOnly && host && host->NeedsDriver) {
        // Its clock only moves when a driver moves it: the frame loop would
        // spin on one instant for ever.
        std::fprintf(stderr, "tamrix: the headless host needs a driver; use tamrix-record\n");
        std::free(commandLine);
        return 2;
    }
    // Installed before the display library starts, which then leaves them be.
    struct sigaction stop;
    std::memset(&stop, 0, sizeof stop);
    stop.sa_handler = OnStopSignal;
    sigemptyset(&stop.sa_mask);
    sigaction(SIGTERM, &stop, nullptr);
    sigaction(SIGINT, &stop, nullptr);
    TheShow = ShowAtStart();
    TheShow.AfterFrame = CheckStopSignal;
    int status = ShowMain(&TheShow, GetModuleHandleA(nullptr), commandLine, SW_SHOWNORMAL);
    std::free(commandLine);
    // A bad command line has said so already. Without a display the host
    // knows best why.
    if (status == FailedDisplay && HostProblem()[0])
        std::fprintf(stderr, "tamrix: %s\n", HostProblem());
    else if (status != 0 && TheShow.StartupFailure[0])
        std::fprintf(stderr, "tamrix: %s\n", TheShow.StartupFailure);
    return status;
}
