// Start-up, the frame loop and shutdown.
#include "app/app.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/music.h"
#include "app/party.h"
#include "app/scene.h"
#include "display/appflags.h"
#include "display/display.h"
#include "pagetext/pagetext.h"
#include "render/render.h"
#include "resfs/resfs.h"

char StartupFailure[512];
void (*FrameLoopHook)(void);

namespace {

// The display mode taken when the show runs full screen.
const int FullScreenBits = 16;

int32_t Fail(int32_t result, const char* what) {
    std::snprintf(StartupFailure, sizeof StartupFailure, "%s", what);
    return result;
}

// A picture the program cannot start without did not load: the resource
// layer or the loader said why.
int32_t FailData(int32_t result, const char* name, const char* what) {
    if (!ResProblem[0]) {
        std::snprintf(StartupFailure, sizeof StartupFailure, "%s could not be loaded", name);
    } else if (ResArchiveMissing() && std::strncmp(ResProblem, "neither ", 8) == 0) {
        // No data here at all: most likely started from the wrong folder.
        std::snprintf(StartupFailure, sizeof StartupFailure,
                      "%s; start tamrix in its run folder (build/release/run after a build) or name one with "
                      "--data DIR",
                      ResProblem);
    } else {
        std::snprintf(StartupFailure, sizeof StartupFailure, "%s; the program cannot start without %s", ResProblem,
                      what);
    }
    return result;
}

} // namespace

void TellUser(const char* format, ...) {
    char line[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    std::fprintf(stderr, "tamrix: %s\n", line);
}

int32_t StartUp(HINSTANCE instance, int showCommand) {
    StartupFailure[0] = 0;
    TurnDirection = 1;
    SetArchiveName("tamrix.dat");
    if (ResProblem[0]) TellUser("%s", ResProblem); // damaged: only loose files can be used
    HICON icon = LoadIconA(instance, MAKEINTRESOURCEA(TAMRIX_ICON_RESOURCE));
    int windowed = ShowOptions.FullScreen ? 0 : 1;
    if (!DisplayStart(instance, icon, showCommand, FrameWidth, FrameHeight, FullScreenBits, windowed,
                      "Tamrix Party 2001")) {
        return Fail(FailedDisplay, "the display could not be started");
    }
    Framebuffer = (uint32_t*)std::malloc((size_t)FramePixels * sizeof(uint32_t));
    if (!Framebuffer) return Fail(FailedMemory, "no memory for the frame buffer");
    // The sheet is read and decoded once and coloured sixteen times.
    int32_t sheetWidth = 0, sheetHeight = 0;
    IndexedImage* sheet = LoadBmpIndexed(FontSheetName, &sheetWidth, &sheetHeight);
    if (sheet && ResProblem[0]) { // loaded, but cut short
        TellUser("%s", ResProblem);
        ResClearProblem();
    }
    for (int32_t colour = 0; colour < ColourCount; colour++) {
        FontAtlases[colour] = BuildFontAtlasFromSheet(sheet, colour);
        if (!FontAtlases[colour]) {
            FreeIndexedImage(sheet);
            return FailData(FailedFontAtlas, FontSheetName, "its font");
        }
    }
    FreeIndexedImage(sheet);
    LogoImage = LoadBmp("logo.bmp", &LogoWidth, &LogoHeight);
    if (!LogoImage) return FailData(FailedLogo, "logo.bmp", "its logo");
    if (ResProblem[0]) TellUser("%s", ResProblem);
    // The side masks are as tall as the logo, 20 pixels wide.
    SideMask = (uint32_t*)std::calloc((size_t)LogoHeight * MaskWidth, sizeof(uint32_t));
    BottomMask = (uint32_t*)std::calloc((size_t)BottomMaskWidth * BottomMaskHeight, sizeof(uint32_t));
    if (!SideMask || !BottomMask) return Fail(FailedMemory, "no memory for the masks");
    StartMusic();
    if (ShowOptions.Mute) SetMusicMuted(1);
    CharGrid = (unsigned char*)std::malloc(PageGridCells);
    AttrGrid = (int32_t*)std::malloc((size_t)PageGridCells * sizeof(int32_t));
    if (!CharGrid || !AttrGrid) {
        // The music has started by now; it must not outlive a failed start.
        StopMusic();
        return Fail(FailedMemory, "no memory for the page text");
    }
    LoadPageBook("tamrix.txt", CharGrid, AttrGrid);
    if (ResProblem[0]) TellUser("%s; the pages are blank", ResProblem);
    CurrentPage = ShowOptions.StartPage;
    FillWithSpaces(Framebuffer, FrameWidth, FrameHeight, FontAtlases[1], GlyphSize, GlyphSize);
    DrawPageStatic(Framebuffer, FrameWidth, FrameHeight, PageX, PageY, FontAtlases, AttrGrid, GlyphSize, GlyphSize,
                   CharGrid, CurrentPage);
    BuildSineTable();
    StartTicks = Ticks();
    TurnClock = 0;
    TurnPosition = 0.0;
    PageOffset = 0;
    PartyStarted();
    return RunEnded;
}

void RunFrame() {
    // The pump runs at the end of the frame, so the request cannot change while
    // this frame is composed.
    PartyBeforeFrame();
    int32_t request = TurnRequest;
    if (request != 0) TurnStep();
    TurnBookkeeping(request);
    int32_t elapsed = TickSpan(Ticks(), StartTicks);
    ComposeFrame(elapsed);
    DisplayPresent(Framebuffer, FramePixels);
    PartyAfterPump(PumpMessages());
}

void ShutDown() {
    StopMusic();
    // Already gone when the user closed the window; the call then does nothing.
    DestroyWindow(DisplayState.Window);
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand) {
    (void)previous;
    int32_t answered = PartyBegin(commandLine);
    if (answered >= 0) return answered;
    int32_t started = StartUp(instance, showCommand);
    if (started != RunEnded) return started;
    while (!QuitRequested) {
        RunFrame();
        if (FrameLoopHook) FrameLoopHook();
    }
    ShutDown();
    return RunEnded;
}

void ResetProgramState() {
    std::free(Framebuffer);
    for (int32_t colour = 0; colour < ColourCount; colour++) {
        std::free(FontAtlases[colour]);
        FontAtlases[colour] = nullptr;
    }
    std::free(LogoImage);
    std::free(SideMask);
    std::free(BottomMask);
    std::free(CharGrid);
    std::free(AttrGrid);
    Framebuffer = nullptr;
    LogoImage = SideMask = BottomMask = nullptr;
    LogoWidth = LogoHeight = 0;
    CharGrid = nullptr;
    AttrGrid = nullptr;
    StartTicks = TurnClock = PageOffset = 0;
    TurnPosition = 0.0;
    TurnDirection = 1;
    MusicEnabled = 1;
    MusicHandle = 0;
    CurrentPage = TurnRequest = QuitRequested = 0;
    ResetEffectPhases();
    ResetPartyState();
    StartupFailure[0] = 0;
}
