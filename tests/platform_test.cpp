// Our Win32 / DirectDraw layer on the headless host: the message queue and
// window life cycle, geometry, formatting, modules, DirectDraw surfaces,
// blits, flips and reference counts, frame read-back, audio and the clock.
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "platform/ddraw.h"
#include "platform/decode.h"
#include "platform/headless.h"
#include "platform/host.h"
#include "platform/win32.h"
#include "tests/testfolder.h"

namespace {

// Every message the Recorder window procedure receives, in arrival order; tests clear it just
// before the step whose messages they compare.
std::vector<UINT> Seen;
// While FALSE, Recorder refuses WM_NCCREATE, so CreateWindowExA is expected to return null; Fresh
// sets it back to TRUE.
LRESULT NcCreateResult = TRUE;

// Logs the message, can veto creation, and posts quit code 3 on WM_DESTROY so a later GetMessageA
// returns 0 with wParam 3. Everything else goes to DefWindowProcA, which the tests rely on to turn
// WM_CLOSE into destruction and to validate on WM_PAINT.
LRESULT CALLBACK Recorder(HWND h, UINT msg, WPARAM wp, LPARAM lp) {
    Seen.push_back(msg);
    if (msg == WM_NCCREATE && !NcCreateResult) return FALSE;
    if (msg == WM_DESTROY) PostQuitMessage(3);
    return DefWindowProcA(h, msg, wp, lp);
}

// Restarts the headless host from its default config at the given colour depth, then clears the
// recorded messages and the veto flag. Tests call it first so that what they record is their own.
void Fresh(int bits = 32) {
    HeadlessConfig c;
    HeadlessDefaults(&c, bits);
    HeadlessStart(&c);
    Seen.clear();
    NcCreateResult = TRUE;
}

// Registers a class that routes to Recorder. Make always asks for "Probe", so a class registered
// under another name is never used by Make.
void Register(const char* name = "Probe") {
    WNDCLASSA wc;
    memset(&wc, 0, sizeof wc);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = Recorder;
    wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
    wc.lpszClassName = name;
    RegisterClassA(&wc);
}

// The size given is the outer window rectangle, frame included. The fixed frame metrics below make
// 688 by 523 an 680 by 496 client area.
HWND Make(DWORD style = WS_OVERLAPPEDWINDOW, int x = 100, int y = 100, int w = 300, int h = 200) {
    return CreateWindowExA(0, "Probe", "probe", style, x, y, w, h, nullptr, nullptr, GetModuleHandleA(nullptr),
                           nullptr);
}

// Counts how many times msg appears in Seen, so checks can ignore the order of other messages.
int Count(UINT msg) {
    int n = 0;
    for (UINT m : Seen) n += m == msg;
    return n;
}

// Dispatches queued messages until the queue is empty or a WM_QUIT is taken. The quit message is
// removed but not dispatched, and anything queued behind it stays.
void Drain() {
    MSG m;
    while (PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE)) {
        if (m.message == WM_QUIT) break;
        DispatchMessageA(&m);
    }
}

TEST(PlatformWindows, LifeCycleMessagesInOrder) {
    Fresh();
    Register();
    HWND w = Make();
    ASSERT_NE(w, nullptr);
    // These four are sent during CreateWindowExA itself, in exactly this order, before it returns;
    // the new window is neither visible nor foreground yet.
    EXPECT_EQ(Seen, (std::vector<UINT>{WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE}));
    EXPECT_FALSE(IsWindowVisible(w));
    EXPECT_EQ(GetForegroundWindow(), nullptr);

    Seen.clear();
    ShowWindow(w, SW_SHOWNORMAL);
    EXPECT_EQ(Count(WM_SHOWWINDOW), 1);
    EXPECT_EQ(Count(WM_ACTIVATEAPP), 1); // the first window shown activates the application
    EXPECT_EQ(GetForegroundWindow(), w);
    HWND second = Make();
    Seen.clear();
    ShowWindow(second, SW_SHOWNORMAL);
    EXPECT_EQ(Count(WM_ACTIVATEAPP), 0); // already active
    DestroyWindow(second);

    // Focus changes later activate and deactivate it again.
    Seen.clear();
    // Losing focus and getting it back each produce WM_ACTIVATEAPP. The count is taken only after
    // Drain dispatches them, so they come through the queue.
    HeadlessFocus(0);
    HeadlessFocus(1);
    Drain();
    EXPECT_EQ(Count(WM_ACTIVATEAPP), 2);

    // WM_CLOSE through DefWindowProcA destroys; a second DestroyWindow fails.
    Seen.clear();
    // SendMessageA runs the procedure at once, so the destroy messages are in Seen on return, and
    // Recorder's WM_DESTROY has posted quit code 3.
    SendMessageA(w, WM_CLOSE, 0, 0);
    EXPECT_EQ(Seen, (std::vector<UINT>{WM_CLOSE, WM_DESTROY, WM_NCDESTROY}));
    EXPECT_FALSE(IsWindow(w));
    EXPECT_FALSE(DestroyWindow(w));
    MSG m;
    // GetMessageA returns 0 for the quit message posted while WM_DESTROY was handled, and its
    // wParam carries the code 3.
    EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.wParam, 3u);

    // A class nobody registered, or a failing WM_NCCREATE: no window.
    EXPECT_EQ(CreateWindowExA(0, "Nobody", "", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr), nullptr);
    // Recorder now returns FALSE for WM_NCCREATE, and that alone makes creation fail.
    NcCreateResult = FALSE;
    EXPECT_EQ(Make(), nullptr);
}

