// The program's entry point in a browser: what main.cpp is on Linux. The page
// has put the data files into the working folder before this runs, and the
// layer picks the web host by itself.
#include <emscripten.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/app.h"
#include "app/show.h"
#include "platform/host.h"
#include "platform/web.h"

// The page's ?options=, the same options as on the desktop's command line.
EM_JS(int, PageCommandLineSize, (), { return lengthBytesUTF8(TamrixPage.commandLine) + 1; });
EM_JS(void, PageCommandLine, (char* out, int size), { stringToUTF8(TamrixPage.commandLine, out, size); });
// The page's ?depth=, already checked: 15, 16, 24 or 32.
EM_JS(int, PageDepth, (), { return TamrixPage.depth; });

int main() {
    HostSettings settings;
    memset(&settings, 0, sizeof settings);
    settings.Depth = PageDepth();
    PlatformSetSettings(&settings);
    int size = PageCommandLineSize();
    char* commandLine = (char*)calloc((size_t)size, 1);
    if (commandLine) PageCommandLine(commandLine, size);
    // The show lives as long as the page, as everything start-up allocates.
    static Show show;
    show = ShowAtStart();
    int status = ShowMain(&show, GetModuleHandleA(nullptr), commandLine ? commandLine : (LPSTR) "", SW_SHOWNORMAL);
    free(commandLine);
    // The native program prints the failure and exits with the status; here
    // the page shows both and stays open.
    WebShowEnd(status, status != 0 ? (show.StartupFailure[0] ? show.StartupFailure : "start-up failed") : "");
    return status;
}
