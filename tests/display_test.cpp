// The display engine driven through the headless host: start-up sequences and
// their failure boxes, the pixel-format rule, conversion, presentation, the
// window procedure, the pump and the release.
#include <gtest/gtest.h>
#include <stdio.h>
#include <string.h>

#include <string>
#include <vector>

#include "app/party.h"
#include "app/show.h"
#include "display/display.h"
#include "platform/headless.h"

namespace {

// Every start asks for a client area of W by H, and every frame and pixel comparison below assumes
// this size, row by row.
const int W = 680, H = 496;

// The engine under test, and a show that takes the keys the pump hands on.
DisplayEngine DisplayState;
// Fresh rebuilds this show with ShowAtStart, and PumpKey hands it each pump result so the tests
// can read its turn and quit requests.
Show Keys;

// Resets the headless host for the given desktop depth, extra bytes per surface row and desktop
// size, then clears the engine state and the show. Tests call it before each Start because they
// count calls, message boxes and frames from this point.
void Fresh(int bits, int pitchExtra = 0, int desktopWidth = 1024, int desktopHeight = 768) {
    HeadlessConfig c;
    HeadlessDefaults(&c, bits);
    c.PitchExtra = pitchExtra;
    c.DesktopWidth = desktopWidth;
    c.DesktopHeight = desktopHeight;
    HeadlessStart(&c);
    DisplayResetState(&DisplayState);
    Keys = ShowAtStart();
}

// windowed is 1 for a window and 0 for full screen; fullBits is the depth full screen asks for.
// Tests read the result as 1 for a finished start and 0 for any failure.
int Start(int windowed, int showCommand = SW_SHOWNORMAL, int fullBits = 16) {
    HINSTANCE inst = GetModuleHandleA(nullptr);
    return DisplayStart(&DisplayState, inst, LoadIconA(inst, MAKEINTRESOURCEA(101)), showCommand, W, H, fullBits,
                        windowed, "Tamrix Party 2001");
}

// The texts of every message box the host has recorded, in the order they were shown, so a failing
// start can be compared against a whole expected sequence.
std::vector<std::string> BoxTexts() {
    std::vector<std::string> out;
    for (int i = 0; i < HeadlessMessageBoxCount(); i++) {
        HeadlessMessageBox b;
        HeadlessGetMessageBox(i, &b);
        out.push_back(b.Text);
    }
    return out;
}

// The calls of the log whose names start with one of `names`.
std::vector<std::string> CallsNamed(std::initializer_list<const char*> names) {
    // A name only matches when "(" follows it directly, so "SetCursor" does not pick up a longer
    // call name that begins with it. The log order is kept, which lets a test check the order of
    // the steps.
    std::vector<std::string> out;
    for (int i = 0; i < HeadlessCallCount(); i++) {
        std::string c = HeadlessGetCall(i);
        for (const char* n : names)
            if (c.rfind(std::string(n) + "(", 0) == 0) out.push_back(c);
    }
    return out;
}

// A frame with distinct values in every channel and odd patterns.
std::vector<uint32_t> TestFrame(uint32_t seed = 1) {
    // Row-major, index y * W + x, the same layout that DisplayPresent is given.
    std::vector<uint32_t> f((size_t)W * H);
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) {
            // Different coefficients for x and y give each channel its own pattern. The & 0xFF
            // keeps every channel inside one byte.
            uint32_t r = (uint32_t)(x * 7 + y * 3 + seed) & 0xFF, g = (uint32_t)(x * 13 + y * 5 + seed * 3) & 0xFF;
            uint32_t b = (uint32_t)(x ^ (y * 11) ^ seed) & 0xFF;
            // The top byte is set on pixels where x + y is odd, such as (1, 0). Any conversion
            // that lets the top byte leak then shows it on half of the pixels.
            f[(size_t)y * W + x] = (((x + y) & 1) ? 0xFF000000u : 0) | r << 16 | g << 8 | b;
        }
    return f;
}

// Widens a five-bit channel to eight bits by repeating its top bits in the low three. For example,
// 31 becomes 248 | 7 = 255 and 1 becomes 8.
uint32_t Widen5(uint32_t c) { return (c << 3) | (c >> 2); }

// What the screen must show for pixel p once converted to `bits`.
uint32_t Shown(uint32_t p, int bits) {
    // The value read back from the screen for source pixel p after conversion to `bits` and
    // widening back to 8-8-8. This is what the presentation tests compare against.
    uint32_t r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    // Each channel loses its low three bits and is then widened again, so a red of 0x0F becomes 1
    // and then 8.
    if (bits == 15) return Widen5(r >> 3) << 16 | Widen5(g >> 3) << 8 | Widen5(b >> 3);
    if (bits == 16) {
        uint32_t g6 = (g >> 3) << 1; // five bits of green, the sixth always 0
        // The six-bit green is widened by repeating its top two bits. For g = 0xFF, g6 = 62 and
        // (62 << 2) | (62 >> 4) = 251, never 255.
        return Widen5(r >> 3) << 16 | ((g6 << 2) | (g6 >> 4)) << 8 | Widen5(b >> 3);
    }
    // At 24 and 32 bits the colour passes through unchanged, but the top byte is not part of what
    // the screen shows.
    return p & 0x00FFFFFF;
}

// One call of the pump, whose key (or quit) the show then acts on; the key,
// or 0.
int PumpKey() {
    // Each call returns at most one key, PumpQuit, or 0.
    int key = PumpMessages(&DisplayState);
    // The show gets the raw result, including PumpQuit, so a quit sets its QuitRequested.
    ShowKey(&Keys, key);
    // Callers only see real keys; a quit comes back as 0 just like an empty queue.
    return key == PumpQuit ? 0 : key;
}

// Because the pump hands back at most one key per call, several calls are used to work through
// what is queued. The default of four is what the tests use to let a start or a host event settle.
void Pump(int times = 4) {
    for (int i = 0; i < times; i++) PumpKey();
}

struct DisplayEngineTest : ::testing::Test {
    // Every fixture test starts with a clean host showing a 32-bit desktop, with no extra row
    // bytes and a 1024 by 768 desktop.
    void SetUp() override { Fresh(32); }
};