// Retrieval order is posted messages in posting order, then the quit message even though it was
// posted first, then WM_PAINT.
TEST(PlatformWindows, QueueOrderPostedThenQuitThenPaint) {
    Fresh();
    Register();
    HWND w = Make();
    ShowWindow(w, SW_SHOW); // now needs painting
    PostQuitMessage(7);
    PostMessageA(w, WM_USER, 1, 0);
    PostMessageA(w, WM_USER + 1, 2, 0);
    // Handle 999 was never created, so the post fails and nothing joins the queue.
    EXPECT_FALSE(PostMessageA((HWND)(uintptr_t)999, WM_USER, 0, 0));
    MSG m;
    ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, (UINT)WM_USER); // not removed by the peek
    UINT expected[] = {WM_USER, WM_USER + 1};
    for (UINT e : expected) {
        ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), 1);
        EXPECT_EQ(m.message, e);
    }
    EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), 0);
    EXPECT_EQ(m.wParam, 7u);
    // WM_PAINT only when nothing else waits, and until validated.
    ASSERT_EQ(GetMessageA(&m, nullptr, 0, 0), 1);
    // The paint message is produced while the window stays invalid. The peek that follows still
    // sees it, and only dispatching it through DefWindowProcA ends that.
    EXPECT_EQ(m.message, (UINT)WM_PAINT);
    EXPECT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    DispatchMessageA(&m); // DefWindowProcA validates
    EXPECT_FALSE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
    // Nothing can arrive: an error instead of waiting forever.
    EXPECT_EQ(GetMessageA(&m, nullptr, 0, 0), -1);
}

TEST(PlatformWindows, InputBecomesMessages) {
    Fresh();
    Register();
    HWND w = Make();
    ShowWindow(w, SW_SHOW);
    // Empties the queue of show and activation traffic, so the peeks below see only the
    // synthesised input.
    Drain();
    HeadlessKeyDown(VK_LEFT, 0);
    HeadlessKeyRepeat(VK_LEFT);
    HeadlessKeyDown(VK_F4, 1);
    HeadlessMouse(1, 2, 0, 0);
    HeadlessMouse(3, 4, 1, 0); // merged with the move before it
    HeadlessMouse(3, 4, 1, 1);
    struct Want {
        UINT Message;
        WPARAM W;
        LPARAM L;
    } wants[] = {
        {WM_KEYDOWN, VK_LEFT, 1 | (0x25 << 16)},
        {WM_KEYDOWN, VK_LEFT, 1 | (0x25 << 16) | (1 << 30)},
        {WM_SYSKEYDOWN, VK_F4, 1 | (0x73 << 16) | (1 << 29)},
        {WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(3, 4)},
        {WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(3, 4)},
    };
    // In lParam the low word is the repeat count 1, bits 16 and up hold the same value as the key
    // code (0x25 for VK_LEFT, 0x73 for VK_F4), bit 30 marks a repeat, and bit 29 comes with the
    // system-key form. The two mouse calls at (1,2) and (3,4) leave a single WM_MOUSEMOVE at (3,4)
    // carrying MK_LBUTTON.
    for (const Want& want : wants) {
        MSG m;
        ASSERT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE));
        EXPECT_EQ(m.message, want.Message);
        EXPECT_EQ(m.wParam, want.W);
        EXPECT_EQ(m.lParam, want.L);
        // Every input message targets the one shown window.
        EXPECT_EQ(m.hwnd, w);
    }
}

