// Start-up, the frame loop and shutdown.
#include "app/app.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/datadir.h"
#include "app/livepages.h"
#include "app/music.h"
#include "app/party.h"
#include "app/scene.h"
#include "app/show.h"
#include "display/display.h"
#include "pagetext/pagetext.h"
#include "render/render.h"
#include "resfs/resfs.h"

namespace {

// The display mode taken when the show runs full screen.
const int FullScreenBits = 16;
// The window icon: icon group resource 101 of the executable (on Windows
// from app/main/tamrix.rc).
const int ProgramIconResource = 101;

int32_t Fail(Show* show, int32_t result, const char* what) {
    std::snprintf(show->StartupFailure, sizeof show->StartupFailure, "%s", what);
    return result;
}

// A picture the program cannot start without did not load: the resource
// layer or the loader said why.
int32_t FailData(Show* show, int32_t result, const char* name, const char* what) {
    if (!ResProblem[0]) {
        std::snprintf(show->StartupFailure, sizeof show->StartupFailure, "%s could not be loaded", name);
    } else if (ResArchiveMissing() && std::strncmp(ResProblem, "neither ", 8) == 0) {
        // No data here at all: most likely started from the wrong folder.
        std::snprintf(show->StartupFailure, sizeof show->StartupFailure,
                      "%s%s; start tamrix in its run folder (build/release/run after a build) or name one with "
                      "--data DIR",
                      ResProblem, DataSearchNote());
    } else {
        std::snprintf(show->StartupFailure, sizeof show->StartupFailure, "%s; the program cannot start without %s",
                      ResProblem, what);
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

Show ShowAtStart(void) {
    Show show;
    std::memset(&show, 0, sizeof show);
    show.TurnDirection = 1;
    show.TurnTarget = -1;
    show.MusicEnabled = 1;
    show.FieldsSecond = -1;
    DisplayResetState(&show.Display);
    return show;
}

int32_t StartUp(Show* show, HINSTANCE instance, int showCommand) {
    show->StartupFailure[0] = 0;
    show->TurnDirection = 1;
    SetArchiveName("tamrix.dat");
    if (ResProblem[0]) TellUser("%s", ResProblem); // damaged: only loose files can be used
    HICON icon = LoadIconA(instance, MAKEINTRESOURCEA(ProgramIconResource));
    int windowed = show->Options.FullScreen ? 0 : 1;
    if (!DisplayStart(&show->Display, instance, icon, showCommand, FrameWidth, FrameHeight, FullScreenBits, windowed,
                      "Tamrix Party 2001")) {
        return Fail(show, FailedDisplay, "the display could not be started");
    }
    show->Framebuffer = (uint32_t*)std::malloc((size_t)FramePixels * sizeof(uint32_t));
    if (!show->Framebuffer) return Fail(show, FailedMemory, "no memory for the frame buffer");
    // The sheet is read and decoded once and coloured sixteen times.
    int32_t sheetWidth = 0, sheetHeight = 0;
    IndexedImage* sheet = LoadBmpIndexed(FontSheetName, &sheetWidth, &sheetHeight);
    if (sheet && ResProblem[0]) { // loaded, but cut short
        TellUser("%s", ResProblem);
        ResClearProblem();
    }
    for (int32_t colour = 0; colour < ColourCount; colour++) {
        show->FontAtlases[colour] = BuildFontAtlasFromSheet(sheet, colour);
        if (!show->FontAtlases[colour]) {
            FreeIndexedImage(sheet);
            return FailData(show, FailedFontAtlas, FontSheetName, "its font");
        }
    }
    FreeIndexedImage(sheet);
    show->LogoImage = LoadBmp("logo.bmp", &show->LogoWidth, &show->LogoHeight);
    if (!show->LogoImage) return FailData(show, FailedLogo, "logo.bmp", "its logo");
    if (ResProblem[0]) TellUser("%s", ResProblem);
    // The side masks are as tall as the logo, 20 pixels wide.
    show->SideMask = (uint32_t*)std::calloc((size_t)show->LogoHeight * MaskWidth, sizeof(uint32_t));
    show->BottomMask = (uint32_t*)std::calloc((size_t)BottomMaskWidth * BottomMaskHeight, sizeof(uint32_t));
    if (!show->SideMask || !show->BottomMask) return Fail(show, FailedMemory, "no memory for the masks");
    StartMusic(show);
    if (show->Options.Mute) SetMusicMuted(show, 1);
    show->CharGrid = (unsigned char*)std::malloc(PageGridCells);
    show->AttrGrid = (int32_t*)std::malloc((size_t)PageGridCells * sizeof(int32_t));
    if (!show->CharGrid || !show->AttrGrid) {
        // The music has started by now; it must not outlive a failed start.
        StopMusic(show);
        return Fail(show, FailedMemory, "no memory for the page text");
    }
    // Read as the live reload reads it, at most PageTextLimit bytes; a
    // missing or unreadable text leaves the pages blank.
    show->Fields = (PageFields*)std::malloc(sizeof(PageFields));
    show->FieldsSecond = -1;
    PageText text;
    if (ReadPageText(&text)) {
        ParsePageTextFields(&text, show->CharGrid, show->AttrGrid, show->Fields);
        show->Live.TextHash = PageTextHash(&text);
        if (text.Cut) TellUser("tamrix.txt is too large: only its first %d MB is read", (int)(PageTextLimit >> 20));
        std::free(text.Bytes);
    } else {
        ClearPageBook(show->CharGrid, show->AttrGrid);
        if (show->Fields) show->Fields->Count = 0;
        if (ResProblem[0]) TellUser("%s; the pages are blank", ResProblem);
    }
    show->CurrentPage = show->Options.StartPage;
    FillWithSpaces(show->Framebuffer, FrameWidth, FrameHeight, show->FontAtlases[1], GlyphSize, GlyphSize);
    DrawShowPage(show);
    BuildSineTable(show);
    show->StartTicks = Ticks();
    show->TurnClock = 0;
    show->TurnPosition = 0.0;
    show->PageOffset = 0;
    PartyStarted(show);
    return RunEnded;
}

void RunFrame(Show* show) {
    // The pump runs at the end of the frame, so the request cannot change while
    // this frame is composed.
    PartyBeforeFrame(show);
    int32_t request = show->TurnRequest;
    if (request != 0) TurnStep(show);
    TurnBookkeeping(show, request);
    int32_t elapsed = TickSpan(Ticks(), show->StartTicks);
    ComposeFrame(show, elapsed);
    DisplayPresent(&show->Display, show->Framebuffer, FramePixels);
    ShowKey(show, PumpMessages(&show->Display));
}

void ShutDown(Show* show) {
    StopMusic(show);
    // Already gone when the user closed the window; the call then does nothing.
    DestroyWindow(show->Display.Window);
}

namespace {

// After a frame: until the 50 Hz step after the one the frame was drawn in
// (all motion moves on with the steps), or until a message comes. A display
// that waits for the step itself in the present has got there already; on
// one that does not, this is what keeps the loop from spinning a core. A
// minimised window shows nothing: a tenth of a second will do.
void WaitForNextStep(const Show* show, DWORD frameTime) {
    const DWORD step = IsIconic(show->Display.Window) ? 100 : 20;
    const DWORD wait = step - frameTime % step - (timeGetTime() - frameTime);
    if ((int32_t)wait > 0) MsgWaitForMultipleObjects(0, nullptr, FALSE, wait, QS_ALLINPUT);
}

} // namespace

int ShowMain(Show* show, HINSTANCE instance, LPSTR commandLine, int showCommand) {
    int32_t answered = PartyBegin(show, commandLine);
    if (answered >= 0) return answered;
    int32_t started = StartUp(show, instance, showCommand);
    if (started != RunEnded) return started;
    // Waits that end on the millisecond, not on the system's default tick.
    timeBeginPeriod(1);
    while (!show->QuitRequested) {
        const DWORD frameTime = timeGetTime();
        RunFrame(show);
        if (show->AfterFrame) show->AfterFrame(show);
        if (!show->QuitRequested) WaitForNextStep(show, frameTime);
    }
    timeEndPeriod(1);
    ShutDown(show);
    return RunEnded;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int showCommand) {
    (void)previous;
    // What start-up allocates lives as long as the process: so does the show.
    static Show show;
    show = ShowAtStart();
    return ShowMain(&show, instance, commandLine, showCommand);
}

void ResetProgramState(Show* show) {
    std::free(show->Framebuffer);
    for (int32_t colour = 0; colour < ColourCount; colour++) std::free(show->FontAtlases[colour]);
    std::free(show->LogoImage);
    std::free(show->SideMask);
    std::free(show->BottomMask);
    std::free(show->CharGrid);
    std::free(show->AttrGrid);
    std::free(show->Fields);
    LivePagesEnd(show);
    *show = ShowAtStart();
    ResetEffectPhases();
}
