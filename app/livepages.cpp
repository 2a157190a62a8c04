// The watch over the page text.
#include "app/livepages.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "app/livefields.h"
#include "app/party.h"
#include "app/scene.h"
#include "display/appflags.h"
#include "pagetext/pagetext.h"
#include "platform/win32.h"
#include "pagelint/lint.h"
#include "resfs/resfs.h"

namespace {

const char TextName[] = "tamrix.txt";
const char ArchiveName[] = "tamrix.dat";

enum Source { SourceNone = 0, SourceLoose, SourceArchive };

struct FileState {
    int From; // Source
    FILETIME WriteTime;
    DWORD SizeHigh, SizeLow;
};

FileState Loaded;           // what the pages on screen were read from
FileState Seen;             // the file at the last look
DWORD SeenSince;            // when Seen was first seen so
DWORD LastLook;             // when the file was last looked at
int Watching;               // LivePagesStart has run
PageBook* Incoming;         // read and waiting for the page to come to rest
PageFields* IncomingFields; // its live fields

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
PageBook* ReadText(PageFields** fields) {
    PageBook* book = (PageBook*)std::malloc(sizeof(PageBook));
    *fields = (PageFields*)std::malloc(sizeof(PageFields));
    if (!book || !*fields) {
        std::free(book);
        std::free(*fields);
        *fields = nullptr;
        return nullptr;
    }
    ClearPageBook(book->CharGrid, book->AttrGrid);
    ResStream* stream = ResOpen(TextName, "rb");
    if (!stream) {
        std::free(book);
        std::free(*fields);
        *fields = nullptr;
        return nullptr;
    }
    ReadPageBookFields(stream, book->CharGrid, book->AttrGrid, *fields, nullptr, nullptr);
    ResClose(stream);
    return book;
}

void Reload(const FileState& state) {
    Loaded = state;
    if (state.From == SourceNone) {
        std::fprintf(stderr, "tamrix: tamrix.txt is gone (nor is there tamrix.dat); the pages on screen stay\n");
        return;
    }
    // A changed archive has a new directory; a loose text needs none of it.
    if (state.From == SourceArchive) SetArchiveName(ArchiveName);
    PageFields* fields = nullptr;
    PageBook* book = ReadText(&fields);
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
    std::free(Incoming);
    std::free(IncomingFields);
    Incoming = book;
    IncomingFields = fields;
}

// At rest: the new pages replace the old ones and the page is drawn again,
// all before this frame is composed, so no frame shows half of each.
void ShowIncoming(void) {
    std::memcpy(CharGrid, Incoming->CharGrid, PageGridCells);
    std::memcpy(AttrGrid, Incoming->AttrGrid, (size_t)PageGridCells * sizeof(int32_t));
    std::free(Incoming);
    Incoming = nullptr;
    // The new text's fields show the time at once, not their dashes.
    std::free(ShownFields);
    ShownFields = IncomingFields;
    IncomingFields = nullptr;
    ShownFieldsSecond = -1;
    if (ShownFields && ShownFields->Count > 0) {
        ShownFieldsSecond = LocalSecondsOfDay();
        TickLiveFields(ShownFields, ShownFieldsSecond, CharGrid, CurrentPage, nullptr);
    }
    int32_t last = LastPageWithText(CharGrid);
    if (last >= 0 && CurrentPage > last) CurrentPage = last;
    DrawPageStatic(Framebuffer, FrameWidth, FrameHeight, PageX, PageY + PageOffset, FontAtlases, AttrGrid, GlyphSize,
                   GlyphSize, CharGrid, CurrentPage);
}

} // namespace

void LivePagesStart(void) {
    Loaded = Seen = Look();
    SeenSince = LastLook = timeGetTime();
    Watching = 1;
}

void LivePagesStep(void) {
    if (!Watching) return;
    if (Incoming && TurnRequest == 0 && TurnClock == 0) ShowIncoming();
    DWORD now = timeGetTime();
    // While a change settles the file is looked at again when it is due.
    DWORD wait = Same(Seen, Loaded) ? LiveCheckMs : LiveSettleMs;
    if ((DWORD)(now - LastLook) < wait) return;
    LastLook = now;
    FileState state = Look();
    if (!Same(state, Seen)) {
        Seen = state;
        SeenSince = now;
        return;
    }
    if (!Same(Seen, Loaded) && (DWORD)(now - SeenSince) >= LiveSettleMs) {
        Reload(Seen);
        if (Incoming && TurnRequest == 0 && TurnClock == 0) ShowIncoming();
    }
}

void ResetLivePages(void) {
    std::free(Incoming);
    Incoming = nullptr;
    std::free(IncomingFields);
    IncomingFields = nullptr;
    std::memset(&Loaded, 0, sizeof Loaded);
    std::memset(&Seen, 0, sizeof Seen);
    SeenSince = LastLook = 0;
    Watching = 0;
}