// The frame metrics are constants: a sizing border of 4, a fixed border of 3, a caption of 19 and
// a menu of 19. For WS_OVERLAPPEDWINDOW, top = 0 − 4 − 19 = −23, with a menu −42, and bottom = 496
// + 4 = 500. WS_POPUP adds nothing.
TEST(PlatformWindows, GeometryWithFixedFrameMetrics) {
    Fresh();
    Register();
    struct Row {
        DWORD Style;
        BOOL Menu;
        RECT Grown;
    } rows[] = {
        {WS_OVERLAPPEDWINDOW, FALSE, {-4, -23, 684, 500}},
        {WS_OVERLAPPEDWINDOW, TRUE, {-4, -42, 684, 500}},
        {(DWORD)WS_POPUP, FALSE, {0, 0, 680, 496}},
        {WS_CAPTION, FALSE, {-3, -22, 683, 499}},
    };
    for (const Row& r : rows) {
        RECT rc;
        SetRect(&rc, 0, 0, 680, 496);
        ASSERT_TRUE(AdjustWindowRectEx(&rc, r.Style, r.Menu, 0));
        EXPECT_EQ(rc.left, r.Grown.left);
        EXPECT_EQ(rc.top, r.Grown.top);
        EXPECT_EQ(rc.right, r.Grown.right);
        EXPECT_EQ(rc.bottom, r.Grown.bottom);
    }
    // The outer size 688 by 523 is 8 wider and 27 taller than the client, giving 680 by 496.
    HWND w = Make(WS_OVERLAPPEDWINDOW, 50, 60, 688, 523);
    RECT client;
    GetClientRect(w, &client);
    EXPECT_EQ(client.right, 680);
    EXPECT_EQ(client.bottom, 496);
    POINT p = {0, 0};
    // The client origin sits at the window origin plus the left border and caption, so (50+4,
    // 60+23) = (54, 83).
    ClientToScreen(w, &p);
    EXPECT_EQ(p.x, 54);
    EXPECT_EQ(p.y, 83);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 768);
    EXPECT_EQ((DWORD)GetWindowLongA(w, GWL_STYLE), (DWORD)WS_OVERLAPPEDWINDOW);
    // Minimising empties the client rectangle and sets WS_MINIMIZE in the stored style.
    ShowWindow(w, SW_MINIMIZE);
    GetClientRect(w, &client);
    EXPECT_EQ(client.right, 0);
    EXPECT_NE(GetWindowLongA(w, GWL_STYLE) & WS_MINIMIZE, 0);
}

// A loop that polls with nothing of its own on screen waits for the host's
// next event up to the next 20 ms step of the clock instead of spinning; a
// window that shows something, or a message waiting, never waits.
std::vector<uint32_t> Waits;
// The time FixedClock reports while the spy host is installed, so the computed wait is known in
// advance.
uint32_t WaitClock;
// Records the timeout the poll asked for and returns 1 at once, so the test never really waits.
int RecordWait(uint32_t ms) {
    Waits.push_back(ms);
    return 1;
}
uint32_t FixedClock(void) { return WaitClock; }

