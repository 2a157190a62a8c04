// What a party needs around the show, run on the headless host's virtual
// clock: the command line as the platform quotes and splits it, the option
// table, the unattended show over a text with blank pages, and every extra
// key.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/cmdline.h"
#include "app/livepages.h"
#include "app/music.h"
#include "app/party.h"
#include "app/show.h"
#include "app/scene.h"
#include "display/display.h"
#include "drive/drive.h"
#include "pagetext/pagetext.h"
#include "platform/bass.h"
#include "platform/headless.h"
#include "tests/testfolder.h"

namespace {

// The program's run; S is its show.
Driver Program;
Show& S = Program.Show;

std::vector<std::string> Split(const std::string& line) {
    std::vector<std::string> out;
    std::vector<char> buffer(line.size() + 1);
    const char* cursor = line.c_str();
    while (NextCommandLineArgument(&cursor, buffer.data())) out.push_back(buffer.data());
    return out;
}

TEST(CommandLine, SplitsAsThePlatformRuntimeDoes) {
    struct Case {
        const char* Line;
        std::vector<std::string> Arguments;
    } cases[] = {
        {"", {}},
        {"  \t ", {}},
        {"--auto 20  --page\t3", {"--auto", "20", "--page", "3"}},
        {"\"a b\" c", {"a b", "c"}},
        {"\"\"", {""}},
        {"a\\\\b", {"a\\\\b"}},             // backslashes before no quote are literal
        {"a\\\\\\\\\"b c\"", {"a\\\\b c"}}, // 2n backslashes, then a quote that quotes
        {"a\\\\\\\"b", {"a\\\"b"}},         // 2n+1: a literal quote
        {"\"a\"\"b\"", {"a\"b"}},           // two quotes inside quotes: one literal
        {"x\"y z\"w", {"xy zw"}},           // a quoted part inside an argument
        {"\"open", {"open"}},               // an unclosed quote runs to the end
    };
    for (const Case& c : cases) EXPECT_EQ(Split(c.Line), c.Arguments) << c.Line;
}

TEST(CommandLine, QuotedArgumentsComeBackUnchanged) {
    std::vector<std::string> arguments = {"plain",   "two words", "",          "a\"b",      "back\\slash",
                                          "trail\\", "sp ace\\",  "q\\\"uote", "\\\\\"x y", "tab\there"};
    std::vector<const char*> pointers;
    for (const std::string& a : arguments) pointers.push_back(a.c_str());
    char* line = QuoteCommandLine((int)pointers.size(), pointers.data());
    ASSERT_NE(line, nullptr);
    EXPECT_EQ(Split(line), arguments) << line;
    // Plain arguments stay as they are; a blank asks for quotes, and a
    // trailing backslash is doubled before the closing quote.
    EXPECT_EQ(std::string(line).substr(0, 28), "plain \"two words\" \"\" \"a\\\"b\" ");
    std::free(line);
    const char* none[] = {nullptr};
    line = QuoteCommandLine(0, none);
    ASSERT_NE(line, nullptr);
    EXPECT_STREQ(line, "");
    std::free(line);
    const char* trailing[] = {"a b\\"};
    line = QuoteCommandLine(1, trailing);
    EXPECT_STREQ(line, "\"a b\\\\\"");
    std::free(line);
}

TEST(Options, TableOfGoodAndBadCommandLines) {
    struct Case {
        const char* Line;
        int Ok;
        int32_t AutoMs;
        int32_t Page;
        int FullScreen, Kiosk, Help, Version;
        const char* Error; // part of the message for a bad line
    } cases[] = {
        {"", 1, 0, 0, 0, 0, 0, 0, ""},
        {"--auto 20", 1, 20000, 0, 0, 0, 0, 0, ""},
        {"--auto 1.25", 1, 1250, 0, 0, 0, 0, 0, ""},
        {"--auto=3600", 1, 3600000, 0, 0, 0, 0, 0, ""},
        {"--auto 1", 1, 1000, 0, 0, 0, 0, 0, ""},
        {"--page 1", 1, 0, 0, 0, 0, 0, 0, ""},
        {"--page 8 --auto 5", 1, 5000, 7, 0, 0, 0, 0, ""},
        {"\"--page\" \"3\"", 1, 0, 2, 0, 0, 0, 0, ""},
        {"--fullscreen", 1, 0, 0, 1, 0, 0, 0, ""},
        {"--kiosk", 1, 0, 0, 1, 1, 0, 0, ""},
        {"--mute --sharp --data \"a folder\"", 1, 0, 0, 0, 0, 0, 0, ""},
        {"--help", 1, 0, 0, 0, 0, 1, 0, ""},
        {"-h", 1, 0, 0, 0, 0, 1, 0, ""},
        {"--version", 1, 0, 0, 0, 0, 0, 1, ""},
        {"--auto 0", 0, 0, 0, 0, 0, 0, 0, "--auto 0: SECONDS must be a number from 1 to 3600"},
        {"--auto 0.5", 0, 0, 0, 0, 0, 0, 0, "--auto 0.5:"},
        {"--auto 3600.5", 0, 0, 0, 0, 0, 0, 0, "--auto 3600.5:"},
        {"--auto abc", 0, 0, 0, 0, 0, 0, 0, "--auto abc:"},
        {"--auto -5", 0, 0, 0, 0, 0, 0, 0, "--auto -5:"},
        {"--auto 1e3", 0, 0, 0, 0, 0, 0, 0, "--auto 1e3:"},
        {"--auto \"\"", 0, 0, 0, 0, 0, 0, 0, "--auto :"},
        {"--auto", 0, 0, 0, 0, 0, 0, 0, "--auto needs a value"},
        {"--page 9", 0, 0, 0, 0, 0, 0, 0, "--page 9: N must be a page number from 1 to 8"},
        {"--page 0", 0, 0, 0, 0, 0, 0, 0, "--page 0:"},
        {"--page 11", 0, 0, 0, 0, 0, 0, 0, "--page 11:"},
        {"--page", 0, 0, 0, 0, 0, 0, 0, "--page needs a value"},
        {"--fullscreen=1", 0, 0, 0, 0, 0, 0, 0, "--fullscreen takes no value"},
        {"--bogus", 0, 0, 0, 0, 0, 0, 0, "unknown option --bogus"},
        {"--data", 0, 0, 0, 0, 0, 0, 0, "--data needs a value"},
        {"--data=", 0, 0, 0, 0, 0, 0, 0, "--data needs a folder"},
        {"--auto 5 page", 0, 0, 0, 0, 0, 0, 0, "unexpected argument \"page\""},
    };
    for (const Case& c : cases) {
        PartyOptions options;
        char error[256];
        int ok = ParsePartyOptions(c.Line, &options, error, sizeof error);
        EXPECT_EQ(ok, c.Ok) << c.Line;
        if (ok) {
            EXPECT_EQ(options.AutoMs, c.AutoMs) << c.Line;
            EXPECT_EQ(options.StartPage, c.Page) << c.Line;
            EXPECT_EQ(options.FullScreen, c.FullScreen) << c.Line;
            EXPECT_EQ(options.Kiosk, c.Kiosk) << c.Line;
            EXPECT_EQ(options.Help, c.Help) << c.Line;
            EXPECT_EQ(options.Version, c.Version) << c.Line;
        } else {
            EXPECT_NE(std::string(error).find(c.Error), std::string::npos) << c.Line << ": " << error;
            EXPECT_EQ(std::strchr(error, '\n'), nullptr) << "one line";
        }
    }
}

// What a key does, decided in one place for every mode: the show as the
// pump hands it the key -> the turn asked for, where it goes, the end.
TEST(KeyRule, EveryKeyInEveryMode) {
    const int none = -1;
    struct Row {
        const char* What;
        int Page, Request, Target, Kiosk, Key;
        int WantRequest, WantTarget, WantQuit;
    } rows[] = {
        {"right", 0, 0, none, 0, VK_RIGHT, 1, none, 0},
        {"right on the last page", 7, 0, none, 0, VK_RIGHT, 0, none, 0},
        {"left on the first page", 0, 0, none, 0, VK_LEFT, 0, none, 0},
        {"left", 3, 0, none, 0, VK_LEFT, -1, none, 0},
        {"right during a jump: one page", 0, 1, 5, 0, VK_RIGHT, 1, none, 0},
        {"left during a rise turns it back", 4, 1, none, 0, VK_LEFT, -1, none, 0},
        {"page down", 3, 0, none, 0, VK_NEXT, 1, none, 0},
        {"space on the last page", 7, 0, none, 0, VK_SPACE, 0, none, 0},
        {"page up", 3, 0, none, 0, VK_PRIOR, -1, none, 0},
        {"backspace on the first page", 0, 0, none, 0, VK_BACK, 0, none, 0},
        {"home: first page with text", 5, 0, none, 0, VK_HOME, -1, 0, 0},
        {"end: last page with text", 0, 0, none, 0, VK_END, 1, 5, 0},
        {"end where the show is", 5, 0, none, 0, VK_END, 0, none, 0},
        {"a neighbour's digit: like an arrow", 3, 0, none, 0, '5', 1, none, 0},
        {"a far digit: a jump", 6, 0, none, 0, '2', -1, 1, 0},
        {"the page shown", 0, 0, none, 0, '1', 0, none, 0},
        {"esc", 2, 0, none, 0, VK_ESCAPE, 0, none, 1},
        {"esc in a kiosk", 2, 0, none, 1, VK_ESCAPE, 0, none, 0},
        {"the window's quit message in a kiosk", 2, 0, none, 1, PumpQuit, 0, none, 1},
        {"no key", 2, 0, none, 0, 0, 0, none, 0},
        {"a key of no meaning", 2, 0, none, 0, 'Q', 0, none, 0},
    };
    // Pages 1, 3 and 6 have text.
    std::vector<unsigned char> grid(PageGridCells, ' ');
    for (int page : {0, 2, 5}) grid[(size_t)page * PageCells] = 'x';
    for (const Row& r : rows) {
        Show show = ShowAtStart();
        show.MusicEnabled = 0;
        show.CharGrid = grid.data();
        show.CurrentPage = r.Page;
        show.TurnRequest = r.Request;
        show.TurnTarget = r.Target;
        show.Options.Kiosk = r.Kiosk;
        ShowKey(&show, r.Key);
        EXPECT_EQ(show.TurnRequest, r.WantRequest) << r.What;
        EXPECT_EQ(show.TurnTarget, r.WantTarget) << r.What;
        EXPECT_EQ(show.QuitRequested, r.WantQuit) << r.What;
        EXPECT_EQ(show.CurrentPage, r.Page) << r.What << ": only the turn changes the page";
    }
    // M switches the music, and back.
    Show show = ShowAtStart();
    show.MusicEnabled = 0;
    ShowKey(&show, 'M');
    EXPECT_EQ(show.MusicMuted, 1);
    ShowKey(&show, 'M');
    EXPECT_EQ(show.MusicMuted, 0);
}

TEST(PlatformFiles, AttributesWithoutOpeningAndTheWorkingFolder) {
    TestFolder folder;
    folder.Enter("party_files");
    { std::ofstream("five.txt", std::ios::binary) << "12345"; }
    std::filesystem::create_directories("sub");
    WIN32_FILE_ATTRIBUTE_DATA data;
    ASSERT_TRUE(GetFileAttributesExA("five.txt", GetFileExInfoStandard, &data));
    EXPECT_EQ(data.nFileSizeLow, 5u);
    EXPECT_EQ(data.nFileSizeHigh, 0u);
    EXPECT_EQ(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    // FILETIME counts 100 ns steps from 1601: a file written now lies well
    // past 2020-01-01 (132223104000000000).
    uint64_t written = ((uint64_t)data.ftLastWriteTime.dwHighDateTime << 32) | data.ftLastWriteTime.dwLowDateTime;
    EXPECT_GT(written, 132223104000000000ull);
    ASSERT_TRUE(GetFileAttributesExA("sub", GetFileExInfoStandard, &data));
    EXPECT_NE(data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY, 0u);
    EXPECT_FALSE(GetFileAttributesExA("missing.txt", GetFileExInfoStandard, &data));
    EXPECT_FALSE(GetFileAttributesExA("five.txt", GetFileExMaxInfoLevel, &data));
    EXPECT_FALSE(SetCurrentDirectoryA("missing"));
    EXPECT_FALSE(SetCurrentDirectoryA(""));
    ASSERT_TRUE(SetCurrentDirectoryA("sub"));
    EXPECT_EQ(std::filesystem::current_path().filename(), "sub");
    folder.Leave();
}

// A page text: page k's rows from pages[k], the other pages blank.
std::string PageText(const std::vector<std::vector<std::string>>& pages) {
    std::string text;
    for (const auto& page : pages) {
        for (int row = 0; row < PageRows; row++) text += (row < (int)page.size() ? page[row] : "") + "\r\n";
    }
    return text;
}

class PartyTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_FALSE(RunDir().empty()) << "TAMRIX_RUN_DIR is not set";
        ResetProgramState(&S);
        folder_.Enter("party_test");
        for (const char* name : {"c64font.bmp", "logo.bmp"}) {
            ASSERT_TRUE(CopyFile(RunDir() + "/" + name, name)) << name;
        }
        HeadlessDefaults(&config_, 32);
        config_.StartMs = 1000;
        config_.AudioDevice = 0;
    }
    void TearDown() override {
        BASS_Free();
        DriveEnd(&Program);
        folder_.Leave();
    }

