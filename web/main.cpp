// The program's entry point in a browser: what main.cpp is on Linux. The page
// has put the data files into the working folder before this runs, and the
// layer picks the web host by itself.
#include <cstdio>

#include "app/app.h"
#include "platform/host.h"
#include "platform/web.h"

int main() {
    int status = WinMain(GetModuleHandleA(nullptr), nullptr, (LPSTR) "", SW_SHOWNORMAL);
    // The native program prints the failure and exits with the status; here
    // the page shows both and stays open.
    WebShowEnd(status, status != 0 ? (StartupFailure[0] ? StartupFailure : "start-up failed") : "");
    return status;
}
