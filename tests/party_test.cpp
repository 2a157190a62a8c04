// What a party needs around the show, run on the headless host's virtual
// clock: the command line as the platform quotes and splits it, the option
// table, the unattended show over a text with blank pages, and every extra
// key.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "app/app.h"
#include "app/cmdline.h"
#include "app/party.h"
#include "app/scene.h"
#include "display/appflags.h"
#include "display/display.h"
#include "pagetext/pagetext.h"
#include "platform/bass.h"
#include "platform/headless.h"
#include "tests/testfolder.h"

namespace {

std::string RunDir() {
    const char* dir = std::getenv("TAMRIX_RUN_DIR");
    return dir ? dir : "";
}

bool CopyFile(const std::string& from, const std::string& to) {
    std::ifstream in(from, std::ios::binary);
    if (!in) return false;
    std::ofstream out(to, std::ios::binary);
    out << in.rdbuf();
    return (bool)out;
}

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
        ResetProgramState();
        DisplayResetState();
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
        ResetProgramState();
        DisplayResetState();
        HeadlessStop();
        folder_.Leave();
    }

    void Write(const std::string& name, const std::string& data) {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out << data;
    }

    // Pages 1, 3 and 6 have text; the rest are blank.
    void ThreePages() { Write("tamrix.txt", PageText({{"one"}, {}, {"three"}, {}, {}, {"six"}})); }

    // Start-up as WinMain does it, with a command line.
    void Start(const char* commandLine) {
        HeadlessStart(&config_);
        ASSERT_EQ(PartyBegin(commandLine), -1) << commandLine;
        ASSERT_EQ(StartUp(GetModuleHandleA(nullptr), SW_SHOWNORMAL), RunEnded) << StartupFailure;
    }

    void Frame() {
        RunFrame();
        HeadlessAdvance(20);
    }

    // The pages the show passes through while a key's turn runs: one entry
    // per change of CurrentPage, and the number of frames the turn took.
    struct TurnSeen {
        std::vector<int> Pages;
        int Frames = 0;
    };
    TurnSeen PressAndSettle(int vk) {
        TurnSeen seen;
        HeadlessKeyPress(vk);
        Frame(); // the pump takes the key
        int last = CurrentPage;
        for (int i = 0; i < 400 && (TurnRequest != 0 || TurnClock != 0); i++) {
            Frame();
            seen.Frames++;
            if (CurrentPage != last) seen.Pages.push_back(last = CurrentPage);
        }
        return seen;
    }

    TestFolder folder_;
    HeadlessConfig config_;
};

TEST_F(PartyTest, StartPageAndFullScreen) {
    ThreePages();
    Start("--page 3 --fullscreen");
    EXPECT_EQ(CurrentPage, 2);
    EXPECT_EQ(DisplayState.Windowed, 0);
    Frame();
    // The page drawn at start-up is page 3's text.
    EXPECT_EQ(CharGrid[2 * PageCells], 't');
}

TEST_F(PartyTest, EveryExtraKey) {
    struct Case {
        const char* CommandLine;
        int Key;
        std::vector<int> Pages; // CurrentPage after each change; empty: no turn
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
        ResetProgramState();
        DisplayResetState();
        ThreePages();
        Start(c.CommandLine);
        Frame();
        int before = CurrentPage;
        TurnSeen seen = PressAndSettle(c.Key);
        EXPECT_EQ(seen.Pages, c.Pages) << "from page " << before;
        if (c.Key == VK_RIGHT) rightFrames = seen.Frames;
        if (!c.Pages.empty()) {
            EXPECT_EQ(seen.Frames, rightFrames) << "one drop-and-rise, as long as Right's";
        }
        EXPECT_EQ(QuitRequested, 0);
    }
}

TEST_F(PartyTest, AKeyDuringAJumpDecidesAtTheDeepestPoint) {
    ThreePages();
    Start("");
    Frame();
    HeadlessKeyPress('6');
    for (int i = 0; i < 30; i++) Frame();
    ASSERT_EQ(CurrentPage, 0);
    // Right during the fall: the arrow's one page wins over the jump.
    TurnSeen seen = PressAndSettle(VK_RIGHT);
    EXPECT_EQ(seen.Pages, std::vector<int>({1}));
    // A jump during the rise is dropped, as an arrow's request is.
    HeadlessKeyPress(VK_END);
    for (int i = 0; i < 120; i++) Frame();
    HeadlessKeyPress('1');
    for (int i = 0; i < 100; i++) Frame();
    EXPECT_EQ(TurnRequest, 0);
    EXPECT_EQ(CurrentPage, 5);
    EXPECT_EQ(TurnTarget, -1);
}

TEST_F(PartyTest, EscEndsTheShowExceptInAKiosk) {
    ThreePages();
    Start("");
    Frame();
    HeadlessKeyPress(VK_ESCAPE);
    Frame();
    EXPECT_EQ(QuitRequested, 1);
    ShutDown();
    ResetProgramState();
    DisplayResetState();
    Start("--kiosk");
    EXPECT_EQ(DisplayState.Windowed, 0);
    Frame();
    HeadlessKeyPress(VK_ESCAPE);
    Frame();
    Frame();
    EXPECT_EQ(QuitRequested, 0);
    // Closing the window still ends it.
    HeadlessClose();
    for (int i = 0; i < 3 && !QuitRequested; i++) Frame();
    EXPECT_EQ(QuitRequested, 1);
}

// The unattended show, event by event: when each turn starts, and the page
// at the end of it.
struct ShowEvent {
    uint32_t StartMs; // virtual time the turn's first frame ran, from start
    int Page;         // CurrentPage once the turn has ended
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
        int now = TurnRequest != 0 || TurnClock != 0;
        if (now && !turning) events.push_back({HeadlessNow() - 20 - start, -1});
        if (!now && turning) events.back().Page = CurrentPage;
        if (pagesSeen.empty() || pagesSeen.back() != CurrentPage) pagesSeen.push_back(CurrentPage);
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

} // namespace