    void Write(const std::string& name, const std::string& data) {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out << data;
    }

    // Pages 1, 3 and 6 have text; the rest are blank.
    void ThreePages() { Write("tamrix.txt", PageText({{"one"}, {}, {"three"}, {}, {}, {"six"}})); }

    // Start-up as the entry point makes it, with a command line.
    void Start(const char* commandLine) {
        DriveBegin(&Program, &config_);
        ASSERT_EQ(DriveStart(&Program, commandLine), RunEnded) << commandLine << ": " << S.StartupFailure;
        ASSERT_TRUE(Program.Started) << commandLine;
    }

    void Frame() { DriveFrame(&Program, 20); }

    // The pages the show passes through while a key's turn runs: one entry
    // per change of S.CurrentPage, and the number of frames the turn took.
    struct TurnSeen {
        std::vector<int> Pages;
        int Frames = 0;
    };
    TurnSeen PressAndSettle(int vk) {
        TurnSeen seen;
        HeadlessKeyPress(vk);
        Frame(); // the pump takes the key
        int last = S.CurrentPage;
        for (int i = 0; i < 400 && (S.TurnRequest != 0 || S.TurnClock != 0); i++) {
            Frame();
            seen.Frames++;
            if (S.CurrentPage != last) seen.Pages.push_back(last = S.CurrentPage);
        }
        return seen;
    }