TEST_F(DisplayEngineTest, StateBeforeStartAndReleaseTwice) {
    EXPECT_EQ(DisplayState.Window, nullptr);
    EXPECT_EQ(DisplayState.DirectDraw, nullptr);
    EXPECT_EQ(DisplayState.ClickX, -1);
    EXPECT_EQ(DisplayState.ClickY, -1);
    EXPECT_EQ(DisplayState.Active, 0);
    // With nothing created yet, releasing must leave every field as it was.
    DisplayRelease(&DisplayState); // before any start: nothing
    EXPECT_EQ(DisplayState.DirectDraw, nullptr);

    ASSERT_EQ(Start(1), 1);
    LPDIRECTDRAWSURFACE back = DisplayState.BackSurface;
    LPDIRECTDRAWCLIPPER clipper = DisplayState.Clipper;
    // The clipper lives on through the primary surface's reference alone.
    EXPECT_EQ(clipper->AddRef(), 2u);
    EXPECT_EQ(clipper->Release(), 1u);
    DisplayRelease(&DisplayState);
    EXPECT_EQ(DisplayState.DirectDraw, nullptr);
    EXPECT_EQ(DisplayState.PrimarySurface, nullptr);
    EXPECT_EQ(DisplayState.BackSurface, back); // kept, though gone with DirectDraw
    // The stale back-surface pointer is only used to ask whether it still works, and the host
    // answers that the object is gone.
    EXPECT_EQ(back->IsLost(), DDERR_INVALIDOBJECT);
    // A count of 0 means the clipper was freed together with the primary surface that held it.
    EXPECT_EQ(clipper->AddRef(), 0u);
    DisplayRelease(&DisplayState); // second time: nothing
    EXPECT_EQ(DisplayState.DirectDraw, nullptr);
}

// The start has to make the window before DirectDraw, attach the clipper to the window before the
// primary surface, read the pixel format before making the off-screen surface, and show the window
// last.
TEST_F(DisplayEngineTest, WindowedStartStepsInOrder) {
    ASSERT_EQ(Start(1), 1);
    EXPECT_EQ(DisplayState.BitsPerPixel, 32);
    EXPECT_EQ(DisplayState.Windowed, 1);
    EXPECT_TRUE(IsWindowVisible(DisplayState.Window));
    EXPECT_EQ(DisplayState.Active, 1);
    EXPECT_EQ(HeadlessMessageBoxCount(), 0);
    EXPECT_EQ(HeadlessFrameCount(), 0); // nothing to show yet: LastFrame is null
    // Surface records state their size as sizeof gives it in this build.
    const std::string size = "size=" + std::to_string(sizeof(DDSURFACEDESC));
    // The window is created at the default position with zero size and then moved. 688 by 523 is
    // the frame around the 680 by 496 client area, and (1024 - 680) / 2 = 172, (768 - 496) / 2 =
    // 136 centre it. The primary surface has no size, while the back surface is W by H.
    std::vector<std::string> expected = {
        "RegisterClassA(style=0x3 class=DDExEngine menu=DDExEngine icon=yes cursor=yes)",
        "CreateWindowExA(ex=0x0 class=DDExEngine title=Tamrix Party 2001 style=0xcf0000 x=-2147483648 y=5 w=0 h=0)",
        "MoveWindow(x=172 y=136 w=688 h=523 repaint=0)",
        "DirectDrawCreate(default)",
        "SetCooperativeLevel(0x8 window)",
        "CreateSurface(" + size + " flags=0x1 caps=0x200 0x0 back=0)",
        "CreateClipper(flags=0x0)",
        "SetHWnd(flags=0x0 window)",
        "SetClipper(clipper)",
        "GetPixelFormat(size=32)",
        "CreateSurface(" + size + " flags=0x7 caps=0x40 680x496 back=0)",
        "ShowWindow(1)",
    };
    // Filtering to these names leaves out every other logged call, so only the order of these
    // steps is compared.
    EXPECT_EQ(CallsNamed({"RegisterClassA", "CreateWindowExA", "MoveWindow", "DirectDrawCreate", "SetCooperativeLevel",
                          "CreateSurface", "CreateClipper", "SetHWnd", "SetClipper", "GetPixelFormat", "ShowWindow"}),
              expected);
    // ClientRect holds the client area in screen coordinates. 172 + 4 and 136 + 23 are the frame's
    // position plus its left and top borders.
    RECT client = DisplayState.ClientRect;
    EXPECT_EQ(client.left, 176);
    EXPECT_EQ(client.top, 159);
    EXPECT_EQ(client.right - client.left, W);
    EXPECT_EQ(client.bottom - client.top, H);
}

// The frame's corner is half the desktop minus half the client, with both halves truncated. For
// 1921 by 1081 that is 960 - 340 = 620 and 540 - 248 = 292, and 800 by 600 gives 400 - 340 = 60
// and 300 - 248 = 52.
TEST_F(DisplayEngineTest, WindowIsCentredByHalfTheClientSize) {
    struct Case {
        int DesktopWidth, DesktopHeight, X, Y;
    } cases[] = {{1024, 768, 172, 136}, {800, 600, 60, 52}, {1921, 1081, 620, 292}};
    for (const Case& c : cases) {
        Fresh(32, 0, c.DesktopWidth, c.DesktopHeight);
        ASSERT_EQ(Start(1), 1);
        RECT frame;
        ASSERT_TRUE(GetWindowRect(DisplayState.Window, &frame));
        EXPECT_EQ(frame.left, c.X) << c.DesktopWidth;
        EXPECT_EQ(frame.top, c.Y) << c.DesktopWidth;
        RECT inner;
        GetClientRect(DisplayState.Window, &inner);
        EXPECT_EQ(inner.right, W);
        EXPECT_EQ(inner.bottom, H);
    }
}

