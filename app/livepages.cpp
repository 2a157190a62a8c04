// The watch over the page text.
#include "app/livepages.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/livefields.h"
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

int SameTime(const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// The change time moves when a file is replaced by one that keeps the old
// size and modification time (a copy with `touch -r`, a tool that keeps
// times); the content then says whether it really changed.
int Same(const FileState& a, const FileState& b) {
    return a.From == b.From && SameTime(a.WriteTime, b.WriteTime) && SameTime(a.ChangeTime, b.ChangeTime) &&
           a.SizeHigh == b.SizeHigh && a.SizeLow == b.SizeLow;
}

int LookAt(const char* name, int from, FileState* state) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExA(name, GetFileExInfoStandard, &data)) return 0;
    // A folder in the loose text's place is still the loose text: reading it
    // fails and says why, rather than showing the archive's older copy.
    state->From = from;
    state->WriteTime = data.ftLastWriteTime;
    state->ChangeTime = data.ftCreationTime;
    state->SizeHigh = data.nFileSizeHigh;
    state->SizeLow = data.nFileSizeLow;
    return 1;
}

FileState LookHere(void) {
    FileState state;
    std::memset(&state, 0, sizeof state);
    if (!LookAt(TextName, SourceLoose, &state)) LookAt(ArchiveName, SourceArchive, &state);
    return state;
}

// The show's folder is watched by its path: one deleted and put back (a
// redeployed copy) is entered again, so its text is found where the old
// folder, still the working one, has nothing.
FileState Look(LiveWatch* live) {
    FileState state = LookHere();
    if (state.From == SourceNone && live->Folder && SetCurrentDirectoryA(live->Folder)) state = LookHere();
    return state;
}

const char* Describe(int from) { return from == SourceArchive ? "tamrix.txt in tamrix.dat" : "tamrix.txt"; }

uint64_t HashOf(const unsigned char* bytes, size_t size) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < size; i++) h = (h ^ bytes[i]) * 1099511628211ull;
    return h;
}

} // namespace

int ReadPageText(PageText* text) {
    std::memset(text, 0, sizeof *text);
    ResStream* stream = ResOpenAtMost(TextName, "rb", (int32_t)PageTextLimit);
    if (!stream) return 0;
    // One byte past the limit tells a text that is longer.
    size_t capacity = PageTextLimit + 1;
    unsigned char* bytes = (unsigned char*)std::malloc(capacity);
    if (!bytes) {
        ResClose(stream);
        ResSetProblem("%s: no memory to read it", TextName);
        return 0;
    }
    size_t size = 0;
    for (;;) {
        size_t got = ResRead(bytes + size, 1, capacity - size, stream);
        size += got;
        if (got == 0 || size == capacity) break;
    }
    ResClose(stream);
    text->Bytes = bytes;
    text->Size = size < PageTextLimit ? size : PageTextLimit;
    text->Cut = size > PageTextLimit;
    return 1;
}

void ParsePageText(const PageText* text, unsigned char* charGrid, int32_t* attrGrid) {
    ParsePageTextFields(text, charGrid, attrGrid, nullptr);
}

void ParsePageTextFields(const PageText* text, unsigned char* charGrid, int32_t* attrGrid, PageFields* fields) {
    ClearPageBook(charGrid, attrGrid);
    if (fields) fields->Count = 0;
    ResStream* stream = ResOpenMemory(text->Bytes, text->Size);
    if (!stream) return;
    ReadPageBookFields(stream, charGrid, attrGrid, fields, nullptr, nullptr);
    ResClose(stream);
}

uint64_t PageTextHash(const PageText* text) { return HashOf(text->Bytes, text->Size); }