    TestFolder folder_;
    HeadlessConfig config_;
};

TEST_F(PartyTest, StartPageAndFullScreen) {
    ThreePages();
    Start("--page 3 --fullscreen");
    EXPECT_EQ(S.CurrentPage, 2);
    EXPECT_EQ(S.Display.Windowed, 0);
    Frame();
    // The page drawn at start-up is page 3's text.
    EXPECT_EQ(S.CharGrid[2 * PageCells], 't');
}

TEST_F(PartyTest, EveryExtraKey) {
    struct Case {
        const char* CommandLine;
        int Key;
        std::vector<int> Pages; // S.CurrentPage after each change; empty: no turn
    } cases[] = {
        {"", VK_RIGHT, {1}}, // the turn every other is measured against
        {"", VK_NEXT, {1}},
        {"", VK_SPACE, {1}},
        {"--page 2", VK_PRIOR, {0}},
        {"--page 2", VK_BACK, {0}},
        {"--page 8", VK_NEXT, {}},
        {"--page 8", VK_SPACE, {}},
        {"", VK_PRIOR, {}},
        {"", VK_BACK, {}},
        {"--page 5", VK_HOME, {0}}, // first page with text
        {"", VK_END, {5}},          // last page with text, in one turn
        {"", VK_HOME, {}},          // already there
        {"--page 6", VK_END, {}},   // already there
        {"", '3', {2}},             // straight there, page 2 never shows
        {"--page 7", '2', {1}},     // backwards too
        {"", '1', {}},              // already there
        {"", '8', {7}},             // a blank page can still be asked for
        {"--page 2", '1', {0}},     // a neighbour: like Left
        {"", 'Q', {}},              // no meaning
    };
    int rightFrames = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.CommandLine) + " key " + std::to_string(c.Key));
        ResetProgramState(&S);
        ThreePages();
        Start(c.CommandLine);
        Frame();
        int before = S.CurrentPage;
        TurnSeen seen = PressAndSettle(c.Key);
        EXPECT_EQ(seen.Pages, c.Pages) << "from page " << before;
        if (c.Key == VK_RIGHT) rightFrames = seen.Frames;
        if (!c.Pages.empty()) {
            EXPECT_EQ(seen.Frames, rightFrames) << "one drop-and-rise, as long as Right's";
        }
        EXPECT_EQ(S.QuitRequested, 0);
    }
}