// Nothing can be seen: the poll waits for an event, at most until the next
// 100 ms step (at 1013 ms, 87 ms).
TEST(PlatformWindows, PollingWithNothingShownWaitsForTheNextStep) {
    // Each case sets up one visibility state and states whether a single PeekMessageA should call
    // the host's WaitEvent.
    struct Case {
        const char* Name;
        int Show;   // ShowWindow command, 0: never shown
        int Width;  // client area after the show
        int Posted; // a message waits in the queue
        bool Waits;
    } cases[] = {
        {"shown", SW_SHOWNORMAL, 300, 0, false},       {"never shown", 0, 300, 0, true},
        {"minimised", SW_MINIMIZE, 300, 0, true},      {"hidden again", SW_HIDE, 300, 0, true},
        {"no client area", SW_SHOWNORMAL, 0, 0, true}, {"minimised, message waiting", SW_MINIMIZE, 300, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        Fresh();
        Register();
        // WS_POPUP has no frame, so the client area equals the window size; width 0 also gives
        // height 0 and thus no client area.
        HWND w = Make(WS_POPUP, 10, 10, c.Width, c.Width ? 200 : 0);
        ASSERT_NE(w, nullptr);
        if (c.Show) ShowWindow(w, c.Show);
        if (c.Show == SW_HIDE) {
            ShowWindow(w, SW_SHOWNORMAL);
            ShowWindow(w, SW_HIDE);
        }
        Drain();
        if (c.Posted) PostMessageA(w, WM_USER, 0, 0);
        // Copies the current host table and swaps in only the wait and clock hooks. The headless
        // host is reinstalled right after the one peek, so later cases and tests are unaffected.
        Host spy = *PlatformHost();
        spy.WaitEvent = RecordWait;
        spy.Milliseconds = FixedClock;
        PlatformSetHost(&spy);
        Waits.clear();
        // The next 100 ms step after 1013 ms is 1100 ms, so a waiting poll asks for 87 ms.
        WaitClock = 1013;
        MSG m;
        PeekMessageA(&m, nullptr, 0, 0, PM_REMOVE);
        PlatformSetHost(HeadlessHost());
        if (c.Waits) {
            ASSERT_EQ(Waits.size(), 1u);
            EXPECT_EQ(Waits[0], 87u);
        } else {
            EXPECT_TRUE(Waits.empty());
        }
    }
}

TEST(PlatformMisc, WsprintfA) {
    struct Row {
        const char* Format;
        long long Value;
        const char* Expected;
    } rows[] = {
        {"Direct Draw Init Failed (%08lx)\n", (int32_t)0x887601C2, "Direct Draw Init Failed (887601c2)\n"},
        {"%08lx", 0x1C, "0000001c"},
        {"%lX", 0xABC, "ABC"},
        {"%d", -42, "-42"},
        {"%5d|", 42, "   42|"},
        {"%-5d|", 42, "42   |"},
        {"%u", 4000000000LL, "4000000000"},
        {"100%%", 0, "100%"},
        {"%c", 'A', "A"},
    };
    for (const Row& r : rows) {
        char out[64];
        // Every row's value travels as a 32-bit int, so 4000000000 arrives as a negative int that
        // %u still prints from the same bits, and the int32_t row prints as eight hex digits.
        int n = wsprintfA(out, r.Format, (int)r.Value);
        EXPECT_STREQ(out, r.Expected) << r.Format;
        EXPECT_EQ(n, (int)strlen(r.Expected));
    }
    char out[64];
    wsprintfA(out, "[%s|%-4s|%4s]", "ab", "c", "d");
    EXPECT_STREQ(out, "[ab|c   |   d]");
    // Output stops at 1024 bytes, as the original does.
    std::vector<char> big(2000, 0);
    std::string longText(1500, 'x');
    // 1500 characters are cut to 1023, the terminator lands at index 1023, and the return value
    // counts only the characters written.
    EXPECT_EQ(wsprintfA(big.data(), "%s", longText.c_str()), 1023);
    EXPECT_EQ(big[1023], 0);
}

TEST(PlatformMisc, ModulesIconsCursorsAndClock) {
    HeadlessConfig c;
    HeadlessDefaults(&c, 32);
    // 256 ms before the 32-bit millisecond counter wraps, so the advance below crosses zero.
    c.StartMs = 0xFFFFFF00u;
    HeadlessStart(&c);
    // Only ddraw.dll resolves; any other module name gives null.
    HMODULE dd = LoadLibraryA("ddraw.dll");
    ASSERT_NE(dd, nullptr);
    EXPECT_EQ(LoadLibraryA("USER32.DLL"), nullptr);
    // The resolved export is the address of this program's own DirectDrawCreate, while unknown
    // names and a null module give null.
    EXPECT_EQ((void*)GetProcAddress(dd, "DirectDrawCreate"), (void*)&DirectDrawCreate);
    EXPECT_EQ(GetProcAddress(dd, "DirectDrawCreateEx"), nullptr);
    EXPECT_EQ(GetProcAddress(nullptr, "DirectDrawCreate"), nullptr);
    HINSTANCE self = GetModuleHandleA(nullptr);
    // Resource id 101 has an icon and 102 has none.
    EXPECT_NE(LoadIconA(self, MAKEINTRESOURCEA(101)), nullptr);
    EXPECT_EQ(LoadIconA(self, MAKEINTRESOURCEA(102)), nullptr);
    EXPECT_NE(LoadCursorA(nullptr, IDC_ARROW), nullptr);
    EXPECT_EQ(TamrixIconPixels()[0] >> 24, 0xFFu);
    // The clock moves only when told, and wraps at 32 bits.
    EXPECT_EQ(timeGetTime(), 0xFFFFFF00u);
    // 0xFFFFFF00 + 0x180 = 0x1_0000_0080, which wraps to 0x80.
    HeadlessAdvance(0x180);
    EXPECT_EQ(timeGetTime(), 0x80u);
    // Sleep advances the clock by its argument instead of blocking: 0x80 + 20 = 0x94.
    Sleep(20);
    EXPECT_EQ(timeGetTime(), 0x94u);
}

// Each test gets a fresh 32-bit host, a shown window whose client area is 80 by 60 (outer 88 by
// 87), and one DirectDraw object. No cooperative level is set yet.
struct DirectDrawFixture : ::testing::Test {
    HWND Window = nullptr;
    LPDIRECTDRAW DD = nullptr;
    void SetUp() override {
        Fresh(32);
        Register();
        Window = Make(WS_OVERLAPPEDWINDOW, 100, 100, 80 + 8, 60 + 27);
        ShowWindow(Window, SW_SHOW);
        ASSERT_EQ(DirectDrawCreate(nullptr, &DD, nullptr), DD_OK);
    }
    // Width, height and back-buffer count are flagged only when non-zero, so a primary can be
    // described by caps alone. A failed creation is reported by EXPECT_EQ and returns null.
    LPDIRECTDRAWSURFACE Surface(DWORD caps, int w = 0, int h = 0, DWORD backs = 0) {
        DDSURFACEDESC d;
        memset(&d, 0, sizeof d);
        d.dwSize = sizeof d;
        d.dwFlags = DDSD_CAPS | (w ? DDSD_WIDTH | DDSD_HEIGHT : 0) | (backs ? DDSD_BACKBUFFERCOUNT : 0);
        d.ddsCaps.dwCaps = caps;
        d.dwWidth = (DWORD)w;
        d.dwHeight = (DWORD)h;
        d.dwBackBufferCount = backs;
        LPDIRECTDRAWSURFACE s = nullptr;
        EXPECT_EQ(DD->CreateSurface(&d, &s, nullptr), DD_OK);
        return s;
    }
    // Locks the whole surface and writes one 32-bit colour per pixel, stepping rows by lPitch, so
    // it suits only 32-bit surfaces.
    void Fill(LPDIRECTDRAWSURFACE s, uint32_t (*colour)(int x, int y)) {
        DDSURFACEDESC d;
        memset(&d, 0, sizeof d);
        d.dwSize = sizeof d;
        ASSERT_EQ(s->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
        for (DWORD y = 0; y < d.dwHeight; y++)
            for (DWORD x = 0; x < d.dwWidth; x++)
                ((uint32_t*)((uint8_t*)d.lpSurface + y * d.lPitch))[x] = colour((int)x, (int)y);
        s->Unlock(d.lpSurface);
    }
};

TEST_F(DirectDrawFixture, BadCallsAreRefused) {
    DDSURFACEDESC d;
    memset(&d, 0, sizeof d);
    d.dwSize = sizeof d + 8; // a record of another size is not the one this build knows
    d.dwFlags = DDSD_CAPS;
    d.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    LPDIRECTDRAWSURFACE s;
    EXPECT_EQ(DD->CreateSurface(&d, &s, nullptr), DDERR_INVALIDPARAMS);
    d.dwSize = sizeof d;
    // Surface creation needs a cooperative level first, even with a valid record.
    EXPECT_EQ(DD->CreateSurface(&d, &s, nullptr), DDERR_NOCOOPERATIVELEVELSET);
    // Exclusive mode without DDSCL_FULLSCREEN is refused; the flip test asks for both.
    EXPECT_EQ(DD->SetCooperativeLevel(Window, DDSCL_EXCLUSIVE), DDERR_INVALIDPARAMS);
    ASSERT_EQ(DD->SetCooperativeLevel(Window, DDSCL_NORMAL), DD_OK);
    // Changing the display mode needs exclusive mode.
    EXPECT_EQ(DD->SetDisplayMode(640, 480, 16), DDERR_NOEXCLUSIVEMODE);
    LPDIRECTDRAWSURFACE primary = Surface(DDSCAPS_PRIMARYSURFACE);
    // Only one primary surface may exist at a time.
    EXPECT_EQ(DD->CreateSurface(&d, &s, nullptr), DDERR_PRIMARYSURFACEALREADYEXISTS);
    d.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT;
    d.ddsCaps.dwCaps = DDSCAPS_OFFSCREENPLAIN;
    // An offscreen width of 100000 is refused.
    d.dwWidth = 100000;
    d.dwHeight = 10;
    EXPECT_EQ(DD->CreateSurface(&d, &s, nullptr), DDERR_INVALIDPARAMS);

    LPDIRECTDRAWSURFACE back = Surface(DDSCAPS_OFFSCREENPLAIN, 80, 60);
    DDSURFACEDESC lock;
    memset(&lock, 0, sizeof lock);
    lock.dwSize = sizeof lock;
    EXPECT_EQ(back->Unlock(nullptr), DDERR_NOTLOCKED);
    ASSERT_EQ(back->Lock(nullptr, &lock, DDLOCK_WAIT, nullptr), DD_OK);
    // A second lock of a locked surface, or a blit reading from it, returns DDERR_SURFACEBUSY
    // rather than waiting, despite DDLOCK_WAIT and DDBLT_WAIT.
    EXPECT_EQ(back->Lock(nullptr, &lock, DDLOCK_WAIT, nullptr), DDERR_SURFACEBUSY);
    EXPECT_EQ(primary->Blt(nullptr, back, nullptr, DDBLT_WAIT, nullptr), DDERR_SURFACEBUSY);
    EXPECT_EQ(back->Unlock(lock.lpSurface), DD_OK);
    DDPIXELFORMAT pf;
    memset(&pf, 0, sizeof pf);
    // A pixel-format record left all zero is refused.
    EXPECT_EQ(primary->GetPixelFormat(&pf), DDERR_INVALIDPARAMS);
    RECT outside = {70, 50, 90, 70};
    // The rectangle reaches x 90 and y 70 on an 80 by 60 surface.
    EXPECT_EQ(back->Lock(&outside, &lock, DDLOCK_WAIT, nullptr), DDERR_INVALIDPARAMS);
    // This primary was made without DDSCAPS_FLIP, so it has no chain to flip.
    EXPECT_EQ(primary->Flip(nullptr, 0), DDERR_NOTFLIPPABLE);
}

// The blit stretches into the destination and stays inside the clipper's
// window, even where that window hangs off the screen.
TEST_F(DirectDrawFixture, BltStretchesAndClipsToTheClientArea) {
    ASSERT_EQ(DD->SetCooperativeLevel(Window, DDSCL_NORMAL), DD_OK);
    LPDIRECTDRAWSURFACE primary = Surface(DDSCAPS_PRIMARYSURFACE);
    LPDIRECTDRAWSURFACE back = Surface(DDSCAPS_OFFSCREENPLAIN, 80, 60);
    LPDIRECTDRAWCLIPPER clipper;
    ASSERT_EQ(DD->CreateClipper(0, &clipper, nullptr), DD_OK);
    ASSERT_EQ(clipper->SetHWnd(0, Window), DD_OK);
    ASSERT_EQ(primary->SetClipper(clipper), DD_OK);
    // Each source pixel encodes its own x in bits 16–23 and its y in bits 8–15, so every read-back
    // pixel names the source coordinate it came from.
    Fill(back, [](int x, int y) { return (uint32_t)(x << 16 | y << 8 | 0x40); });

    // Client area at (-36, 123): the left 36 columns are off the screen.
    MoveWindow(Window, -40, 100, 88, 87, FALSE);
    // MoveWindow put the window at (−40, 100); adding the 4 and 23 frame offsets gives a client
    // origin of (−36, 123).
    RECT client = {-36, 123, -36 + 80, 123 + 60};
    // The destination asks for twice the size, far beyond the client area.
    RECT dest = {-36, 123, -36 + 160, 123 + 120};
    HeadlessFrame f;
    // Without stretching the frame is shown straight from the source, the
    // part off the screen cut away all the same.
    RECT same = client;
    // The recorded frame covers the 80 by 60 client area. Frame column 0 is screen x −36, so it
    // stays 0, and frame column 36 is screen x 0.
    ASSERT_EQ(primary->Blt(&same, back, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    ASSERT_TRUE(HeadlessGetFrame(HeadlessFrameCount() - 1, &f));
    ASSERT_EQ(f.Width, 80);
    EXPECT_EQ(f.Pixels[0], 0u);
    EXPECT_EQ(f.Pixels[10 * 80 + 36], (uint32_t)(36 << 16 | 10 << 8 | 0x40));
    EXPECT_EQ(f.Pixels[59 * 80 + 79], (uint32_t)(79 << 16 | 59 << 8 | 0x40));
    // Twice the size, so frame pixel (36,10) samples source (36/2, 10/2) = (18,5) and (79,59)
    // samples (39,29). The frame stays 80 by 60, the client size, not the destination size.
    ASSERT_EQ(primary->Blt(&dest, back, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    ASSERT_TRUE(HeadlessGetFrame(HeadlessFrameCount() - 1, &f));
    ASSERT_EQ(f.Width, 80);
    ASSERT_EQ(f.Height, 60);
    EXPECT_EQ(f.Pixels[0], 0u);                                              // off the screen
    EXPECT_EQ(f.Pixels[10 * 80 + 36], (uint32_t)(18 << 16 | 5 << 8 | 0x40)); // (36,10) from (18,5)
    EXPECT_EQ(f.Pixels[59 * 80 + 79], (uint32_t)(39 << 16 | 29 << 8 | 0x40));
    // Nothing outside the client area was written.
    DDSURFACEDESC d;
    memset(&d, 0, sizeof d);
    d.dwSize = sizeof d;
    // Locking the primary exposes the whole 1024 by 768 screen; every pixel outside the client
    // rectangle must still be 0.
    ASSERT_EQ(primary->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
    const uint8_t* screen = (const uint8_t*)d.lpSurface;
    int outside = 0;
    for (int y = 0; y < 768; y++)
        for (int x = 0; x < 1024; x++) {
            bool in = x >= client.left && x < client.right && y >= client.top && y < client.bottom;
            if (!in) outside += ((const uint32_t*)(screen + (size_t)y * d.lPitch))[x] != 0;
        }
    EXPECT_EQ(outside, 0);
    primary->Unlock(d.lpSurface);
    // A minimised window takes nothing.
    int frames = HeadlessFrameCount();
    // Once minimised, the blit still reports DD_OK but no frame is recorded.
    ShowWindow(Window, SW_MINIMIZE);
    EXPECT_EQ(primary->Blt(&dest, back, nullptr, DDBLT_WAIT, nullptr), DD_OK);
    EXPECT_EQ(HeadlessFrameCount(), frames);
}

TEST_F(DirectDrawFixture, FlipChainAndReferenceCounts) {
    // Exclusive fullscreen is what lets SetDisplayMode succeed below.
    ASSERT_EQ(DD->SetCooperativeLevel(Window, DDSCL_EXCLUSIVE | DDSCL_FULLSCREEN), DD_OK);
    // The new mode becomes the screen metrics, and the exclusive window is resized to match.
    ASSERT_EQ(DD->SetDisplayMode(320, 200, 32), DD_OK);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 320);
    RECT frame;
    GetWindowRect(Window, &frame); // the exclusive window follows the mode
    EXPECT_EQ(frame.right - frame.left, 320);
    // A complex flipping primary with one back buffer, which is fetched afterwards by its caps.
    LPDIRECTDRAWSURFACE primary = Surface(DDSCAPS_PRIMARYSURFACE | DDSCAPS_FLIP | DDSCAPS_COMPLEX, 0, 0, 1);
    DDSCAPS caps = {DDSCAPS_BACKBUFFER};
    LPDIRECTDRAWSURFACE back;
    ASSERT_EQ(primary->GetAttachedSurface(&caps, &back), DD_OK);
    Fill(back, [](int, int) { return 0x00123456u; });
    // A flip records a frame with Flip set and the mode's width of 320; index 320 * 100 + 7 is row
    // 100, column 7.
    ASSERT_EQ(primary->Flip(nullptr, 0), DD_OK);
    HeadlessFrame f;
    ASSERT_TRUE(HeadlessGetFrame(HeadlessFrameCount() - 1, &f));
    EXPECT_EQ(f.Flip, 1);
    EXPECT_EQ(f.Width, 320);
    EXPECT_EQ(f.Pixels[320 * 100 + 7], 0x123456u);
    // The same back pointer, written after a flip, feeds the next flip too.
    Fill(back, [](int, int) { return 0x00654321u; });
    ASSERT_EQ(primary->Flip(nullptr, 0), DD_OK);
    ASSERT_TRUE(HeadlessGetFrame(HeadlessFrameCount() - 1, &f));
    EXPECT_EQ(f.Pixels[5], 0x654321u);

    // A clipper lives as long as a surface holds it.
    LPDIRECTDRAWCLIPPER clipper;
    ASSERT_EQ(DD->CreateClipper(0, &clipper, nullptr), DD_OK);
    primary->SetClipper(clipper);
    // SetClipper took its own reference, so releasing the creator's leaves 1.
    EXPECT_EQ(clipper->Release(), 1u);
    // The back buffer goes with its chain, whatever its own count says.
    EXPECT_EQ(primary->Release(), 0u);
    // Releasing the primary to 0 also invalidates the attached back buffer and drops the clipper's
    // last reference, so a later AddRef on the clipper returns 0.
    EXPECT_EQ(back->IsLost(), DDERR_INVALIDOBJECT);
    EXPECT_EQ(clipper->AddRef(), 0u);
    // Releasing DirectDraw restores the display mode.
    EXPECT_EQ(DD->Release(), 0u);
    // After DirectDraw's last release the screen is back at the default 1024 width.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1024);
}

// For each desktop layout, one pixel word written at (0,0) of a back surface must come back from
// the frame as 0x00RRGGBB.
TEST_F(DirectDrawFixture, FramesDecodeAnyMasks) {
    struct Row {
        int Bits;
        uint32_t R, G, B;
        uint32_t Word;
        uint32_t Rgb;
    } rows[] = {
        {16, 0xF800, 0x07E0, 0x001F, 0xFFFF, 0xFFFFFF},   {16, 0xF800, 0x07E0, 0x001F, 0x07E0, 0x00FF00},
        {16, 0x001F, 0x07E0, 0xF800, 0x001F, 0xFF0000},   {16, 0x7C00, 0x03E0, 0x001F, 0x4210, 0x848484},
        {24, 0xFF0000, 0xFF00, 0xFF, 0x123456, 0x123456}, {32, 0xFF, 0xFF00, 0xFF0000, 0x123456, 0x563412},
    };
    for (const Row& r : rows) {
        // Calls SetUp again so each row starts on a fresh host, window and DirectDraw object.
        SetUp();
        // The back surface takes the desktop's bit count and masks, as the check of dwRGBBitCount
        // below shows.
        HeadlessSetDesktop(1024, 768, r.Bits, r.R, r.G, r.B);
        ASSERT_EQ(DD->SetCooperativeLevel(Window, DDSCL_NORMAL), DD_OK);
        LPDIRECTDRAWSURFACE primary = Surface(DDSCAPS_PRIMARYSURFACE);
        LPDIRECTDRAWSURFACE back = Surface(DDSCAPS_OFFSCREENPLAIN, 80, 60);
        DDSURFACEDESC d;
        memset(&d, 0, sizeof d);
        d.dwSize = sizeof d;
        ASSERT_EQ(back->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
        EXPECT_EQ(d.ddpfPixelFormat.dwRGBBitCount, (DWORD)r.Bits);
        // Writes only the first pixel's bytes, Bits / 8 of them, taken from r.Word.
        memcpy(d.lpSurface, &r.Word, (size_t)(r.Bits / 8));
        back->Unlock(d.lpSurface);
        // The window's client area on screen: (100+4, 100+23), 80 by 60.
        RECT client = {104, 123, 184, 183};
        ASSERT_EQ(primary->Blt(&client, back, nullptr, DDBLT_WAIT, nullptr), DD_OK);
        HeadlessFrame f;
        ASSERT_TRUE(HeadlessGetFrame(HeadlessFrameCount() - 1, &f));
        // Example: 555 word 0x4210 has 16 of 31 in each channel, which scales to 0x84, giving
        // 0x848484. With red at mask 0xFF, 0x123456 gives R 0x56, G 0x34, B 0x12.
        EXPECT_EQ(f.Pixels[0], r.Rgb) << r.Bits << std::hex << " " << r.Word;
    }
}

// Running count of audio frames handed out by Pull; tests reset it before opening.
uint64_t Pulled = 0;
// Writes the frame's running number, masked to 15 bits, into both channels, so stereo frame n
// holds n while n < 32768.
void Pull(void*, int16_t* samples, int frames) {
    for (int i = 0; i < frames; i++, Pulled++) samples[2 * i] = samples[2 * i + 1] = (int16_t)(Pulled & 0x7FFF);
}

// The one decoder of presented rows: layout and bytes -> colour, in both word
// orders, each row's pixels past the eighth taking the wide paths too.
TEST(PlatformDecode, LayoutAndBytesGiveTheColour) {
    struct Row {
        const char* What;
        int Bits;
        uint32_t R, G, B;
        std::vector<uint8_t> Pixel; // one pixel's bytes, in memory order
        uint32_t Colour;            // 0x00RRGGBB
    } rows[] = {
        {"565 magenta", 16, 0xF800, 0x07E0, 0x001F, {0x1F, 0xF8}, 0xFF00FF},
        {"565 lowest green", 16, 0xF800, 0x07E0, 0x001F, {0x20, 0x00}, 0x000400},
        {"555 white", 16, 0x7C00, 0x03E0, 0x001F, {0xFF, 0x7F}, 0xFFFFFF},
        {"555 lowest of each", 16, 0x7C00, 0x03E0, 0x001F, {0x21, 0x04}, 0x080808},
        {"555 blue first in the word", 16, 0x001F, 0x03E0, 0x7C00, {0x1F, 0x00}, 0xFF0000},
        {"24 bits: blue, green, red", 24, 0xFF0000, 0x00FF00, 0x0000FF, {0x11, 0x22, 0x33}, 0x332211},
        {"32 bits: the top byte is no colour", 32, 0xFF0000, 0x00FF00, 0x0000FF, {0x11, 0x22, 0x33, 0x44}, 0x332211},
        {"32 bits, red lowest", 32, 0x0000FF, 0x00FF00, 0xFF0000, {0x11, 0x22, 0x33, 0x00}, 0x112233},
        {"palettised: the index as grey", 8, 0, 0, 0, {0x80}, 0x808080},
    };
    for (const Row& r : rows) {
        // The first byte listed is the low byte of the word: {0x1F, 0xF8} is 565 word 0xF81F, full
        // red and blue. {0x20, 0x00} is green 1 of 63, which becomes 0x04.
        HostPixelFormat f = {r.Bits, r.R, r.G, r.B};
        const int width = 11;
        std::vector<uint8_t> raw;
        // Eleven copies of the same pixel.
        for (int i = 0; i < width; i++) raw.insert(raw.end(), r.Pixel.begin(), r.Pixel.end());
        std::vector<uint32_t> xrgb(width), rgba(width);
        DecodeRow(raw.data(), xrgb.data(), width, &f, DECODE_XRGB);
        DecodeRow(raw.data(), rgba.data(), width, &f, DECODE_RGBA);
        uint32_t c = r.Colour;
        // The RGBA form as a word has 0xFF at the top and red in the low byte, so 0x332211 becomes
        // 0xFF112233.
        uint32_t canvas = 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | c >> 16;
        for (int i = 0; i < width; i++) {
            EXPECT_EQ(xrgb[i], c) << r.What << " pixel " << i;
            EXPECT_EQ(rgba[i], canvas) << r.What << " pixel " << i;
        }
    }
}

TEST(PlatformAudio, PulledAsTheClockMoves) {
    TestFolder folder;
    folder.Enter("platform_test");
    const std::string path = (folder.dir / "audio.wav").string();
    HeadlessConfig c;
    HeadlessDefaults(&c, 32);
    c.WavPath = path.c_str();
    HeadlessStart(&c);
    Pulled = 0;
    const Host* host = PlatformHost();
    // Opening succeeds for 44.1 kHz stereo with Pull as the source.
    ASSERT_EQ(host->AudioOpen(44100, 2, Pull, nullptr), 1);
    EXPECT_EQ(host->AudioOpen(44100, 2, Pull, nullptr), 0); // one output at a time
    // 3 × 333 ms = 999 ms; 999 × 44100 / 1000 = 44055.9, rounded down to 44055.
    for (int i = 0; i < 3; i++) HeadlessAdvance(333);
    EXPECT_EQ(HeadlessAudioFrames(), 44055); // 999 ms at 44.1 kHz, never ahead of the clock
    // At exactly 1000 ms the count catches up to 44100.
    HeadlessAdvance(1);
    EXPECT_EQ(HeadlessAudioFrames(), 44100);
    // Index 2 * 1000 + 1 is frame 1000's right channel, which Pull set to 1000.
    EXPECT_EQ(HeadlessAudioSamples()[2 * 1000 + 1], 1000);
    // After closing, advancing the clock produces no more frames.
    host->AudioClose();
    HeadlessAdvance(1000);
    EXPECT_EQ(HeadlessAudioFrames(), 44100);

    FILE* f = fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    uint8_t header[44];
    // A 44-byte header; bytes 40–43 hold the data size, little-endian.
    ASSERT_EQ(fread(header, 1, 44, f), 44u);
    fseek(f, 0, SEEK_END);
    long size = ftell(f);
    fclose(f);
    EXPECT_EQ(memcmp(header, "RIFF", 4), 0);
    EXPECT_EQ(memcmp(header + 8, "WAVEfmt ", 8), 0);
    uint32_t data = header[40] | header[41] << 8 | header[42] << 16 | (uint32_t)header[43] << 24;
    // 44100 frames × 2 channels × 2 bytes = 176400.
    EXPECT_EQ(data, 44100u * 4);
    EXPECT_EQ(size, 44 + 44100L * 4);

    // No audio device: opening fails.
    HeadlessDefaults(&c, 32);
    // AudioDevice 0 makes AudioOpen fail, returning 0.
    c.AudioDevice = 0;
    HeadlessStart(&c);
    EXPECT_EQ(PlatformHost()->AudioOpen(44100, 2, Pull, nullptr), 0);
}

} // namespace
