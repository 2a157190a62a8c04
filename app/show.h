// The show: everything the frame loop reads and writes, in one record that
// start-up fills and every step of the loop is handed. The field names are the
// names the program has always given these things, so the scene, the turn and
// the flags read the same as before; a fresh run is one assignment of
// ShowAtStart().
#pragma once

#include <cstdint>

#include "app/options.h"
#include "display/display.h"
#include "pagetext/pagetext.h"
#include "platform/bass.h"
#include "platform/system.h"
#include "render/render.h"

constexpr int32_t SineEntries = 320;

// The page text's file as the live reload last saw it.
struct WatchedFile {
    int From; // where the text came from: 0 nowhere, 1 the loose file, 2 the archive
    FILETIME WriteTime;
    FILETIME ChangeTime; // what the system reports as the creation time
    DWORD SizeHigh, SizeLow;
};

// The watch over the page text (app/livepages.h).
struct LiveWatch {
    WatchedFile Loaded;         // what the pages on screen were read from
    WatchedFile Seen;           // the file at the last look
    DWORD SeenSince;            // when Seen was first seen so
    DWORD LastLook;             // when the file was last looked at
    int Watching;               // the watch has started
    PageBook* Incoming;         // read and waiting for the page to come to rest
    PageFields* IncomingFields; // its live fields
    uint64_t TextHash;          // of the bytes of the text on screen
    char* Folder;               // the show's folder by its path, entered again when it comes back
};

struct Show;
typedef void (*ShowHook)(Show* show);

struct Show {
    // What start-up loads and allocates; it lives until the process ends.
    uint32_t* Framebuffer;
    FontAtlasSet FontAtlases;
    uint32_t* LogoImage;
    int32_t LogoWidth;
    int32_t LogoHeight;
    uint32_t* SideMask;
    uint32_t* BottomMask;
    unsigned char* CharGrid;
    int32_t* AttrGrid;
    // The live fields of the page book on screen (app/livefields.h), and the
    // second of the day they show (-1: not yet).
    PageFields* Fields;
    int32_t FieldsSecond;
    int32_t SineTable[SineEntries];

    // The application flags: the page shown (0 to 7), the turn asked for
    // (-1, 0, +1; cleared when the turn ends) and the end of the loop.
    int32_t CurrentPage;
    int32_t TurnRequest;
    int32_t QuitRequested;

    // The clock's start and the page turn under way.
    int32_t StartTicks;
    int32_t TurnClock;
    double TurnPosition;
    int32_t TurnDirection;
    int32_t PageOffset;
    // A turn straight to this page (0..7), or -1: the turn changes the page
    // by one in the direction of TurnRequest, as the arrow keys ask.
    int32_t TurnTarget;

    // The music.
    int32_t MusicEnabled;
    HMUSIC MusicHandle;
    int32_t MusicMuted; // switched off by the user; the module keeps its place

    // What a party adds: the options, the unattended show's rest, the watch.
    PartyOptions Options;
    DWORD RestSince;
    int WasTurning;
    LiveWatch Live;

    // One line naming what stopped start-up ("" after a good one), for the
    // entry point to print: the program itself shows no message for these.
    char StartupFailure[512];

    // The display engine the show draws through.
    DisplayEngine Display;

    // Called after every frame's message pump when set: whoever runs the
    // show on a virtual clock moves it on from here, and a stop request
    // turns into QuitRequested. Context is theirs.
    ShowHook AfterFrame;
    void* Context;
};

// The show before start-up: nothing loaded, page 0, no turn, music on.
Show ShowAtStart(void);