TEST_F(PartyTest, AKeyDuringAJumpDecidesAtTheDeepestPoint) {
    ThreePages();
    Start("");
    Frame();
    HeadlessKeyPress('6');
    for (int i = 0; i < 30; i++) Frame();
    ASSERT_EQ(S.CurrentPage, 0);
    // Right during the fall: the arrow's one page wins over the jump.
    TurnSeen seen = PressAndSettle(VK_RIGHT);
    EXPECT_EQ(seen.Pages, std::vector<int>({1}));
    // A jump during the rise is dropped, as an arrow's request is.
    HeadlessKeyPress(VK_END);
    for (int i = 0; i < 120; i++) Frame();
    HeadlessKeyPress('1');
    for (int i = 0; i < 100; i++) Frame();
    EXPECT_EQ(S.TurnRequest, 0);
    EXPECT_EQ(S.CurrentPage, 5);
    EXPECT_EQ(S.TurnTarget, -1);
}

TEST_F(PartyTest, EscEndsTheShowExceptInAKiosk) {
    ThreePages();
    Start("");
    Frame();
    HeadlessKeyPress(VK_ESCAPE);
    Frame();
    EXPECT_EQ(S.QuitRequested, 1);
    DriveStop(&Program);
    ResetProgramState(&S);
    Start("--kiosk");
    EXPECT_EQ(S.Display.Windowed, 0);
    Frame();
    HeadlessKeyPress(VK_ESCAPE);
    Frame();
    Frame();
    EXPECT_EQ(S.QuitRequested, 0);
    // Closing the window still ends it.
    HeadlessClose();
    for (int i = 0; i < 3 && !S.QuitRequested; i++) Frame();
    EXPECT_EQ(S.QuitRequested, 1);
}

// The unattended show, event by event: when each turn starts, and the page
// at the end of it.
struct ShowEvent {
    uint32_t StartMs; // virtual time the turn's first frame ran, from start
    int Page;         // S.CurrentPage once the turn has ended
};

