// The watch over the page text.
#include "app/livepages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/party.h"
#include "app/scene.h"
#include "app/show.h"
#include "pagelint/lint.h"
#include "pagetext/pagetext.h"
#include "platform/system.h"
#include "resfs/resfs.h"

namespace {

const char TextName[] = "tamrix.txt";
const char ArchiveName[] = "tamrix.dat";

enum Source { SourceNone = 0, SourceLoose, SourceArchive };

typedef WatchedFile FileState;

int Same(const FileState& a, const FileState& b) {
    return a.From == b.From && a.WriteTime.dwLowDateTime == b.WriteTime.dwLowDateTime &&
           a.WriteTime.dwHighDateTime == b.WriteTime.dwHighDateTime && a.SizeHigh == b.SizeHigh &&
           a.SizeLow == b.SizeLow;
}

int LookAt(const char* name, int from, FileState* state) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(name, GetFileExInfoStandard, &data)) return 0;
    if (data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return 0;
    state->From = from;
    state->WriteTime = data.ftLastWriteTime;
    state->SizeHigh = data.nFileSizeHigh;
    state->SizeLow = data.nFileSizeLow;
    return 1;
}

FileState Look(void) {
    FileState state;
    std::memset(&state, 0, sizeof state);
    if (!LookAt(TextName, SourceLoose, &state)) LookAt(ArchiveName, SourceArchive, &state);
    return state;
}

const char* Describe(int from) { return from == SourceArchive ? "tamrix.txt in tamrix.dat" : "tamrix.txt"; }

// The number of places tamrix-lint reports in the text as it now reads, or
// -1 when it could not be read whole.
int32_t LintCount(void) {
    ResStream* stream = ResOpen(TextName, "rb");
    if (!stream) return -1;
    size_t size = 0, capacity = 1 << 16;
    unsigned char* text = (unsigned char*)std::malloc(capacity);
    while (text) {
        if (size == capacity) {
            unsigned char* bigger = (unsigned char*)std::realloc(text, capacity * 2);
            if (!bigger) {
                std::free(text);
                text = nullptr;
                break;
            }
            text = bigger;
            capacity *= 2;
        }
        size_t got = ResRead(text + size, 1, capacity - size, stream);
        size += got;
        if (got == 0) break;
    }
    ResClose(stream);
    if (!text) return -1;
    // What tamrix-lint reports without --strict.
    int32_t count = LintPageText(text, size, nullptr, nullptr, nullptr, nullptr);
    std::free(text);
    return count;
}

// Reads the text the way start-up does into a book of its own; null when it
// cannot be read (the pages on screen then stay).
PageBook* ReadText(void) {
    PageBook* book = (PageBook*)std::malloc(sizeof(PageBook));
    if (!book) return nullptr;
    ClearPageBook(book->CharGrid, book->AttrGrid);
    ResStream* stream = ResOpen(TextName, "rb");
    if (!stream) {
        std::free(book);
        return nullptr;
    }
    ReadPageBook(stream, book->CharGrid, book->AttrGrid, nullptr, nullptr);
    ResClose(stream);
    return book;
}

void Reload(LiveWatch* live, const FileState& state) {
    live->Loaded = state;
    if (state.From == SourceNone) {
        std::fprintf(stderr, "tamrix: tamrix.txt is gone (nor is there tamrix.dat); the pages on screen stay\n");
        return;
    }
    // A changed archive has a new directory; a loose text needs none of it.
    if (state.From == SourceArchive) SetArchiveName(ArchiveName);
    PageBook* book = ReadText();
    if (!book) {
        std::fprintf(stderr, "tamrix: %s cannot be read; the pages on screen stay\n", Describe(state.From));
        return;
    }
    int32_t findings = LintCount();
    if (findings < 0)
        std::fprintf(stderr, "tamrix: reloaded %s\n", Describe(state.From));
    else
        std::fprintf(stderr, "tamrix: reloaded %s: tamrix-lint would report %d place%s\n", Describe(state.From),
                     (int)findings, findings == 1 ? "" : "s");
    std::free(live->Incoming);
    live->Incoming = book;
}

// At rest: the new pages replace the old ones and the page is drawn again,
// all before this frame is composed, so no frame shows half of each.
void ShowIncoming(Show* show) {
    LiveWatch* live = &show->Live;
    std::memcpy(show->CharGrid, live->Incoming->CharGrid, PageGridCells);
    std::memcpy(show->AttrGrid, live->Incoming->AttrGrid, (size_t)PageGridCells * sizeof(int32_t));
    std::free(live->Incoming);
    live->Incoming = nullptr;
    int32_t last = LastPageWithText(show->CharGrid);
    if (last >= 0 && show->CurrentPage > last) show->CurrentPage = last;
    DrawShowPage(show);
}

int AtRest(const Show* show) { return show->TurnRequest == 0 && show->TurnClock == 0; }

} // namespace

void LivePagesStart(Show* show) {
    LiveWatch* live = &show->Live;
    live->Loaded = live->Seen = Look();
    live->SeenSince = live->LastLook = timeGetTime();
    live->Watching = 1;
}

void LivePagesStep(Show* show) {
    LiveWatch* live = &show->Live;
    if (!live->Watching) return;
    if (live->Incoming && AtRest(show)) ShowIncoming(show);
    DWORD now = timeGetTime();
    // While a change settles the file is looked at again when it is due.
    DWORD wait = Same(live->Seen, live->Loaded) ? LiveCheckMs : LiveSettleMs;
    if ((DWORD)(now - live->LastLook) < wait) return;
    live->LastLook = now;
    FileState state = Look();
    if (!Same(state, live->Seen)) {
        live->Seen = state;
        live->SeenSince = now;
        return;
    }
    if (!Same(live->Seen, live->Loaded) && (DWORD)(now - live->SeenSince) >= LiveSettleMs) {
        Reload(live, live->Seen);
        if (live->Incoming && AtRest(show)) ShowIncoming(show);
    }
}

void LivePagesEnd(Show* show) {
    std::free(show->Live.Incoming);
    show->Live.Incoming = nullptr;
}
