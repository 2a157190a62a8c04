// tamrix-lint as a page author uses it: findings with line and column for
// what the screen will show wrongly, clean texts passing, exit statuses.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "resfixture.h"

namespace {

struct LintRun {
    int Status;
    std::string Output;
};

LintRun RunLint(const std::string& args) {
    const char* runDir = std::getenv("TAMRIX_RUN_DIR");
    std::string command = std::string(runDir ? runDir : ".") + "/tamrix-lint " + args + " 2>&1";
    LintRun run{-1, std::string()};
    FILE* p = popen(command.c_str(), "r");
    if (!p) return run;
    char chunk[4096];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, p)) > 0) run.Output.append(chunk, n);
    const int status = pclose(p);
    run.Status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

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

std::string ManyLines(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += "line\r\n";
    return s;
}

class LintTool : public ::testing::Test {
  protected:
    void SetUp() override { resfixture::EnterScratchFolder(); }
};

struct LintCase {
    const char* Name;
    std::string Text;
    // Each expected finding: "LINE:COL:" and a word of its message, in order.
    std::vector<std::pair<std::string, std::string>> Findings;
};

TEST_F(LintTool, ReportsWhatWillShowWrongly) {
    const std::vector<LintCase> cases = {
        {"clean text with tags", "<c7>party<c1> at <b1>noon\r\n<f3>rainbow *\xe7\r\n\r\n", {}},
        {"line longer than 40 cells", std::string(38, 'a') + "<c2>bcd\r\n", {{"1:45:", "40"}}},
        {"more than 160 lines", ManyLines(163), {{"161:1:", "160"}}},
        {"characters without a glyph", "a~b\x80\x01\r\n", {{"1:2:", "'~'"}, {"1:4:", "0x80"}, {"1:5:", "0x01"}}},
        {"upper-case words", "hello WORLD and X\r\n", {{"1:7:", "WORLD"}, {"1:17:", "\"X\""}}},
        {"colour tags",
         "<c0>a<ca>b<cz>c<cF>d\r\n",
         {{"1:1:", "colour 0"}, {"1:6:", "lower-case"}, {"1:11:", "hexadecimal"}}},
        {"unknown letter and back-to-back tags",
         "<x1>a<c5><b1>b\r\n",
         {{"1:1:", "unknown"}, {"1:10:", "back-to-back"}}},
        {"broken tags", "a<c5 b<b>c <= d\r\n", {{"1:2:", "no tag"}, {"1:7:", "no tag"}}},
        {"b effects without animation", "<b2>a<b3>b<b9>c\r\n", {{"1:6:", "no animation"}, {"1:11:", "no animation"}}},
        {"LF line ends", "a\nb\nc\r\n", {{"1:2:", "LF alone"}}},
        {"CR line ends and no last line end", "a\rb", {{"1:2:", "CR alone"}, {"2:2:", "no line end"}}},
        {"line past the line buffer", std::string(200, 'a') + "\r\n", {{"1:41:", "40"}, {"1:157:", "200 bytes"}}},
        {"NUL byte", std::string("ab\0cd\r\n", 7), {{"1:3:", "NUL"}}},
    };
    int serial = 0;
    for (const LintCase& c : cases) {
        SCOPED_TRACE(c.Name);
        const std::string name = "lint" + std::to_string(++serial) + ".txt";
        ASSERT_TRUE(resfixture::WriteFile(name, resfixture::ToBytes(c.Text)));
        const LintRun run = RunLint(name);
        EXPECT_EQ(run.Status, c.Findings.empty() ? 0 : 1) << run.Output;
        const std::vector<std::string> lines = OutputLines(run.Output);
        ASSERT_EQ(lines.size(), c.Findings.size()) << run.Output;
        for (size_t i = 0; i < lines.size(); ++i) {
            EXPECT_EQ(lines[i].rfind(name + ":" + c.Findings[i].first, 0), 0u) << lines[i];
            EXPECT_NE(lines[i].find(c.Findings[i].second), std::string::npos) << lines[i];
        }
    }
}

TEST_F(LintTool, PagesShowTheScreenText) {
    ASSERT_TRUE(resfixture::WriteFile("pages.txt", resfixture::ToBytes("ab<c2>cd\r\n<x1>e~\r\n")));
    const LintRun run = RunLint("--pages pages.txt");
    EXPECT_EQ(run.Status, 1);
    const std::vector<std::string> lines = OutputLines(run.Output);
    // Two findings ('<x1>' and '~'), then eight pages of a title and 20 rows.
    ASSERT_EQ(lines.size(), 2u + 8 * 21);
    EXPECT_EQ(lines[2], "-- page 1 --");
    EXPECT_EQ(lines[3], "abcd" + std::string(36, ' '));
    EXPECT_EQ(lines[4], "e\xE2\x96\x88" + std::string(38, ' '));
    EXPECT_EQ(lines[2 + 21], "-- page 2 --");
}

TEST_F(LintTool, UsageAndInputErrors) {
    EXPECT_EQ(RunLint("").Status, 2);
    EXPECT_EQ(RunLint("--bogus x.txt").Status, 2);
    EXPECT_EQ(RunLint("a.txt b.txt").Status, 2);
    const LintRun missing = RunLint("no-such-file.txt");
    EXPECT_EQ(missing.Status, 2);
    EXPECT_NE(missing.Output.find("no-such-file.txt"), std::string::npos);
    EXPECT_EQ(RunLint("--help").Status, 0);
}

} // namespace
