// The unattended show, the extra keys and the key rule.
#include "app/party.h"

#include <cstdio>
#include <cstring>

#include "app/datadir.h"
#include "app/livefields.h"
#include "app/livepages.h"
#include "app/music.h"
#include "app/scene.h"
#include "app/schedule.h"
#include "app/show.h"
#include "display/display.h"
#include "pagetext/pagetext.h"
#include "platform/system.h"

int PartyBegin(Show* show, const char* commandLine) {
    char error[600];
    PartyOptions& options = show->Options;
    if (!ParsePartyOptions(commandLine ? commandLine : "", &options, error, sizeof error)) {
        char shown[2400];
        ShownOnTerminal(error, shown, sizeof shown);
        std::fprintf(stderr, "tamrix: %s; try --help\n", shown);
        return 2;
    }
    if (options.Help) {
        std::fputs(PartyUsage, stdout);
        return 0;
    }
    if (options.Version) {
        std::printf("tamrix %s\n", TAMRIX_VERSION);
        return 0;
    }
    if (options.DataDir && !SetCurrentDirectoryA(options.DataDir)) {
        char shown[2400];
        ShownOnTerminal(options.DataDir, shown, sizeof shown);
        std::fprintf(stderr, "tamrix: --data %s: no such folder, or it cannot be entered; try --help\n", shown);
        return 2;
    }
    LookForData(options.DataDir);
    return -1;
}

int PageHasText(const unsigned char* charGrid, int32_t page) {
    const unsigned char* cells = charGrid + page * PageCells;
    for (int32_t i = 0; i < PageCells; i++) {
        if (cells[i] != ' ') return 1;
    }
    return 0;
}

int32_t FirstPageWithText(const unsigned char* charGrid) {
    for (int32_t page = 0; page < PageCount; page++) {
        if (PageHasText(charGrid, page)) return page;
    }
    return -1;
}

int32_t LastPageWithText(const unsigned char* charGrid) {
    for (int32_t page = PageCount - 1; page >= 0; page--) {
        if (PageHasText(charGrid, page)) return page;
    }
    return -1;
}

int32_t NextPageWithText(const unsigned char* charGrid, int32_t page) {
    for (int32_t step = 1; step < PageCount; step++) {
        int32_t next = (page + step) % PageCount;
        if (PageHasText(charGrid, next)) return next;
    }
    return -1;
}

namespace {

// Where the show is heading: the page that will be current once the turn
// under way (if any) has passed its deepest point.
int32_t Destination(const Show* show) {
    if (show->TurnRequest == 0 || show->TurnDirection != 1) return show->CurrentPage;
    return show->TurnTarget >= 0 ? show->TurnTarget : show->CurrentPage + show->TurnRequest;
}

// One drop-and-rise to `page`. A neighbour is asked for exactly as the arrow
// keys ask; any other page is a jump that the turn makes at its deepest
// point.
void TurnTo(Show* show, int32_t page) {
    if (page == show->CurrentPage + 1 || page == show->CurrentPage - 1) {
        show->TurnRequest = page > show->CurrentPage ? 1 : -1;
        show->TurnTarget = -1;
    } else {
        show->TurnTarget = page;
        show->TurnRequest = page > show->CurrentPage ? 1 : -1;
    }
}

void JumpTo(Show* show, int32_t page) {
    if (page < 0 || page >= PageCount || page == Destination(show)) return;
    TurnTo(show, page);
}

// Milliseconds since 1970 UTC, from the wall clock.
int64_t WallMilliseconds(void) {
    FILETIME now;
    GetSystemTimeAsFileTime(&now);
    const uint64_t t = (uint64_t)now.dwHighDateTime << 32 | now.dwLowDateTime;
    return (int64_t)(t / 10000) - 11644473600000;
}

uint32_t PagesWithText(const Show* show) {
    uint32_t pages = 0;
    for (int32_t page = 0; page < PageCount; page++)
        if (PageHasText(show->CharGrid, page)) pages |= 1u << page;
    return pages;
}

// A frame this many steps after its turn's first step (a slow one) still
// starts the turn; a later one leaves it to the next.
constexpr int64_t SyncLateSteps = 10;

// The synced show: at rest, a turn starts in the step the schedule gives it,
// to the page the schedule turns to, from wherever a key left the screen.
void SyncStep(Show* show) {
    if (show->TurnRequest != 0 || show->TurnClock != 0) return;
    const int64_t wall = WallMilliseconds();
    SyncPlan plan;
    if (!SyncSchedule(wall, PagesWithText(show), show->Options.AutoMs, &plan) || !plan.Turning) return;
    const int64_t step = wall >= 0 ? wall / SyncStepMs : (wall - SyncStepMs + 1) / SyncStepMs;
    if (step - plan.TurnStep < SyncLateSteps && plan.Next != show->CurrentPage) TurnTo(show, plan.Next);
}

// At start: the page the schedule shows now (where a turn under way goes).
void SyncStart(Show* show) {
    SyncPlan plan;
    if (!SyncSchedule(WallMilliseconds(), PagesWithText(show), show->Options.AutoMs, &plan)) return;
    const int32_t page = plan.Turning ? plan.Next : plan.Page;
    if (page == show->CurrentPage) return;
    show->CurrentPage = page;
    DrawShowPage(show);
}

void AutoStep(Show* show) {
    DWORD now = timeGetTime();
    if (show->TurnRequest != 0 || show->TurnClock != 0) {
        show->WasTurning = 1;
        return;
    }
    if (show->WasTurning) {
        // The wait starts when a turn ends, whoever asked for it.
        show->WasTurning = 0;
        show->RestSince = now;
        return;
    }
    if ((DWORD)(now - show->RestSince) < (DWORD)show->Options.AutoMs) return;
    show->RestSince = now;
    int32_t next = NextPageWithText(show->CharGrid, show->CurrentPage);
    if (next >= 0) TurnTo(show, next);
}

} // namespace