TEST_F(DisplayEngineTest, WindowedFailureBoxesBackToTheFirstStep) {
    // Skip is the number of matching calls that succeed before the failure, so CreateSurface with
    // Skip 1 fails the second CreateSurface, which makes the back surface.
    struct Row {
        const char* Call;
        int Skip;
        int Steps; // boxes before the summary, from the failing step back
    } rows[] = {
        {"DirectDrawCreate", 0, 1}, {"SetCooperativeLevel", 0, 2}, {"CreateSurface", 0, 3}, {"CreateClipper", 0, 4},
        {"SetHWnd", 0, 5},          {"SetClipper", 0, 6},          {"CreateSurface", 1, 7},
    };
    // These are the per-step box texts in start order, spelled as the engine shows them, including
    // "SetHwnd".
    const char* steps[] = {
        "-> DirectDrawCreate", "-> SetCooperativeLevel", "-> CreateSurface",        "-> CreateClipper",
        "-> SetHwnd",          "-> SetClipper",          "-> Generating BackBuffer"};
    // The code goes up by one per row, so each row's summary is different and a box left over from
    // another row would not match.
    HRESULT code = (HRESULT)0x88760101;
    for (const Row& row : rows) {
        Fresh(32);
        HeadlessFail(row.Call, code, row.Skip, 1);
        EXPECT_EQ(Start(1), 0) << row.Call;
        std::vector<std::string> expected;
        // The boxes come from the failing step back to the first one, so a failure at SetHWnd
        // shows five step boxes starting with "-> SetHwnd".
        for (int i = row.Steps - 1; i >= 0; i--) expected.push_back(steps[i]);
        char summary[64];
        // The summary prints the code as eight lowercase hex digits followed by a newline.
        snprintf(summary, sizeof summary, "Direct Draw Init Failed (%08x)\n", (unsigned)code);
        expected.push_back(summary);
        EXPECT_EQ(BoxTexts(), expected) << row.Call;
        for (int i = 0; i < HeadlessMessageBoxCount(); i++) {
            HeadlessMessageBox b;
            HeadlessGetMessageBox(i, &b);
            EXPECT_EQ(b.Owner, DisplayState.Window);
            EXPECT_STREQ(b.Caption, "ERROR");
            EXPECT_EQ(b.Type, (UINT)MB_OK);
        }
        EXPECT_EQ(DisplayState.DirectDraw, nullptr);
        EXPECT_EQ(DisplayState.PrimarySurface, nullptr);
        // A failed windowed start releases DirectDraw and destroys the window as well.
        EXPECT_FALSE(IsWindow(DisplayState.Window)) << row.Call;
        // WM_DESTROY posted the quit message.
        MSG m;
        // PM_NOREMOVE leaves the quit in the queue for the program's own pump to find.
        EXPECT_TRUE(PeekMessageA(&m, nullptr, 0, 0, PM_NOREMOVE));
        EXPECT_EQ(m.message, (UINT)WM_QUIT);
        code++;
    }
}

// Unlike the windowed start, a failing full-screen step shows no box of its own, only the summary
// with the code.
TEST_F(DisplayEngineTest, FullScreenFailureShowsOnlyTheSummary) {
    const char* calls[] = {"DirectDrawCreate", "SetCooperativeLevel", "SetDisplayMode", "CreateSurface",
                           "GetAttachedSurface"};
    for (const char* call : calls) {
        Fresh(32);
        HeadlessFail(call, (HRESULT)0x8876000A, 0, 1);
        EXPECT_EQ(Start(0), 0) << call;
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{"Direct Draw Init Failed (8876000a)\n"}) << call;
        EXPECT_EQ(DisplayState.DirectDraw, nullptr);
        EXPECT_FALSE(IsWindow(DisplayState.Window)) << call;
    }
}

// Any depth that is not 15, 16, 24 or 32 stops the start with this one box and nothing else.
TEST_F(DisplayEngineTest, UnsupportedDepthShowsOnlyTheVideomodeBox) {
    const char* text = "Videomode not supported!\nPlease switch to a 15, 16, 24 or 32 BPP mode.";
    for (int bits : {8, 4, 12, 30, 0}) {
        Fresh(32);
        // The zero masks here do not matter, because the depth alone decides.
        HeadlessSetDesktop(1024, 768, bits, 0, 0, 0);
        EXPECT_EQ(Start(1), 0) << bits;
        EXPECT_EQ(BoxTexts(), std::vector<std::string>{text}) << bits;
        // Nothing released or destroyed; the window was never shown.
        EXPECT_NE(DisplayState.DirectDraw, nullptr);
        EXPECT_TRUE(IsWindow(DisplayState.Window));
        EXPECT_FALSE(IsWindowVisible(DisplayState.Window));
    }
    // Full screen asks for an 8-bit mode itself.
    Fresh(32);
    // The depth check also covers the mode that full screen asks for, not only the desktop's
    // depth.
    EXPECT_EQ(Start(0, SW_SHOWNORMAL, 8), 0);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{text});
    // A format that cannot be read counts as unsupported.
    Fresh(32);
    HeadlessFail("GetPixelFormat", DDERR_GENERIC, 0, 1);
    EXPECT_EQ(Start(1), 0);
    EXPECT_EQ(BoxTexts(), std::vector<std::string>{text});
}

// 15 is only chosen when all three masks are exactly 5-5-5. The reported bit count does not
// decide: 15 bits with 5-6-5 masks gives 16, and a single missing blue bit or swapped red and blue
// masks also give 16. At 24 and 32 bits the masks are not looked at.
TEST_F(DisplayEngineTest, FifteenBitsOnlyForExactMasks) {
    struct Row {
        int Bits;
        uint32_t R, G, B;
        int Expected;
    } rows[] = {
        {16, 0x7C00, 0x03E0, 0x001F, 15},
        {16, 0xF800, 0x07E0, 0x001F, 16},
        {15, 0x7C00, 0x03E0, 0x001F, 15},
        {15, 0xF800, 0x07E0, 0x001F, 16},
        {16, 0x7C00, 0x03E0, 0x001E, 16},
        {16, 0x001F, 0x03E0, 0x7C00, 16},
        {24, 0, 0, 0, 24},
        {32, 0x0000FF, 0x00FF00, 0xFF0000, 32},
    };
    for (const Row& r : rows) {
        DisplayResetState(&DisplayState);
        DDPIXELFORMAT f;
        memset(&f, 0, sizeof f);
        f.dwSize = sizeof f;
        f.dwRGBBitCount = (DWORD)r.Bits;
        f.dwRBitMask = r.R;
        f.dwGBitMask = r.G;
        f.dwBBitMask = r.B;
        // Each of these formats is accepted, and none of them shows a box.
        EXPECT_EQ(CheckPixelFormat(&DisplayState, f), 1);
        EXPECT_EQ(DisplayState.BitsPerPixel, r.Expected) << r.Bits << " " << std::hex << r.R;
    }
    EXPECT_EQ(HeadlessMessageBoxCount(), 0);
}