TEST_F(PartyTest, UnattendedShowSkipsBlankPagesAndWraps) {
    ThreePages();
    Start("--auto 1");
    uint32_t start = HeadlessNow();
    std::vector<ShowEvent> events;
    std::vector<int> pagesSeen;
    int turning = 0;
    int keySent = 0;
    for (int i = 0; i < 1100; i++) {
        // A key in the middle of the rest on page 6: End, on the last page
        // with text, changes nothing but restarts the wait.
        if (!keySent && events.size() == 2 && !turning && HeadlessNow() - start >= events[1].StartMs + 3240 + 500) {
            HeadlessKeyPress(VK_END);
            keySent = 1;
        }
        Frame();
        int now = S.TurnRequest != 0 || S.TurnClock != 0;
        if (now && !turning) events.push_back({HeadlessNow() - 20 - start, -1});
        if (!now && turning) events.back().Page = S.CurrentPage;
        if (pagesSeen.empty() || pagesSeen.back() != S.CurrentPage) pagesSeen.push_back(S.CurrentPage);
        turning = now;
    }
    // Pages 1, 3, 6 and back to 1, each page change at the deepest point
    // of one turn.
    EXPECT_EQ(pagesSeen, std::vector<int>({0, 2, 5, 0, 2, 5}));
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[0].Page, 2);
    EXPECT_EQ(events[1].Page, 5);
    EXPECT_EQ(events[2].Page, 0);
    // The first wait runs from start-up, later ones from the end of a turn
    // (162 ticks after its start); one frame of slack for where the loop looks.
    EXPECT_NEAR((double)events[0].StartMs, 1000, 40);
    EXPECT_NEAR((double)events[1].StartMs - events[0].StartMs, 3240 + 1000, 60);
    // The key 500 ms into the rest on page 6 put its end 1000 ms after the key.
    EXPECT_NEAR((double)events[2].StartMs - events[1].StartMs, 3240 + 500 + 1000, 60);
    EXPECT_NEAR((double)events[3].StartMs - events[2].StartMs, 3240 + 1000, 60);
}

// The page book a text gives, read the way start-up reads it.
struct Book {
    std::vector<unsigned char> Chars;
};
Book BookOf(const std::string& name) {
    PageBook* book = (PageBook*)std::malloc(sizeof(PageBook));
    LoadPageBook(name.c_str(), book->CharGrid, book->AttrGrid);
    Book b{std::vector<unsigned char>(book->CharGrid, book->CharGrid + PageGridCells)};
    std::free(book);
    return b;
}

bool GridIs(const Book& book) { return std::memcmp(S.CharGrid, book.Chars.data(), PageGridCells) == 0; }

// Whether the page area of the frame on screen shows `page` of the loaded
// grids drawn at rest at y.
bool ScreenShowsPage(int page, int y) {
    std::vector<uint32_t> ref((size_t)FramePixels, 0);
    DrawPageStatic(ref.data(), FrameWidth, FrameHeight, PageX, y, S.FontAtlases, S.AttrGrid, GlyphSize, GlyphSize,
                   S.CharGrid, page);
    HeadlessFrame shown;
    if (!HeadlessGetFrame(HeadlessFrameCount() - 1, &shown)) return false;
    for (int row = y; row < FrameHeight - BottomMaskHeight; row++) {
        size_t at = (size_t)row * FrameWidth + PageX;
        if (std::memcmp(shown.Pixels + at, ref.data() + at, 640 * 4) != 0) return false;
    }
    return true;
}

class LivePagesTest : public PartyTest {
  protected:
    // Runs frames for `ms` of the virtual clock; for each, which text the
    // grids hold: 'o' the old, 'n' the new, '?' neither.
    std::string Run(int ms, const Book& old, const Book& fresh) {
        std::string seen;
        for (int t = 0; t < ms; t += 20) {
            Frame();
            seen += GridIs(old) ? 'o' : GridIs(fresh) ? 'n' : '?';
        }
        return seen;
    }
    int Reloads(const std::string& err) {
        int n = 0;
        for (size_t at = 0; (at = err.find("tamrix: reloaded tamrix.txt", at)) != std::string::npos; at++) n++;
        return n;
    }
};

TEST_F(LivePagesTest, AChangedTextShowsAtRestWithoutAMix) {
    ThreePages();
    Book old = BookOf("tamrix.txt");
    Start("");
    for (int i = 0; i < 30; i++) Frame();
    Write("tamrix.txt", PageText({{"new text on the first page", "and a second line"}}));
    Book fresh = BookOf("tamrix.txt");
    ::testing::internal::CaptureStderr();
    std::string seen = Run(3000, old, fresh);
    std::string err = ::testing::internal::GetCapturedStderr();
    // Old until the text has been seen unchanged for half a second, then new
    // for good: the look comes within a second, the reading half a second on.
    size_t first = seen.find('n');
    ASSERT_NE(first, std::string::npos) << seen;
    EXPECT_EQ(seen.find('?'), std::string::npos) << seen;
    EXPECT_EQ(seen.find('o', first), std::string::npos) << seen;
    EXPECT_GE(first * 20, LiveSettleMs) << seen;
    EXPECT_LE(first * 20, LiveCheckMs + 2 * LiveSettleMs) << seen;
    // The frame on screen shows the new page, drawn at once.
    EXPECT_TRUE(ScreenShowsPage(0, PageY)) << "new page on screen";
    EXPECT_EQ(Reloads(err), 1) << err;
    EXPECT_NE(err.find("tamrix: reloaded tamrix.txt: tamrix-lint would report "), std::string::npos) << err;
}

