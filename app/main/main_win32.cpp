// The program's entry point on Windows: WinMain with the command line and
// show command the loader hands over, plus what a run needs around it there.
// The program is a windows program (no console of its own when started from
// Explorer); started from a console it writes its lines there, and Ctrl+C,
// closing that console, logging off or shutting down end the show as Esc
// does, status 0.
#include <windows.h>
#include <mmsystem.h>

#include <cstdio>

#include "app/app.h"
#include "display/appflags.h"
#include "display/display.h"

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

// Nothing waits inside PeekMessage here, so the loop waits itself: until
// the next 50 Hz step, when all motion moves on, or until a message comes.
// A minimised window shows nothing, so a tenth of a second will do.
void WaitForNextStep(void) {
    const DWORD now = timeGetTime();
    const DWORD step = (DWORD)(((unsigned long long)now * 50 / 1000 + 1) * 1000 / 50);
    DWORD wait = step - now;
    if (wait > 20) wait = 20;
    if (DisplayState.Window && IsIconic(DisplayState.Window)) wait = 100;
    MsgWaitForMultipleObjects(0, nullptr, FALSE, wait, QS_ALLINPUT);
}

void AfterFrame(void) {
    if (StopRequested) QuitRequested = 1;
    if (!QuitRequested) WaitForNextStep();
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

} // namespace

int main(void) {
    UseParentConsole();
    RunDone = CreateEventA(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
    FrameLoopHook = AfterFrame;
    // Waits end on the millisecond, not on the system's default 15.6 ms tick.
    timeBeginPeriod(1);
    const int status = WinMain(GetModuleHandleA(nullptr), nullptr, CommandTail(), StartShowCommand());
    timeEndPeriod(1);
    if (status != 0 && StartupFailure[0]) std::fprintf(stderr, "tamrix: %s\n", StartupFailure);
    std::fflush(stdout);
    std::fflush(stderr);
    SetEvent(RunDone);
    return status;
}