TEST_F(DisplayEngineTest, NoDirectDrawOrNoWindow) {
    // No module, no entry point: the start says so and ends.
    for (const char* call : {"LoadLibraryA", "GetProcAddress"}) {
        Fresh(32);
        HeadlessFail(call, 0, 0, 1);
        EXPECT_EQ(Start(1), 0) << call;
        EXPECT_EQ(DisplayState.DirectDrawCreateEntry, nullptr);
        EXPECT_EQ(HeadlessMessageBoxCount(), 1);
        EXPECT_EQ(DisplayState.Window, nullptr);
    }
    // Window creation failing: no message, nothing else created.
    for (int windowed : {1, 0}) {
        Fresh(32);
        HeadlessFail("CreateWindowExA", 0, 0, 1);
        EXPECT_EQ(Start(windowed), 0);
        EXPECT_EQ(HeadlessMessageBoxCount(), 0);
        EXPECT_EQ(DisplayState.DirectDraw, nullptr);
        EXPECT_TRUE(CallsNamed({"DirectDrawCreate"}).empty());
    }
}

TEST(DisplayConvert, KnownVectors) {
    struct Row {
        uint32_t P;
        uint16_t To15, To16;
    } rows[] = {
        {0x00FFFFFF, 0x7FFF, 0xFFDF}, {0x0000FF00, 0x03E0, 0x07C0}, {0x00FF0000, 0x7C00, 0xF800},
        {0x000000FF, 0x001F, 0x001F}, {0xFF000000, 0x0000, 0x0000}, {0x00070707, 0x0000, 0x0000},
        {0x00080808, 0x0421, 0x0841},
    };
    // A 15-bit value is RRRRRGGGGGBBBBB. Dropping three bits per channel turns 0x070707 into 0,
    // while 0x080808 becomes 1 in each field: 0x0421 at 15 bits, and 0x0841 at 16 bits, where
    // green moves up one bit into its six-bit field.
    for (const Row& r : rows) {
        // The 0xAA patterns are sentinels that a missing write would leave in place.
        uint16_t a = 0xAAAA, b = 0xAAAA;
        uint32_t c = 0xAAAAAAAA;
        ConvertTo15(&a, &r.P, 1);
        ConvertTo16(&b, &r.P, 1);
        ConvertPixels((uint8_t*)&c, &r.P, 1, 32);
        EXPECT_EQ(a, r.To15) << std::hex << r.P;
        EXPECT_EQ(b, r.To16) << std::hex << r.P;
        // At 32 bits the pixel is copied whole, top byte included; only the screen readback drops
        // that byte.
        EXPECT_EQ(c, r.P) << std::hex << r.P;
    }
    // Blue, green, red bytes; the top byte never reaches the output.
    const uint32_t four[4] = {0x00112233, 0xFF445566, 0x00778899, 0x80AABBCC};
    uint8_t out[16];
    memset(out, 0xEE, sizeof out);
    // Four pixels pack into 12 bytes, and the last four sentinel bytes must stay at 0xEE.
    ConvertPixels(out, four, 4, 24);
    const uint8_t expected[16] = {0x33, 0x22, 0x11, 0x66, 0x55, 0x44, 0x99, 0x88,
                                  0x77, 0xCC, 0xBB, 0xAA, 0xEE, 0xEE, 0xEE, 0xEE};
    EXPECT_EQ(memcmp(out, expected, sizeof out), 0);
    const uint32_t white[4] = {0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF, 0x00FFFFFF};
    // ConvertTo24 takes its destination as 32-bit words even though it writes packed three-byte
    // pixels.
    ConvertTo24((uint32_t*)out, white, 4);
    for (int i = 0; i < 12; i++) EXPECT_EQ(out[i], 0xFF);
}

TEST(DisplayConvert, ShortRunsWriteNothingOutside) {
    uint32_t src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    for (int bits : {15, 16, 24, 32}) {
        uint8_t out[64];
        memset(out, 0x5A, sizeof out);
        // A count of zero must not touch the output at any depth.
        ConvertPixels(out, src, 0, bits);
        for (uint8_t v : out) EXPECT_EQ(v, 0x5A) << bits;
    }
    // 24 bits: fewer than four pixels write nothing; five write one group.
    for (int count : {1, 2, 3, 5, 7}) {
        uint8_t out[64];
        memset(out, 0x5A, sizeof out);
        ConvertPixels(out, src, count, 24);
        // The 24-bit path only writes complete groups of four pixels. For example, 5 or 7 pixels
        // write 12 bytes and 3 pixels write none.
        int written = count / 4 * 12;
        for (int i = written; i < 64; i++) EXPECT_EQ(out[i], 0x5A) << count;
    }
}

