// The program's entry point on Windows: the show run with the command line
// and show command the loader hands over, plus what a run needs around it
// there. The program is a windows program (no console of its own when
// started from Explorer); started from a console it writes its lines there,
// and Ctrl+C, closing that console, logging off or shutting down end the
// show as Esc does, status 0.
#include <windows.h>

#include <cstdio>

#include "app/app.h"
#include "app/datadir.h"
#include "app/show.h"

namespace {

volatile LONG StopRequested;
HANDLE RunDone; // set once the show has shut down

BOOL WINAPI OnConsoleControl(DWORD event) {
    InterlockedExchange(&StopRequested, 1);
    // For these the system ends the process when the handler returns: wait
    // until the music has stopped and the window is gone.
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT)
        WaitForSingleObject(RunDone, 5000);
    return TRUE;
}

// After every frame: a stop asked for from the console ends the run the way
// Esc does.
void CheckStop(Show* show) {
    if (StopRequested) show->QuitRequested = 1;
}

// Output to the console we were started from, if any: a windows program
// has none of its own, and lines for a user must not vanish.
void UseParentConsole(void) {
    const HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
    if (err && err != INVALID_HANDLE_VALUE) return; // redirected, or given one
    if (!AttachConsole(ATTACH_PARENT_PROCESS)) return;
    std::freopen("CONOUT$", "w", stdout);
    std::freopen("CONOUT$", "w", stderr);
}

// The command line as WinMain receives it: without the program's name.
LPSTR CommandTail(void) {
    LPSTR p = GetCommandLineA();
    if (*p == '"') {
        for (++p; *p && *p != '"'; p++) {}
        if (*p) p++;
    } else {
        while (*p && *p != ' ' && *p != '\t') p++;
    }
    while (*p == ' ' || *p == '\t') p++;
    return p;
}

int StartShowCommand(void) {
    STARTUPINFOA info;
    GetStartupInfoA(&info);
    return (info.dwFlags & STARTF_USESHOWWINDOW) ? info.wShowWindow : SW_SHOWDEFAULT;
}

// The show lives as long as the process, as everything start-up allocates.
Show TheShow;

} // namespace

int main(int argc, char** argv) {
    UseParentConsole();
    if (int made = NewShowMain(argc, argv); made >= 0) return made;
    RunDone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    TheShow = ShowAtStart();
    TheShow.AfterFrame = CheckStop;
    const int status = ShowMain(&TheShow, GetModuleHandleA(nullptr), CommandTail(), StartShowCommand());
    if (status != 0 && TheShow.StartupFailure[0]) std::fprintf(stderr, "tamrix: %s\n", TheShow.StartupFailure);
    std::fflush(stdout);
    std::fflush(stderr);
    SetEvent(RunDone);
    return status;
}