TEST_F(LivePagesTest, AReloadDuringATurnWaitsForItsEndAndKeepsThePageInRange) {
    ThreePages();
    Book old = BookOf("tamrix.txt");
    Start("--page 6");
    Frame();
    HeadlessKeyPress(VK_RIGHT); // page 6 to 7, a blank page
    Frame();
    Frame();
    ASSERT_NE(S.TurnRequest, 0);
    // Two pages now: the show was heading for page 7, it is clamped to 2.
    Write("tamrix.txt", PageText({{"one"}, {"two"}}));
    Book fresh = BookOf("tamrix.txt");
    ::testing::internal::CaptureStderr();
    std::string seen;
    std::string turning;
    for (int i = 0; i < 250; i++) {
        Frame();
        seen += GridIs(old) ? 'o' : GridIs(fresh) ? 'n' : '?';
        turning += S.TurnRequest != 0 ? 't' : '-';
    }
    std::string err = ::testing::internal::GetCapturedStderr();
    size_t first = seen.find('n'), end = turning.find('-');
    ASSERT_NE(first, std::string::npos) << seen;
    ASSERT_NE(end, std::string::npos);
    // The text was ready well before the turn ended; it came right after.
    EXPECT_LT(first, 250u);
    EXPECT_EQ(first, end + 1) << "the frame after the last of the turn\n" << seen << "\n" << turning;
    EXPECT_EQ(seen.find('?'), std::string::npos);
    EXPECT_EQ(S.CurrentPage, 1);
    EXPECT_TRUE(ScreenShowsPage(1, PageY + 1));
    EXPECT_EQ(Reloads(err), 1) << err;
}

TEST_F(LivePagesTest, AFileBeingWrittenIsNotShownUntilItStaysTheSame) {
    ThreePages();
    Book old = BookOf("tamrix.txt");
    Start("");
    Frame();
    std::string full = PageText({{"the finished text"}, {"with two pages"}});
    ::testing::internal::CaptureStderr();
    std::string seen;
    // A slow writer: a piece every 300 ms, the text never the same at two
    // looks half a second apart.
    for (size_t written = 40; written < full.size(); written += 40) {
        Write("tamrix.txt", full.substr(0, written));
        seen += Run(300, old, old);
    }
    Write("tamrix.txt", full);
    Book fresh = BookOf("tamrix.txt");
    seen += Run(2500, old, fresh);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Reloads(err), 1) << err;
    EXPECT_TRUE(GridIs(fresh));
    EXPECT_EQ(seen.find('?'), std::string::npos) << "a part-written text was shown: " << seen;
}

TEST_F(LivePagesTest, AnEditorThatSavesByRenamingIsSeenToo) {
    ThreePages();
    Book old = BookOf("tamrix.txt");
    Start("");
    Frame();
    Write("tamrix.txt.new", PageText({{"saved the careful way"}}));
    std::filesystem::rename("tamrix.txt.new", "tamrix.txt");
    Book fresh = BookOf("tamrix.txt");
    std::string seen = Run(3000, old, fresh);
    EXPECT_TRUE(GridIs(fresh)) << seen;
    EXPECT_EQ(seen.find('?'), std::string::npos) << seen;
}

TEST_F(LivePagesTest, ADeletedTextKeepsThePagesAndIsReadWhenItComesBack) {
    ThreePages();
    Book old = BookOf("tamrix.txt");
    Start("");
    Frame();
    ::testing::internal::CaptureStderr();
    std::remove("tamrix.txt");
    std::string seen = Run(3000, old, old);
    EXPECT_EQ(seen.find_first_not_of('o'), std::string::npos) << seen;
    EXPECT_TRUE(ScreenShowsPage(0, PageY));
    Write("tamrix.txt", PageText({{"back again"}}));
    Book fresh = BookOf("tamrix.txt");
    seen = Run(3000, old, fresh);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(GridIs(fresh)) << seen;
    EXPECT_NE(err.find("tamrix: tamrix.txt is gone"), std::string::npos) << err;
    EXPECT_EQ(Reloads(err), 1) << err;
}

TEST_F(LivePagesTest, BadReplacementsNeverStopTheShow) {
    ThreePages();
    Start("");
    Frame();
    ::testing::internal::CaptureStderr();
    // Binary garbage is shown as whatever glyphs its bytes are.
    std::string garbage;
    for (int i = 0; i < 5000; i++) garbage += (char)((i * 7919) & 0xFF);
    Write("tamrix.txt", garbage);
    Book bad = BookOf("tamrix.txt");
    Run(3000, bad, bad);
    EXPECT_TRUE(GridIs(bad));
    // 50 MB of text: read once it stands still, only its first lines count.
    std::string line(60, 'x');
    line += "\r\n";
    std::string big;
    big.reserve(50u << 20);
    while (big.size() < (50u << 20)) big += line;
    Write("tamrix.txt", big);
    Run(3000, bad, bad);
    EXPECT_EQ(S.CharGrid[0], 'x');
    // The data folder goes away: the show keeps what it has.
    Book before{std::vector<unsigned char>(S.CharGrid, S.CharGrid + PageGridCells)};
    std::filesystem::remove_all(folder_.dir);
    std::string seen = Run(3000, before, before);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(seen.find_first_not_of('o'), std::string::npos);
    EXPECT_EQ(Reloads(err), 2) << err;
    EXPECT_NE(err.find("is gone"), std::string::npos) << err;
}