namespace {

void Reload(LiveWatch* live, const FileState& state) {
    int changedFile = live->Loaded.From != state.From || !SameTime(live->Loaded.WriteTime, state.WriteTime) ||
                      live->Loaded.SizeHigh != state.SizeHigh || live->Loaded.SizeLow != state.SizeLow;
    live->Loaded = state;
    if (state.From == SourceNone) {
        std::fprintf(stderr, "tamrix: tamrix.txt is gone (nor is there tamrix.dat); the pages on screen stay\n");
        return;
    }
    // A changed archive has a new directory; a loose text needs none of it.
    if (state.From == SourceArchive) SetArchiveName(ArchiveName);
    PageText text;
    if (!ReadPageText(&text)) {
        if (state.From == SourceLoose && ResProblem[0])
            std::fprintf(stderr, "tamrix: %s; the pages on screen stay\n", ResProblem);
        else if (std::strstr(ResProblem, "too large"))
            std::fprintf(stderr, "tamrix: %s; the pages on screen stay\n", ResProblem);
        else
            std::fprintf(stderr, "tamrix: %s cannot be read; the pages on screen stay\n", Describe(state.From));
        return;
    }
    uint64_t hash = PageTextHash(&text);
    // Only the change time moved (copied in keeping its times, or a change
    // of owner or permissions): the same bytes need no reload.
    if (!changedFile && hash == live->TextHash && !live->Incoming) {
        std::free(text.Bytes);
        return;
    }
    PageBook* book = (PageBook*)std::malloc(sizeof(PageBook));
    PageFields* fields = (PageFields*)std::malloc(sizeof(PageFields));
    if (!book || !fields) {
        std::free(book);
        std::free(fields);
        std::free(text.Bytes);
        std::fprintf(stderr, "tamrix: no memory to read %s; the pages on screen stay\n", Describe(state.From));
        return;
    }
    ParsePageTextFields(&text, book->CharGrid, book->AttrGrid, fields);
    // What tamrix-lint reports without --strict.
    int32_t findings = LintPageText(text.Bytes, text.Size, nullptr, nullptr, nullptr, nullptr);
    char cut[96] = "";
    if (text.Cut)
        std::snprintf(cut, sizeof cut, " (too large: only its first %d MB is read)", (int)(PageTextLimit >> 20));
    std::fprintf(stderr, "tamrix: reloaded %s%s: tamrix-lint would report %d place%s\n", Describe(state.From), cut,
                 (int)findings, findings == 1 ? "" : "s");
    live->TextHash = hash;
    std::free(text.Bytes);
    std::free(live->Incoming);
    std::free(live->IncomingFields);
    live->Incoming = book;
    live->IncomingFields = fields;
}

// At rest: the new pages replace the old ones and the page is drawn again,
// all before this frame is composed, so no frame shows half of each.
void ShowIncoming(Show* show) {
    LiveWatch* live = &show->Live;
    std::memcpy(show->CharGrid, live->Incoming->CharGrid, PageGridCells);
    std::memcpy(show->AttrGrid, live->Incoming->AttrGrid, (size_t)PageGridCells * sizeof(int32_t));
    std::free(live->Incoming);
    live->Incoming = nullptr;
    // The new text's fields show the time at once, not their dashes.
    std::free(show->Fields);
    show->Fields = live->IncomingFields;
    live->IncomingFields = nullptr;
    show->FieldsSecond = -1;
    if (show->Fields && show->Fields->Count > 0) {
        show->FieldsSecond = LocalSecondsOfDay();
        TickLiveFields(show->Fields, show->FieldsSecond, show->CharGrid, show->CurrentPage, nullptr);
    }
    int32_t last = LastPageWithText(show->CharGrid);
    if (last >= 0 && show->CurrentPage > last) show->CurrentPage = last;
    DrawShowPage(show);
}

int AtRest(const Show* show) { return show->TurnRequest == 0 && show->TurnClock == 0; }

} // namespace

void LivePagesStart(Show* show) {
    LiveWatch* live = &show->Live;
    char folder[4096];
    DWORD length = GetCurrentDirectoryA(sizeof folder, folder);
    if (length > 0 && length < sizeof folder) {
        live->Folder = (char*)std::malloc(length + 1);
        if (live->Folder) std::memcpy(live->Folder, folder, length + 1);
    }
    live->Loaded = live->Seen = Look(live);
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
    FileState state = Look(live);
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
    std::free(show->Live.IncomingFields);
    show->Live.IncomingFields = nullptr;
    std::free(show->Live.Folder);
    show->Live.Folder = nullptr;
}