// Long runs take the wide paths; every length must still match the formulas
// pixel for pixel and stop at its end.
TEST(DisplayConvert, RunsMatchTheFormulasAtAnyLength) {
    std::vector<uint32_t> src(700);
    uint32_t x = 0x9E3779B9;
    // An xorshift sequence gives every channel and the top byte values that do not repeat in a
    // pattern.
    for (uint32_t& p : src) x ^= x << 13, x ^= x >> 17, x ^= x << 5, p = x;
    // The lengths fall on both sides of 8 and 16 so that each hand-over from the wide loops to the
    // per-pixel loop is exercised.
    for (int n : {1, 7, 8, 9, 15, 16, 17, 31, 37, 680}) {
        // Eight entries past n and 16 extra bytes show any write beyond the run.
        std::vector<uint16_t> a(n + 8, 0x5A5A), b(n + 8, 0x5A5A);
        std::vector<uint8_t> c(3 * n + 16, 0x5A);
        ConvertTo15(a.data(), src.data(), n);
        ConvertTo16(b.data(), src.data(), n);
        ConvertTo24((uint32_t*)c.data(), src.data(), n);
        for (int i = 0; i < n; i++) {
            uint32_t p = src[i];
            // Blue comes from bits 3..7, green from bits 11..15 moved to 5..9, and red from bits
            // 19..23 moved to 10..14. For example, 0x00FF0000 >> 9 = 0x7F80, and masking with
            // 0x7C00 gives 0x7C00.
            ASSERT_EQ(a[i], (uint16_t)(((p >> 3) & 0x1F) + ((p >> 6) & 0x3E0) + ((p >> 9) & 0x7C00))) << n << " " << i;
            ASSERT_EQ(b[i], (uint16_t)(((p >> 3) & 0x1F) + ((p >> 5) & 0x7C0) + ((p >> 8) & 0xF800))) << n << " " << i;
        }
        // Only complete groups of four are compared, matching the 24-bit rule above.
        for (int i = 0; i < n / 4 * 4; i++)
            for (int k = 0; k < 3; k++) ASSERT_EQ(c[3 * i + k], (src[i] >> (8 * k)) & 0xFF) << n << " " << i;
        for (int i = n; i < n + 8; i++) EXPECT_EQ(a[i], 0x5A5A);
        for (int i = n; i < n + 8; i++) EXPECT_EQ(b[i], 0x5A5A);
        for (size_t i = (size_t)(n / 4 * 12); i < c.size(); i++) EXPECT_EQ(c[i], 0x5A) << n;
    }
}

// Every colour value through every path the processor has, against the
// formulas: the top byte is varied too and must never show, and the runs
// start at odd places and have odd lengths so the wide loops hand over to the
// narrow ones at every offset.
TEST(DisplayConvert, EveryPathGivesTheFormulasForEveryColour) {
    // An odd run length means the wide loops never finish evenly. src has three entries of slack,
    // enough for a skew of up to 2.
    const int run = 4099;
    std::vector<uint32_t> src(run + 3);
    std::vector<uint16_t> a(run + 3), b(run + 3);
    std::vector<uint32_t> c(run);
    int paths = 0;
    // ConvertVariantAt returns null after the last variant, which ends the loop.
    for (int v = 0; const ConvertVariant* variant = ConvertVariantAt(v); v++) {
        SCOPED_TRACE(variant->Name);
        // Variants that this processor cannot run are skipped rather than counted.
        if (!variant->Runs()) continue;
        paths++;
        uint32_t colour = 0;
        // Each chunk converts the next n consecutive colours, and chunks go on until all 2^24
        // colours have been through this variant.
        for (int chunk = 0; colour < 0x1000000u; chunk++) {
            const int skew = chunk % 3; // the run starts this many pixels in
            const int n = run - skew;
            // The low 24 bits are the colour itself. The top byte comes from scrambling the
            // colour, so it changes from pixel to pixel and must never reach the output.
            for (int i = 0; i < n; i++, colour++) src[skew + i] = (colour & 0xFFFFFF) | (colour * 0x9E3779B1u) << 24;
            variant->To15(a.data() + skew, src.data() + skew, n);
            variant->To16(b.data() + skew, src.data() + skew, n);
            // The 24-bit output always starts at the front of c; only the source is skewed.
            variant->To24(c.data(), src.data() + skew, n);
            const uint8_t* bytes = (const uint8_t*)c.data();
            for (int i = 0; i < n; i++) {
                const uint32_t p = src[skew + i];
                const uint16_t to15 = (uint16_t)(((p >> 3) & 0x1F) + ((p >> 6) & 0x3E0) + ((p >> 9) & 0x7C00));
                const uint16_t to16 = (uint16_t)(((p >> 3) & 0x1F) + ((p >> 5) & 0x7C0) + ((p >> 8) & 0xF800));
                if (a[skew + i] != to15 || b[skew + i] != to16 ||
                    (i < n / 4 * 4 && (bytes[3 * i] != (p & 0xFF) || bytes[3 * i + 1] != ((p >> 8) & 0xFF) ||
                                       bytes[3 * i + 2] != ((p >> 16) & 0xFF)))) {
                    FAIL() << std::hex << "pixel " << p << ": 15 bits " << a[skew + i] << ", 16 bits " << b[skew + i];
                }
            }
        }
    }
    // This fails if no variant was able to run on this machine.
    EXPECT_GE(paths, 1);
}