// Replacements the watch must not miss or mistake, each in a show folder of
// its own: which text the pages end with, and the line that says so.
TEST_F(LivePagesTest, ReplacementsKeptTimesFoldersAndSizes) {
    const std::string pack = RunDir() + "/tamrix-pack";
    const std::string text = PageText({{"the first text"}});
    const std::string other = PageText({{"the other text"}}); // as long as the first
    auto big = [](char c) {
        std::string line(60, c);
        line += "\r\n";
        std::string t;
        while (t.size() < (3u << 19)) t += line; // 1.5 MB
        return t;
    };
    struct Row {
        const char* What;
        std::function<void(const std::string& dir)> Change;
        char Ends;        // 'o' the old text, 'n' the new one
        const char* Says; // a line on stderr, or "" for none
        int Reloads;
    } rows[] = {
        {"same size and time, other bytes",
         [&](const std::string&) {
             auto when = std::filesystem::last_write_time("tamrix.txt");
             Write("tamrix.txt", other);
             std::filesystem::last_write_time("tamrix.txt", when);
         },
         'n', "tamrix: reloaded tamrix.txt: ", 1},
        {"permissions only",
         [&](const std::string&) {
             std::filesystem::permissions("tamrix.txt", std::filesystem::perms::owner_exec,
                                          std::filesystem::perm_options::add);
         },
         'o', "", 0},
        {"a folder in its place, an archive beside it",
         [&](const std::string&) {
             std::filesystem::create_directory("x");
             Write("x/tamrix.txt", other);
             ASSERT_EQ(std::system((pack + " create tamrix.dat x/tamrix.txt >/dev/null").c_str()), 0);
             std::filesystem::remove("tamrix.txt");
             std::filesystem::create_directory("tamrix.txt");
         },
         'o', "tamrix: tamrix.txt: a folder, not a regular file; the pages on screen stay", 0},
        {"the show's folder deleted and put back",
         [&](const std::string& dir) {
             std::filesystem::remove_all(dir);
             std::filesystem::create_directory(dir);
             Write(dir + "/tamrix.txt", other);
         },
         'n', "tamrix: reloaded tamrix.txt: ", 1},
        {"an archive entry over the limit",
         [&](const std::string&) {
             std::filesystem::create_directory("x");
             Write("x/tamrix.txt", big('a'));
             ASSERT_EQ(std::system((pack + " create tamrix.dat x/tamrix.txt >/dev/null").c_str()), 0);
             std::filesystem::remove("tamrix.txt");
         },
         'o', "tamrix: tamrix.txt in tamrix.dat is too large: 1.5 MB, more than the 1.0 MB it may have; the pages", 0},
        {"a loose text over the limit",
         [&](const std::string&) {
             std::string t = big('b');
             std::memcpy(&t[0], other.data(), 14);
             Write("tamrix.txt", t);
         },
         'n', "tamrix: reloaded tamrix.txt (too large: only its first 1 MB is read): ", 1},
    };
    const std::filesystem::path home = std::filesystem::current_path();
    int n = 0;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.What);
        const std::string dir = (home / ("show" + std::to_string(n++))).string();
        std::filesystem::create_directory(dir);
        for (const char* name : {"c64font.bmp", "logo.bmp"}) std::filesystem::copy_file(name, dir + "/" + name);
        Write(dir + "/tamrix.txt", text);
        ASSERT_TRUE(SetCurrentDirectoryA(dir.c_str()));
        Book old = BookOf("tamrix.txt");
        ResetProgramState(&S);
        Start("");
        Frame();
        r.Change(dir);
        ::testing::internal::CaptureStderr();
        for (int t = 0; t < 3000; t += 20) Frame();
        std::string err = ::testing::internal::GetCapturedStderr();
        char ends = GridIs(old) ? 'o' : S.CharGrid[4] == 'o' && S.CharGrid[5] == 't' ? 'n' : '?';
        EXPECT_EQ(ends, r.Ends) << err;
        if (r.Says[0]) {
            EXPECT_NE(err.find(r.Says), std::string::npos) << err;
        }
        EXPECT_EQ(Reloads(err), r.Reloads) << err;
        DriveStop(&Program);
        ASSERT_TRUE(SetCurrentDirectoryA(home.string().c_str()));
    }
}

TEST_F(LivePagesTest, TheArchiveIsWatchedWhenThereIsNoLooseText) {
    // The archive holds the text; it is replaced by a new one, then by a
    // damaged one, which keeps the pages.
    ThreePages();
    std::string pack = RunDir() + "/tamrix-pack";
    ASSERT_EQ(std::system((pack + " create tamrix.dat tamrix.txt >/dev/null").c_str()), 0);
    Book old = BookOf("tamrix.txt");
    std::remove("tamrix.txt");
    Start("");
    Frame();
    ASSERT_TRUE(GridIs(old));
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(std::system("mkdir -p next && cd next && printf 'from the archive\r\n' > tamrix.txt"), 0);
    ASSERT_EQ(std::system((pack + " create next.dat next/tamrix.txt >/dev/null 2>&1 || (cd next && " + pack +
                           " create ../next.dat tamrix.txt >/dev/null)")
                              .c_str()),
              0);
    std::filesystem::rename("next.dat", "tamrix.dat");
    Book fresh = BookOf("next/tamrix.txt");
    std::string seen = Run(3000, old, fresh);
    EXPECT_TRUE(GridIs(fresh)) << seen;
    Write("tamrix.dat", "not an archive at all, and longer than before");
    seen = Run(3000, fresh, fresh);
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(seen.find_first_not_of('o'), std::string::npos) << seen;
    EXPECT_NE(err.find("tamrix: reloaded tamrix.txt in tamrix.dat"), std::string::npos) << err;
    EXPECT_NE(err.find("tamrix: tamrix.txt in tamrix.dat cannot be read; the pages on screen stay"), std::string::npos)
        << err;
}