void PartyStarted(Show* show) {
    show->RestSince = timeGetTime();
    if (show->Options.Sync) SyncStart(show);
    LivePagesStart(show);
    // Full screen hides the pointer over the window already; a kiosk hides
    // it from the start, wherever it rests.
    if (show->Options.Kiosk) ShowCursor(FALSE);
}

void PartyBeforeFrame(Show* show) {
    LivePagesStep(show);
    if (show->Options.Sync)
        SyncStep(show);
    else if (show->Options.AutoMs)
        AutoStep(show);
    // Fields tick before the turn step: a page under way is drawn whole with
    // them, one at rest gets only their cells.
    LiveFieldsFrame(show->Fields, &show->FieldsSecond, show->CharGrid, show->AttrGrid, show->CurrentPage,
                    show->TurnRequest == 0 && show->TurnClock == 0, show->Framebuffer, FrameWidth, FrameHeight, PageX,
                    PageY + show->PageOffset, show->FontAtlases);
}

void ShowKey(Show* show, int key) {
    if (key == PumpQuit) {
        show->QuitRequested = 1;
        return;
    }
    // The keys the engine has always known: Esc ends the show, the arrows
    // turn within the eight pages (also while a turn is under way).
    if (key == VK_ESCAPE)
        show->QuitRequested = 1;
    else if (key == VK_LEFT && show->CurrentPage > 0)
        show->TurnRequest = -1;
    else if (key == VK_RIGHT && show->CurrentPage < PageCount - 1)
        show->TurnRequest = 1;
    switch (key) {
    case VK_RIGHT: // an arrow turns by one, not to a page asked for before
        if (show->CurrentPage < PageCount - 1) show->TurnTarget = -1;
        break;
    case VK_LEFT:
        if (show->CurrentPage > 0) show->TurnTarget = -1;
        break;
    case VK_NEXT:
    case VK_SPACE:
        if (show->CurrentPage < PageCount - 1) {
            show->TurnRequest = 1;
            show->TurnTarget = -1;
        }
        break;
    case VK_PRIOR:
    case VK_BACK:
        if (show->CurrentPage > 0) {
            show->TurnRequest = -1;
            show->TurnTarget = -1;
        }
        break;
    case VK_HOME:
        JumpTo(show, FirstPageWithText(show->CharGrid));
        break;
    case VK_END:
        JumpTo(show, LastPageWithText(show->CharGrid));
        break;
    case 'M':
        SetMusicMuted(show, !show->MusicMuted);
        break;
    case VK_ESCAPE:
        // A kiosk show ends only by closing the window or a signal.
        if (show->Options.Kiosk) show->QuitRequested = 0;
        return;
    default:
        if (key >= '1' && key <= '8') {
            JumpTo(show, key - '1');
            break;
        }
        return;
    }
    // Someone is at the keys: the page they chose gets the full wait.
    show->RestSince = timeGetTime();
}