// A whole frame through lock, conversion and blit, read back as the screen
// shows it, for every depth, with and without wider rows.
TEST(DisplayPresentTest, FrameReachesTheClientAreaAtEveryDepth) {
    struct Row {
        int DesktopBits;
        uint32_t R, G, B;
        int Bits;
        int PitchExtra;
    } rows[] = {
        {16, 0x7C00, 0x03E0, 0x001F, 15, 0}, {16, 0x7C00, 0x03E0, 0x001F, 15, 12}, {16, 0xF800, 0x07E0, 0x001F, 16, 0},
        {16, 0xF800, 0x07E0, 0x001F, 16, 8}, {24, 0xFF0000, 0xFF00, 0xFF, 24, 0},  {24, 0xFF0000, 0xFF00, 0xFF, 24, 4},
        {32, 0xFF0000, 0xFF00, 0xFF, 32, 0}, {32, 0xFF0000, 0xFF00, 0xFF, 32, 64},
    };
    std::vector<uint32_t> frame = TestFrame(5);
    for (const Row& r : rows) {
        // PitchExtra makes each surface row wider than its pixels, so the conversion has to step
        // by the pitch and not by the row size.
        Fresh(32, r.PitchExtra);
        HeadlessSetDesktop(1024, 768, r.DesktopBits, r.R, r.G, r.B);
        ASSERT_EQ(Start(1), 1);
        ASSERT_EQ(DisplayState.BitsPerPixel, r.Bits);

        // Mark the whole back surface so that the gaps past each row show.
        DDSURFACEDESC d;
        memset(&d, 0, sizeof d);
        d.dwSize = sizeof d;
        ASSERT_EQ(DisplayState.BackSurface->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
        // Bytes per pixel: 3 at 24 bits, 4 at 32 bits and 2 at both 15 and 16 bits.
        int pitch = d.lPitch, rowSize = W * (r.Bits == 24 ? 3 : r.Bits == 32 ? 4 : 2);
        EXPECT_EQ(pitch > rowSize, r.PitchExtra > 0);
        // The 0xA5 fill covers the padding past each row, which is checked after the present.
        memset(d.lpSurface, 0xA5, (size_t)pitch * H);
        DisplayState.BackSurface->Unlock(d.lpSurface);

        DisplayPresent(&DisplayState, frame.data(), W * H);
        // The engine keeps the caller's pointer, not a copy, so the frame must stay alive for any
        // later repaints.
        EXPECT_EQ(DisplayState.LastFrame, frame.data());
        // Once the frame is unlocked, the stored address of the locked bits is cleared.
        EXPECT_EQ(DisplayState.LockedBits, nullptr);
        ASSERT_EQ(HeadlessFrameCount(), 1);
        HeadlessFrame shown;
        ASSERT_TRUE(HeadlessGetFrame(0, &shown));
        ASSERT_EQ(shown.Width, W);
        ASSERT_EQ(shown.Height, H);
        int bad = 0;
        for (size_t i = 0; i < frame.size(); i++) bad += shown.Pixels[i] != Shown(frame[i], r.Bits);
        EXPECT_EQ(bad, 0) << r.Bits << " extra " << r.PitchExtra;

        ASSERT_EQ(DisplayState.BackSurface->Lock(nullptr, &d, DDLOCK_WAIT, nullptr), DD_OK);
        int untouched = 1;
        for (int y = 0; y < H; y++)
            for (int x = rowSize; x < pitch; x++) untouched &= ((uint8_t*)d.lpSurface)[(size_t)y * pitch + x] == 0xA5;
        EXPECT_TRUE(untouched) << r.Bits;
        DisplayState.BackSurface->Unlock(d.lpSurface);
    }
}

TEST(DisplayPresentTest, NothingBeforeActivation) {
    Fresh(32);
    // SW_SHOWNA shows the window without activating it, so Active stays 0.
    ASSERT_EQ(Start(1, SW_SHOWNA), 1); // shown without activating
    EXPECT_EQ(DisplayState.Active, 0);
    std::vector<uint32_t> frame = TestFrame();
    // Until the window has been activated, a present neither stores the frame nor shows it.
    DisplayPresent(&DisplayState, frame.data(), W * H);
    EXPECT_EQ(DisplayState.LastFrame, nullptr);
    Pump(); // WM_PAINT comes and presents nothing either
    EXPECT_EQ(DisplayState.PaintSeen, 1);
    EXPECT_EQ(HeadlessFrameCount(), 0);

    // Gaining focus sets Active once the pump has dispatched the activation.
    HeadlessFocus(1);
    Pump();
    EXPECT_EQ(DisplayState.Active, 1);
    DisplayPresent(&DisplayState, frame.data(), W * H);
    EXPECT_EQ(HeadlessFrameCount(), 1);
    // Deactivation does not stop presentation.
    HeadlessFocus(0);
    Pump();
    EXPECT_EQ(DisplayState.Active, 1);
    DisplayPresent(&DisplayState, frame.data(), W * H);
    EXPECT_EQ(HeadlessFrameCount(), 2);
}

TEST(DisplayPresentTest, WindowMessagesPresentTheLastFrameAgain) {
    // With a 2048 by 1536 desktop there is room for a client area of twice W by H.
    Fresh(32, 0, 2048, 1536); // room for the doubled window on the screen
    ASSERT_EQ(Start(1), 1);
    Pump(); // the first WM_PAINT, with nothing to show yet
    std::vector<uint32_t> frame = TestFrame(9);
    DisplayPresent(&DisplayState, frame.data(), W * H);
    ASSERT_EQ(HeadlessFrameCount(), 1);

    HeadlessMove(100, 120);
    // Moving the window updates ClientRect and shows LastFrame again, which makes the second
    // frame.
    Pump();
    EXPECT_EQ(DisplayState.ClientRect.left, 100);
    EXPECT_EQ(DisplayState.ClientRect.top, 120);
    EXPECT_EQ(DisplayState.ClientRect.right, 100 + W);
    EXPECT_EQ(HeadlessFrameCount(), 2);

    // Stretched to a doubled client area.
    HeadlessResize(2 * W, 2 * H);
    Pump();
    EXPECT_EQ(DisplayState.ClientRect.right - DisplayState.ClientRect.left, 2 * W);
    int last = HeadlessFrameCount() - 1;
    HeadlessFrame shown;
    ASSERT_TRUE(HeadlessGetFrame(last, &shown));
    ASSERT_EQ(shown.Width, 2 * W);
    int bad = 0;
    // Each screen pixel (x, y) in the doubled area must equal source pixel (x / 2, y / 2). Only
    // every seventh row and every third column are sampled.
    for (int y = 0; y < 2 * H; y += 7)
        for (int x = 0; x < 2 * W; x += 3)
            bad += shown.Pixels[(size_t)y * 2 * W + x] != (frame[(size_t)(y / 2) * W + x / 2] & 0xFFFFFF);
    EXPECT_EQ(bad, 0);

    int before = HeadlessFrameCount();
    // PaintSeen is cleared first so that the exposure can be shown to bring exactly one more
    // WM_PAINT and one more frame.
    DisplayState.PaintSeen = 0;
    HeadlessExpose();
    Pump();
    EXPECT_EQ(DisplayState.PaintSeen, 1);
    EXPECT_EQ(HeadlessFrameCount(), before + 1);
}

TEST(DisplayPresentTest, MinimisedConvertsButDoesNotBlit) {
    Fresh(32);
    ASSERT_EQ(Start(1), 1);
    std::vector<uint32_t> a = TestFrame(1), b = TestFrame(2);
    DisplayPresent(&DisplayState, a.data(), W * H);
    HeadlessMinimise(1);
    Pump();
    // When minimised the client rectangle has zero width, and presenting then converts and stores
    // the frame but shows nothing.
    EXPECT_EQ(DisplayState.ClientRect.right - DisplayState.ClientRect.left, 0);
    int count = HeadlessFrameCount();
    size_t blits = CallsNamed({"Blt"}).size();
    DisplayPresent(&DisplayState, b.data(), W * H);
    EXPECT_EQ(DisplayState.LastFrame, b.data());
    EXPECT_EQ(HeadlessFrameCount(), count);
    // No Blt call is made at all while minimised, not just no visible frame.
    EXPECT_EQ(CallsNamed({"Blt"}).size(), blits);
    // Restoring shows the frame converted while minimised.
    HeadlessMinimise(0);
    Pump();
    ASSERT_GT(HeadlessFrameCount(), count);
    HeadlessFrame shown;
    ASSERT_TRUE(HeadlessGetFrame(HeadlessFrameCount() - 1, &shown));
    // The restore repaints from LastFrame, which is b, the frame converted while minimised.
    EXPECT_EQ(shown.Pixels[1234], b[1234] & 0xFFFFFF);
}

TEST(DisplayPresentTest, FullScreenFlipsRetriesAndRestores) {
    Fresh(32);
    ASSERT_EQ(Start(0), 1);
    // Full screen switches the display to the requested 16-bit mode, so the desktop's 32 bits no
    // longer matter.
    EXPECT_EQ(DisplayState.BitsPerPixel, 16); // the requested mode, 5-6-5
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), W);
    // The full-screen window is made topmost.
    EXPECT_EQ(GetWindowLongA(DisplayState.Window, GWL_EXSTYLE) & WS_EX_TOPMOST, WS_EX_TOPMOST);
    std::vector<uint32_t> a = TestFrame(1), b = TestFrame(2), c = TestFrame(3);
    DisplayPresent(&DisplayState, a.data(), W * H);
    ASSERT_EQ(HeadlessFrameCount(), 1);
    HeadlessFrame shown;
    HeadlessGetFrame(0, &shown);
    EXPECT_EQ(shown.Flip, 1);
    EXPECT_EQ(shown.Pixels[777], Shown(a[777], 16));

    // The next three flips report busy; the present keeps retrying, so one present makes four Flip
    // calls and one frame.
    HeadlessFlipBusy(3);
    int flips = HeadlessFlipCalls();
    DisplayPresent(&DisplayState, b.data(), W * H);
    EXPECT_EQ(HeadlessFlipCalls(), flips + 4);
    EXPECT_EQ(HeadlessFrameCount(), 2);

    // The chain is lost: lock fails, Flip reports it, Restore runs once, and
    // the next frame is shown normally.
    HeadlessLoseSurfaces();
    DisplayPresent(&DisplayState, c.data(), W * H);
    // A present whose lock fails keeps the previous frame as LastFrame and shows nothing.
    EXPECT_EQ(DisplayState.LastFrame, b.data());
    EXPECT_EQ(HeadlessRestoreCalls(), 1);
    EXPECT_EQ(HeadlessFrameCount(), 2);
    DisplayPresent(&DisplayState, c.data(), W * H);
    EXPECT_EQ(HeadlessFrameCount(), 3);
    HeadlessGetFrame(2, &shown);
    EXPECT_EQ(shown.Pixels[4321], Shown(c[4321], 16));
    // The successful present after the restore does not call Restore again.
    EXPECT_EQ(HeadlessRestoreCalls(), 1);
}