class MusicTest : public PartyTest {
  protected:
    void SetUp() override {
        PartyTest::SetUp();
        config_.AudioDevice = 1;
        config_.DropAudio = 1;
    }
    long long Played() { return BassMusicFramesPlayed(S.MusicHandle); }
};

TEST_F(MusicTest, MSwitchesTheMusicOffAndOnWhereItStood) {
    ThreePages();
    ASSERT_TRUE(CopyFile(RunDir() + "/trainer.mod", "trainer.mod"));
    Start("");
    ASSERT_NE(S.MusicHandle, 0u);
    for (int i = 0; i < 25; i++) Frame();
    long long before = Played();
    EXPECT_GT(before, 0);
    HeadlessKeyPress('M');
    for (int i = 0; i < 25; i++) Frame();
    long long muted = Played();
    EXPECT_LE(muted - before, 2048) << "at most what was pulled before the key was read";
    for (int i = 0; i < 25; i++) Frame();
    EXPECT_EQ(Played(), muted) << "the module keeps its place";
    HeadlessKeyPress('M');
    for (int i = 0; i < 25; i++) Frame();
    EXPECT_GT(Played(), muted + 10000);
    EXPECT_EQ(S.TurnRequest, 0) << "M turns no page";
}

TEST_F(MusicTest, MuteStartsSilentAndMTurnsItOn) {
    ThreePages();
    ASSERT_TRUE(CopyFile(RunDir() + "/trainer.mod", "trainer.mod"));
    Start("--mute");
    for (int i = 0; i < 25; i++) Frame();
    EXPECT_EQ(Played(), 0);
    HeadlessKeyPress('M');
    for (int i = 0; i < 25; i++) Frame();
    EXPECT_GT(Played(), 10000);
}

TEST_F(MusicTest, TheModuleComesFromTheArchiveWhenThereIsNoLooseOne) {
    ThreePages();
    ASSERT_TRUE(CopyFile(RunDir() + "/trainer.mod", "trainer.mod"));
    std::string pack = RunDir() + "/tamrix-pack";
    ASSERT_EQ(std::system((pack + " create tamrix.dat trainer.mod >/dev/null").c_str()), 0);
    std::remove("trainer.mod");
    BassClearCallLog();
    Start("");
    ASSERT_NE(S.MusicHandle, 0u);
    for (int i = 0; i < 25; i++) Frame();
    EXPECT_GT(Played(), 10000);
    EXPECT_STREQ(BassCallLog(), "BASS_GetVersion BASS_Init BASS_Start BASS_MusicLoad BASS_MusicPlay ");
}

TEST_F(MusicTest, AModuleThatCannotPlaySaysSoAndTheShowRunsSilent) {
    ThreePages();
    Write("trainer.mod", "this is no tracker module");
    std::string pack = RunDir() + "/tamrix-pack";
    ::testing::internal::CaptureStderr();
    Start("");
    EXPECT_EQ(S.MusicHandle, 0u);
    BASS_Free();
    ResetProgramState(&S);
    ASSERT_EQ(std::system((pack + " create tamrix.dat trainer.mod >/dev/null").c_str()), 0);
    std::remove("trainer.mod");
    Start("");
    EXPECT_EQ(S.MusicHandle, 0u);
    for (int i = 0; i < 5; i++) Frame();
    std::string err = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(err.find("tamrix: trainer.mod is no module the player can read; the show runs silent"), std::string::npos)
        << err;
    EXPECT_NE(err.find("tamrix: trainer.mod in the archive is no module"), std::string::npos) << err;
}

TEST_F(PartyTest, DataFolderAndKioskPointer) {
    std::filesystem::create_directories("show");
    for (const char* name : {"c64font.bmp", "logo.bmp"}) std::filesystem::rename(name, std::string("show/") + name);
    Write("show/tamrix.txt", PageText({{"from the data folder"}}));
    DriveBegin(&Program, &config_);
    EXPECT_EQ(DriveStart(&Program, "--data missing"), 2);
    Start("--data show --kiosk");
    EXPECT_EQ(std::filesystem::current_path().filename(), "show");
    EXPECT_EQ(S.CharGrid[0], 'f');
    bool hidden = false;
    for (int i = 0; i < HeadlessCallCount(); i++) hidden |= std::strcmp(HeadlessGetCall(i), "ShowCursor(-1)") == 0;
    EXPECT_TRUE(hidden);
}

} // namespace
