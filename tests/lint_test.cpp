// tamrix-lint as a page author uses it: findings with line and column for
// what the screen will show wrongly, clean texts passing, exit statuses.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "resfixture.h"

namespace {

// Status is the tool's exit code, or -1 when popen fails or the process ends by a signal. Output
// holds stdout and stderr mixed in the order they were written.
struct LintRun {
    int Status;
    std::string Output;
};

// Runs the tool through the shell from TAMRIX_RUN_DIR, or from the current folder when that
// variable is unset. The prefix goes before the tool's path, so a wrapper such as "timeout 20 "
// runs the tool.
LintRun RunLint(const std::string& args, const std::string& prefix = "") {
    const char* runDir = std::getenv("TAMRIX_RUN_DIR");
    // args are not quoted, so redirections inside them such as "- < one.txt" are applied by the
    // shell. "2>&1" sends stderr into the same pipe, so one-line error messages are captured too.
    std::string command = prefix + std::string(runDir ? runDir : ".") + "/tamrix-lint " + args + " 2>&1";
    LintRun run{-1, std::string()};
    FILE* p = popen(command.c_str(), "r");
    // If popen fails, the run keeps Status -1 and an empty Output.
    if (!p) return run;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0) run.Output.append(chunk, n);
    const int status = pclose(p);
    // A tool killed by a signal gives -1, so it never passes for an exit status of 0, 1 or 2.
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Splits on '\n' only, so any '\r' stays in the line. A final newline adds no empty last line, and
// empty output gives no lines. For example, "a\n\nb\n" gives {"a", "", "b"}.
std::vector<std::string> OutputLines(const std::string& s) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < s.size()) {
        size_t end = s.find('\n', start);
        if (end == std::string::npos) end = s.size();
        lines.push_back(s.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// Each line is "line" plus CR LF, six bytes. ManyLines(163) is 978 bytes and has three lines past
// 160.
std::string ManyLines(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "line\r\n";
    return s;
}

class LintTool : public ::testing::Test {
  protected:
    // Test files are written under plain relative names, and RunLint passes those names as they
    // are. Both therefore depend on being inside this folder.
    void SetUp() override { folder_.Enter("lint_test"); }
    TestFolder folder_;
};

// A text of 160 lines: the given lines, then blank ones, so that only the
// findings a case is about appear.
std::string FullText(const std::string& lines) {
    std::string s = lines;
    int count = 0;
    for (size_t i = 0; i < s.size(); ++i)
        if (s[i] == '\n' || (s[i] == '\r' && (i + 1 == s.size() || s[i + 1] != '\n'))) ++count;
    for (; count < 160; ++count) s += "\r\n";
    return s;
}

struct LintCase {
    const char* Name;
    std::string Text;
    // Each expected finding: "LINE:COL:" and a part of its message, in order.
    std::vector<std::pair<std::string, std::string>> Findings;
    // Options are placed before the file name on the command line; "" runs the tool with defaults.
    const char* Options;
};

TEST_F(LintTool, ReportsWhatWillShowWrongly) {
    const std::string utf8 = "gr\xC3\xBC\xC3\x9F"
                             "e \xE2\x82\xAC\r\n";
    // In the long-last-line case, 19 lone CRs make rows 1 to 19. The 41 'a's are row 20, the one
    // that runs into the next row at column 41.
    const std::vector<LintCase> cases = {
        {"clean text with tags", FullText("<c7>party<c1> at <b1>noon\r\n<f0>rainbow *\xe7\r\n\r\n"), {}, ""},
        {"line longer than 40 cells is cut off",
         FullText(std::string(38, 'a') + "<c2>bcd\r\n"),
         {{"1:45:", "the text is cut off"}},
         ""},
        {"a long last line runs into a shown row",
         std::string(19, '\r') + std::string(41, 'a') + "\r\n",
         {{"20:1:", "20 lines, not 160"}, {"20:41:", "runs into the next row"}},
         ""},
        {"more than 160 lines", ManyLines(163), {{"161:1:", "160"}}, ""},
        {"a page one line short", ManyLines(157), {{"157:1:", "157 lines, not 160 (20 make a page): pages 1-7"}}, ""},
        {"a short text", ManyLines(12), {{"12:1:", "page 1 gets 12, pages 2-8 are empty"}}, ""},
        {"one line",
         ManyLines(1),
         {{"1:1:", "1 line, not 160 (20 make a page): page 1 gets 1, pages 2-8 are empty"}},
         ""},
        {"one line too many", ManyLines(161), {{"161:1:", "more than 160 lines: this line is never shown"}}, ""},
        {"an empty text", "", {{"1:1:", "the text is empty"}}, ""},
        {"characters without a glyph",
         FullText("a~b\x80\x01\r\n"),
         {{"1:2:", "'~'"}, {"1:4:", "0x80"}, {"1:5:", "0x01"}},
         ""},
        {"UTF-8 once per character, a tab as a tab",
         FullText(utf8 + "a\tb\r\n"),
         {{"1:3:", "'\xC3\xBC' (UTF-8) has no glyph: its 2 bytes show as 2 white squares; the font has only"},
          {"1:5:", "'\xC3\x9F' (UTF-8)"},
          {"1:9:", "'\xE2\x82\xAC' (UTF-8) has no glyph: its 3 bytes"},
          {"2:2:", "a tab has no glyph"}},
         ""},
        {"upper-case words", FullText("hello WORLD and X\r\n"), {{"1:7:", "WORLD"}, {"1:17:", "\"X\""}}, ""},
        {"colour tags",
         FullText("<c0>a<ca>b<cz>c<cF>d\r\n"),
         {{"1:1:", "colour 0"}, {"1:6:", "lower-case"}, {"1:11:", "hexadecimal"}},
         ""},
        {"unknown letter and back-to-back tags",
         FullText("<x1>a<c5><b1>b\r\n"),
         {{"1:1:", "unknown"}, {"1:10:", "back-to-back"}},
         ""},
        {"broken tags", FullText("a<c5 b<b>c <= d\r\n"), {{"1:2:", "no tag"}, {"1:7:", "no tag"}}, ""},
        {"b effects without animation",
         FullText("<b2>a<b3>b<b9>c\r\n"),
         {{"1:6:", "no animation"}, {"1:11:", "no animation"}},
         ""},
        {"f effects other than f0 get a note",
         FullText("<f1>a<f9>b<f0>c\r\n"),
         {{"1:1:", "note: effect tag <f1> shows the same rainbow as <f0>"}, {"1:6:", "note: effect tag <f9>"}},
         ""},
        // The reader takes LF, CR and CR LF alike, and a last line without
        // one: nothing shows wrongly.
        {"LF, CR and no last line end read like CR LF", "a\nb\r" + ManyLines(157) + "c", {}, ""},
        {"--strict notes them",
         "a\nb\n" + ManyLines(157) + "c",
         {{"1:2:", "note: line ends with LF alone, read like CR LF (and on 1 more line)"},
          {"160:2:", "note: last line has no line end"}},
         "--strict"},
        {"line past the line buffer",
         FullText(std::string(200, 'a') + "\r\n"),
         {{"1:41:", "40"}, {"1:157:", "200 bytes"}},
         ""},
        {"NUL byte", FullText(std::string("ab\0cd\r\n", 7)), {{"1:3:", "NUL"}}, ""},
    };
    // Numbering gives each case its own file (lint1.txt, lint2.txt, ...), and that name is also
    // the prefix every finding must start with.
    int serial = 0;
    for (const LintCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string name = "lint" + std::to_string(++serial) + ".txt";
        // The NUL case builds its string with an explicit length of 7 so the NUL byte is part of
        // c.Text.
        ASSERT_TRUE(resfixture::WriteFile(name, resfixture::ToBytes(c.Text)));
        const LintRun run = RunLint(std::string(c.Options) + " " + name);
        // Any finding, notes included, must give status 1. Only a case with no findings may exit
        // 0.
        EXPECT_EQ(run.Status, c.Findings.empty() ? 0 : 1) << run.Output;
        const std::vector<std::string> lines = OutputLines(run.Output);
        // ASSERT ends the test here on a count mismatch, so the loop below never reads past
        // Findings.
        ASSERT_EQ(lines.size(), c.Findings.size()) << run.Output;
        for (size_t i = 0; i < lines.size(); ++i) {
            // rfind(x, 0) == 0 checks that the line starts with x, for example "lint2.txt:1:45:".
            EXPECT_EQ(lines[i].rfind(name + ":" + c.Findings[i].first, 0), 0u) << lines[i];
            // The message part may appear anywhere in the line.
            EXPECT_NE(lines[i].find(c.Findings[i].second), std::string::npos) << lines[i];
        }
    }
}

TEST_F(LintTool, PagesShowTheScreenText) {
    // Row 1 expects the <c2> tag to take no cell. Row 2 holds the two findings: the unknown <x1>
    // and the '~'.
    ASSERT_TRUE(resfixture::WriteFile("pages.txt", resfixture::ToBytes(FullText("ab<c2>cd\r\n<x1>e~\r\n"))));
    const LintRun run = RunLint("--pages pages.txt");
    EXPECT_EQ(run.Status, 1);
    const std::vector<std::string> lines = OutputLines(run.Output);
    // Two findings ('<x1>' and '~'), then eight pages of a title and 20 rows.
    ASSERT_EQ(lines.size(), 2u + 8 * 21);
    // Index 2, because the two finding lines come before the pages.
    EXPECT_EQ(lines[2], "-- page 1 --");
    // Each shown row is padded with spaces to 40 cells: "abcd" plus 36.
    EXPECT_EQ(lines[3], "abcd" + std::string(36, ' '));
    // <x1> takes no cell, and '~' fills exactly one cell with a three-byte character, so 38 spaces
    // make up the 40.
    EXPECT_EQ(lines[4], "e\xE2\x96\x88" + std::string(38, ' '));
    // Each page is one title line plus 20 rows, so page 2's title comes 21 lines after page 1's.
    EXPECT_EQ(lines[2 + 21], "-- page 2 --");
}

TEST_F(LintTool, UsageAndInputErrors) {
    const struct {
        const char* Args;
        int Status;
        const char* Says; // part of the one line on stderr or stdout
    } cases[] = {
        {"", 2, "no page text named; try tamrix-lint --help"},
        {"--bogus x.txt", 2, "unknown option --bogus; try tamrix-lint --help"},
        {"no-such-file.txt", 1, "tamrix-lint: no-such-file.txt: No such file or directory"},
        {"--help", 0, "usage: tamrix-lint"},
        {"--version", 0, "tamrix-lint "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Args);
        const LintRun run = RunLint(c.Args);
        EXPECT_EQ(run.Status, c.Status);
        EXPECT_NE(run.Output.find(c.Says), std::string::npos) << run.Output;
        // Usage errors (status 2) and unreadable input (status 1) must say so in exactly one line.
        // Help and version output may be longer.
        if (c.Status != 0) {
            EXPECT_EQ(OutputLines(run.Output).size(), 1u) << run.Output;
        }
    }
}

TEST_F(LintTool, SeveralFilesAndStandardInput) {
    ASSERT_TRUE(resfixture::WriteFile("one.txt", resfixture::ToBytes(FullText("a~\r\n"))));
    ASSERT_TRUE(resfixture::WriteFile("two.txt", resfixture::ToBytes(FullText("fine\r\n"))));
    ASSERT_TRUE(resfixture::WriteFile("three.txt", resfixture::ToBytes(FullText("b\t\r\n"))));
    // Files are reported in the order given. two.txt is clean and adds nothing, so only one.txt
    // and three.txt appear.
    const LintRun run = RunLint("one.txt two.txt three.txt");
    EXPECT_EQ(run.Status, 1);
    const std::vector<std::string> lines = OutputLines(run.Output);
    ASSERT_EQ(lines.size(), 2u) << run.Output;
    EXPECT_EQ(lines[0].rfind("one.txt:1:2:", 0), 0u);
    EXPECT_EQ(lines[1].rfind("three.txt:1:2:", 0), 0u);

    // "-" makes the tool read standard input, which the shell redirects from the file.
    EXPECT_EQ(RunLint("- < two.txt").Status, 0);
    const LintRun piped = RunLint("- < one.txt");
    // Findings read from standard input are named "<stdin>" where a file name would stand.
    EXPECT_EQ(piped.Output.rfind("<stdin>:1:2:", 0), 0u) << piped.Output;
}

// What is no page text is said in one line instead of hundreds of findings,
// and nothing that is not a regular file is waited on or read without end.
TEST_F(LintTool, RefusesWhatIsNoPageText) {
    // A zero-filled buffer with a few little-endian fields and a name set. The case below expects
    // the tool to call it a Tamrix archive instead of reporting findings on its bytes.
    resfixture::Bytes archive(16 + 80 + 4, 0);
    resfixture::PutLe32(archive, 8, 16);
    resfixture::PutLe32(archive, 12, 1);
    resfixture::PutLe32(archive, 16 + 12, 4);
    std::memcpy(&archive[16 + 16], "tamrix.txt", 10);
    ASSERT_TRUE(resfixture::WriteFile("pages.dat", archive));
    // 1094 zero bytes led by "BM"; its case expects it named a BMP picture.
    resfixture::Bytes bmp(1078 + 16, 0);
    bmp[0] = 'B';
    bmp[1] = 'M';
    ASSERT_TRUE(resfixture::WriteFile("picture.bmp", bmp));
    // One byte past 1 MiB, just over the 1048576 the message names.
    ASSERT_TRUE(resfixture::WriteFile("huge.txt", resfixture::Bytes((1 << 20) + 1, 'a')));
    // The next files are not regular files. A FIFO with no writer blocks a reader that opens it, a
    // folder cannot be read as text, /dev/zero never ends, and two links to each other fail with
    // too many levels of links.
    ASSERT_EQ(mkfifo("fifo.txt", 0600), 0);
    ASSERT_EQ(mkdir("folder.txt", 0700), 0);
    ASSERT_EQ(symlink("/dev/zero", "zero.txt"), 0);
    ASSERT_EQ(symlink("loop-b.txt", "loop-a.txt"), 0);
    ASSERT_EQ(symlink("loop-a.txt", "loop-b.txt"), 0);
    const struct {
        const char* Name;
        const char* Says;
    } cases[] = {
        {"pages.dat", "pages.dat: not a page text but a Tamrix archive"},
        {"picture.bmp", "picture.bmp: not a page text but a BMP picture"},
        {"huge.txt", "huge.txt: too large for a page text (more than 1048576 bytes)"},
        {"fifo.txt", "fifo.txt: a FIFO, not a regular file"},
        {"folder.txt", "folder.txt: a folder, not a regular file"},
        {"zero.txt", "zero.txt: a character device, not a regular file"},
        {"loop-a.txt", "loop-a.txt: Too many levels of symbolic links"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        // A hang shows as timeout's status 124 instead of blocking the test.
        const LintRun run = RunLint(std::string(c.Name) + " </dev/null", "timeout 20 ");
        EXPECT_EQ(run.Status, 1);
        // The whole output must be this one line, so any findings printed as well fail the case.
        EXPECT_EQ(run.Output, std::string("tamrix-lint: ") + c.Says + "\n");
    }
    // Root reads any file, so a file without read permission proves nothing
    // there (CI runs as root).
    if (geteuid() != 0) {
        ASSERT_TRUE(resfixture::WriteFile("locked.txt", resfixture::ToBytes("a\r\n")));
        // Mode 0 removes every permission, so a non-root open fails with EACCES, whose message is
        // "Permission denied".
        ASSERT_EQ(chmod("locked.txt", 0), 0);
        const LintRun run = RunLint("locked.txt");
        EXPECT_EQ(run.Status, 1);
        EXPECT_EQ(run.Output, "tamrix-lint: locked.txt: Permission denied\n");
    }
}

} // namespace