TEST(DisplayPresentTest, WindowedLostSurfaceStillBlitsAndNeverRestores) {
    Fresh(32);
    ASSERT_EQ(Start(1), 1);
    std::vector<uint32_t> a = TestFrame(1), b = TestFrame(2);
    DisplayPresent(&DisplayState, a.data(), W * H);
    HeadlessLoseSurfaces();
    DisplayPresent(&DisplayState, b.data(), W * H);
    // In a window a lost surface also keeps the old frame and shows nothing, and Restore is never
    // called.
    EXPECT_EQ(DisplayState.LastFrame, a.data());
    EXPECT_EQ(DisplayState.LockedBits, nullptr);
    EXPECT_EQ(HeadlessRestoreCalls(), 0);
    EXPECT_EQ(HeadlessFrameCount(), 1);
    // A failed unlock keeps the address.
    Fresh(32);
    ASSERT_EQ(Start(1), 1);
    // When Unlock fails, LockedBits keeps the address it had while the frame was locked.
    HeadlessFail("Unlock", DDERR_GENERIC, 0, 1);
    DisplayPresent(&DisplayState, a.data(), W * H);
    EXPECT_NE(DisplayState.LockedBits, nullptr);
}

TEST(DisplayPumpTest, KeysOnePerCall) {
    struct Row {
        // Turn is the show's TurnRequest after the key. Left does not turn on page 0 and Right
        // does not turn on page 7, while Esc asks to quit and other keys are returned without
        // acting.
        int Page, Key, Returned, Turn, Quit;
    } rows[] = {
        {0, VK_LEFT, 37, 0, 0},  {3, VK_LEFT, 37, -1, 0},  {7, VK_RIGHT, 39, 0, 0},
        {6, VK_RIGHT, 39, 1, 0}, {0, VK_ESCAPE, 27, 0, 1}, {2, 'A', 65, 0, 0},
    };
    for (const Row& r : rows) {
        Fresh(32);
        ASSERT_EQ(Start(1), 1);
        // Pumping first clears the start's own queued messages, so the next call sees only the
        // key.
        Pump(); // settle the start's own messages
        Keys.CurrentPage = r.Page;
        HeadlessKeyDown(r.Key, 0);
        EXPECT_EQ(PumpKey(), r.Returned);
        EXPECT_EQ(Keys.TurnRequest, r.Turn) << r.Key << " on " << r.Page;
        EXPECT_EQ(Keys.QuitRequested, r.Quit);
        // Keys taken by the pump are handed back to the caller and never reach the window
        // procedure, so LastKey stays 0.
        EXPECT_EQ(DisplayState.LastKey, 0); // the pump keeps keys from the window
    }
    // Two presses: one per frame; an empty queue returns at once.
    HeadlessKeyDown(VK_RIGHT, 0);
    HeadlessKeyRepeat(VK_RIGHT);
    Keys.CurrentPage = 0;
    EXPECT_EQ(PumpKey(), 39);
    // Clearing TurnRequest shows that the repeat also asked for a turn, not just the first press.
    Keys.TurnRequest = 0;
    EXPECT_EQ(PumpKey(), 39);
    EXPECT_EQ(Keys.TurnRequest, 1);
    EXPECT_EQ(PumpKey(), 0);
    EXPECT_EQ(PumpKey(), 0);
    // A key sent straight to the window reaches the procedure.
    SendMessageA(DisplayState.Window, WM_KEYDOWN, 'Q', 0);
    EXPECT_EQ(DisplayState.LastKey, 'Q');
}

TEST(DisplayPumpTest, QuitBehindMessagesAndKeys) {
    Fresh(32);
    ASSERT_EQ(Start(1), 1);
    Pump();
    HeadlessMouse(10, 20, 0, 0);
    PostQuitMessage(0);
    // The mouse move ahead of the quit is dispatched within the same call that returns the quit as
    // 0.
    EXPECT_EQ(PumpKey(), 0);
    EXPECT_EQ(DisplayState.MouseX, 10); // dispatched before the quit
    EXPECT_EQ(Keys.QuitRequested, 1);

    // A key waiting ahead of the quit ends the call first.
    Fresh(32);
    ASSERT_EQ(Start(1), 1);
    Pump();
    HeadlessKeyDown('X', 0);
    PostQuitMessage(0);
    // A key queued ahead of the quit ends the call first, and the quit only arrives on the next
    // call.
    EXPECT_EQ(PumpKey(), 'X');
    EXPECT_EQ(Keys.QuitRequested, 0);
    EXPECT_EQ(PumpKey(), 0);
    EXPECT_EQ(Keys.QuitRequested, 1);
}

TEST(DisplayPumpTest, ClosingTheWindowEndsThroughDestroy) {
    for (int altF4 : {0, 1}) {
        Fresh(32);
        ASSERT_EQ(Start(1), 1);
        std::vector<uint32_t> frame = TestFrame();
        DisplayPresent(&DisplayState, frame.data(), W * H);
        Pump();
        if (altF4) {
            // The second argument marks these as system keys, the way Alt+F4 arrives.
            HeadlessKeyDown(VK_MENU, 1);
            HeadlessKeyDown(VK_F4, 1);
        } else {
            HeadlessClose();
        }
        // Up to five calls are allowed for the close to travel through WM_DESTROY to the quit.
        for (int i = 0; i < 5 && !Keys.QuitRequested; i++) PumpKey();
        EXPECT_EQ(Keys.QuitRequested, 1) << altF4;
        // Destroying the window releases DirectDraw.
        EXPECT_EQ(DisplayState.DirectDraw, nullptr);
        EXPECT_FALSE(IsWindow(DisplayState.Window));
        // The program's own DestroyWindow then fails without effect, and a
        // last presentation does nothing.
        EXPECT_FALSE(DestroyWindow(DisplayState.Window));
        int count = HeadlessFrameCount();
        // Once the window is gone, presenting shows nothing, even though LastFrame is still set.
        DisplayPresent(&DisplayState, frame.data(), W * H);
        EXPECT_EQ(HeadlessFrameCount(), count);
    }
    // Ending by Esc: the program destroys the window; the objects go back.
    Fresh(32);
    ASSERT_EQ(Start(1), 1);
    // Destroying the window directly also releases DirectDraw, without going through the pump.
    EXPECT_TRUE(DestroyWindow(DisplayState.Window));
    EXPECT_EQ(DisplayState.DirectDraw, nullptr);
}

TEST(DisplayPumpTest, MouseMapsIntoFrameCoordinates) {
    Fresh(32);
    ASSERT_EQ(Start(1), 1);
    Pump();
    struct Step {
        // Buttons is the button state during the move, and Pressed marks a new press. The expected
        // fields follow from them.
        int X, Y, Buttons, Pressed;
        int MouseX, MouseY, Button, ClickX, ClickY;
    } identity[] = {
        {10, 20, 0, 0, 10, 20, 0, -1, -1},
        {679, 495, 1, 1, 679, 495, 1, 679, 495},
        {300, 200, 1, 0, 300, 200, 1, 300, 200}, // a drag moves the click too
        {5, 6, 0, 0, 5, 6, 0, 300, 200},         // button up: the click stays
    };
    for (const Step& s : identity) {
        HeadlessMouse(s.X, s.Y, s.Buttons, s.Pressed);
        // Two calls are made so that the host's mouse message has been dispatched before the
        // fields are read.
        Pump(2);
        EXPECT_EQ(DisplayState.MouseX, s.MouseX);
        EXPECT_EQ(DisplayState.MouseY, s.MouseY);
        EXPECT_EQ(DisplayState.MouseButton, s.Button);
        EXPECT_EQ(DisplayState.ClickX, s.ClickX);
        EXPECT_EQ(DisplayState.ClickY, s.ClickY);
    }
    HeadlessResize(2 * W, 2 * H);
    HeadlessMouse(680, 496, 1, 1);
    Pump(2);
    // With a doubled client area, window positions are halved into frame coordinates: 680 becomes
    // 340 and 496 becomes 248.
    EXPECT_EQ(DisplayState.MouseX, 340);
    EXPECT_EQ(DisplayState.MouseY, 248);
    EXPECT_EQ(DisplayState.ClickX, 340);
    // No client area: nothing changes, nothing faults.
    HeadlessMinimise(1);
    Pump();
    // With a zero-sized client area, a mouse move changes no field, and no division by the client
    // size is reached.
    SendMessageA(DisplayState.Window, WM_MOUSEMOVE, 0, MAKELPARAM(50, 50));
    EXPECT_EQ(DisplayState.MouseX, 340);
}

TEST(DisplayPumpTest, CursorShowsOnlyInTheWindowedMode) {
    Fresh(32);
    ASSERT_EQ(Start(1), 1);
    HWND w = DisplayState.Window;
    SendMessageA(w, WM_SETCURSOR, (WPARAM)w, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
    // In a window, WM_SETCURSOR sets a visible cursor.
    EXPECT_EQ(CallsNamed({"SetCursor"}).back(), "SetCursor(shown)");
    Fresh(32);
    ASSERT_EQ(Start(0), 1);
    w = DisplayState.Window;
    // In full screen the message is handled with a result of 1 and the cursor is set to null,
    // hiding it.
    EXPECT_EQ(SendMessageA(w, WM_SETCURSOR, (WPARAM)w, MAKELPARAM(HTCLIENT, WM_MOUSEMOVE)), 1);
    EXPECT_EQ(CallsNamed({"SetCursor"}).back(), "SetCursor(null)");
}

} // namespace
