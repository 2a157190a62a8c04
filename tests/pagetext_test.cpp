// The page parser: tag rules, line ends from disk and from the archive, the
// blanking and filling of rows, and text beyond the grid and line limits.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "pagetext/pagetext.h"
#include "resfixture.h"

using resfixture::ToBytes;

namespace {

constexpr unsigned char Unwritten = '#';
constexpr int32_t UnwrittenAttr = -7;

enum Source { Disk, Archive };

struct Grids {
    // Exactly sized on the heap, so a write past either grid is caught.
    std::vector<unsigned char> Chars = std::vector<unsigned char>(PageGridCells, Unwritten);
    std::vector<int32_t> Attrs = std::vector<int32_t>(PageGridCells, UnwrittenAttr);
    std::string Row(int r) const { return std::string((const char*)&Chars[r * 40], 40); }
};

std::string Padded(std::string s) {
    s.resize(40, ' ');
    return s;
}

// Built with snprintf: string concatenation here trips a false GCC 12 warning.
std::string Numbered(const char* format, int n) {
    char text[32];
    std::snprintf(text, sizeof text, format, n);
    return text;
}

std::string Lines(int count, const std::string& end = "\r\n") {
    std::string s;
    for (int i = 0; i < count; ++i) {
        s += Numbered("L%d", i);
        s += end;
    }
    return s;
}

// Opens the text from a loose file or an archive entry and runs the reading
// loop over grids that start out marked, so unwritten cells show.
int32_t ReadFrom(Source source, const std::string& text, Grids& g) {
    static int serial = 0;
    const std::string name = Numbered("p%d.txt", ++serial);
    if (source == Disk) {
        if (!resfixture::WriteFile(name, ToBytes(text))) return -1;
    } else if (!resfixture::UseArchive(Numbered("p%d.dat", serial), {{name, ToBytes(text)}})) {
        return -1;
    }
    ResStream* stream = ResOpen(name.c_str(), "rb");
    if (!stream) return -1;
    const int32_t lines = ReadPageBook(stream, g.Chars.data(), g.Attrs.data(), nullptr, nullptr);
    ResClose(stream);
    return lines;
}

class PageText : public ::testing::Test {
  protected:
    void SetUp() override { folder_.Enter("pagetext_test"); }
    TestFolder folder_;
};

struct ParseCase {
    const char* Name;
    Source From;
    std::string Text;
    int32_t LinesRead;
    std::vector<std::string> Rows;              // rows from 0; '#' = never written
    std::vector<std::pair<int, int32_t>> Attrs; // cell index, attribute (-7: never written)
};

TEST_F(PageText, LinesBecomeRowsByTheTagRules) {
    const std::string forty(40, 'w');
    const std::vector<ParseCase> cases = {
        {"colour tag in the middle",
         Archive,
         "AB<c2>CD\r\n",
         1,
         {"ABCD"},
         {{0, 0}, {1, 0}, {2, 2}, {3, 0}, {4, 0}, {5, UnwrittenAttr}}},
        {"effect carried to later lines until a colour tag",
         Archive,
         "<b3>XY\r\nQ\r\n<c1>R\r\nS\r\n",
         4,
         {"XY", "Q", "R", "S"},
         {{0, 23}, {1, 23}, {40, 23}, {80, 1}, {120, 0}}},
        {"f effect", Archive, "<f7>ab\r\n", 1, {"ab"}, {{0, 47}, {1, 47}}},
        {"back-to-back tags show the second as text",
         Archive,
         "<c5><b1>Z\r\n",
         1,
         {"<b1>Z"},
         {{0, 5}, {1, 0}, {2, 0}, {3, 0}, {4, 0}}},
        {"40-character line: its stop character goes to the next row",
         Archive,
         forty + "\r\nnext\r\n",
         2,
         {forty, "next"},
         {}},
        {"colour tag at the end of a line colours the blanked cell", Archive, "AB<c3>\r\n", 1, {"AB"}, {{2, 3}}},
        {"lower-case colour digit", Archive, "<ca>K\r\n", 1, {"K"}, {{0, 42}}},
        {"colour tag 0 stores 0", Archive, "<c0>K\r\n", 1, {"K"}, {{0, 0}}},
        {"unknown letter is removed", Archive, "<x7>K\r\n", 1, {"K"}, {{0, UnwrittenAttr}}},
        {"< without > three on is text", Archive, "a<bc d\r\n", 1, {"a<bc d"}, {{1, UnwrittenAttr}}},
        {"literal < under an effect gets it", Archive, "<f2>a<b\r\n", 1, {"a<b"}, {{0, 42}, {1, 42}, {2, 42}}},
        {"< right before the line end", Archive, "ab<\r\n", 1, {"ab<"}, {}},
        {"blank line", Archive, "\r\nx\r\n", 2, {"", "x"}, {}},
        {"first byte 0 gives a blank row",
         Archive,
         std::string("\0XY\r\nZ\r\n", 7),
         2,
         {"", "Z"},
         {{0, UnwrittenAttr}}},
        {"LF line ends keep every character", Archive, "AB\nCD\nEF\n", 3, {"AB", "CD", "EF"}, {}},
        {"CR line ends keep every character", Disk, "AB\rCD\rEF\r", 3, {"AB", "CD", "EF"}, {}},
        {"LF line ends from disk", Disk, "AB\nCD\n", 3, {"AB", "CD", ""}, {}},
        {"last line without line end, archive", Archive, "AB\r\nCD", 2, {"AB", "CD"}, {}},
        {"last line without line end, disk", Disk, "AB\r\nCD", 2, {"AB", "CD"}, {}},
        // A loose file reports its end only after a read has failed: one
        // more, empty, line.
        {"disk file ending in CR LF reads one blank row more", Disk, "AB\r\n", 2, {"AB", ""}, {}},
        {"12 lines: the rest of page 0 is filled",
         Archive,
         Lines(12),
         12,
         {"L0", "L1", "L2", "L3",  "L4",  "L5", "L6",
          "L7", "L8", "L9", "L10", "L11", "",   "",
          "",   "",   "",   "",    "",    "",   std::string(40, '#')},
         {{12 * 40, UnwrittenAttr}}},
        {"30 lines from the archive leave page 1's rest unwritten", Archive, Lines(30), 30, {}, {}},
        {"empty file: page 0 is spaces",
         Archive,
         "",
         0,
         {"", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "", std::string(40, '#')},
         {}},
    };
    for (const ParseCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Grids g;
        EXPECT_EQ(ReadFrom(c.From, c.Text, g), c.LinesRead);
        for (size_t r = 0; r < c.Rows.size(); ++r)
            EXPECT_EQ(g.Row((int)r), c.Rows[r] == std::string(40, '#') ? c.Rows[r] : Padded(c.Rows[r])) << "row " << r;
        for (const auto& a : c.Attrs) EXPECT_EQ(g.Attrs[a.first], a.second) << "cell " << a.first;
    }
}

TEST_F(PageText, ThirtyLinesFromDiskAndArchive) {
    Grids fromArchive, fromDisk;
    EXPECT_EQ(ReadFrom(Archive, Lines(30), fromArchive), 30);
    EXPECT_EQ(ReadFrom(Disk, Lines(30), fromDisk), 31);
    EXPECT_EQ(fromArchive.Row(29), Padded("L29"));
    EXPECT_EQ(fromArchive.Row(30), std::string(40, '#'));
    EXPECT_EQ(fromDisk.Row(30), Padded(""));
    for (int r = 31; r < 40; ++r) {
        EXPECT_EQ(fromArchive.Row(r), std::string(40, '#'));
        EXPECT_EQ(fromDisk.Row(r), std::string(40, '#'));
    }
}

TEST_F(PageText, LongLinesAndLongFilesStayInsideTheirBuffers) {
    // The last of 20 lines runs over three rows; the reader cuts it after 156
    // characters and its stop character, and nothing after it rewrites it.
    Grids g;
    EXPECT_EQ(ReadFrom(Archive, Lines(19) + std::string(300, 'x') + "\r\n", g), 20);
    EXPECT_EQ(g.Row(19), std::string(40, 'x'));
    EXPECT_EQ(g.Row(21), std::string(40, 'x'));
    EXPECT_EQ(g.Row(22), std::string(36, 'x') + "\r###");
    EXPECT_EQ(g.Row(23), std::string(40, '#'));

    // Reading stops with the grid full: lines past grid row 174 are never
    // read, so a text without end costs no more. A long line in the last row
    // is cut at the grid's end.
    Grids h;
    const std::string text = Lines(174) + std::string(150, 'y') + "\r\n" + Lines(30);
    EXPECT_EQ(ReadFrom(Disk, text, h), 175);
    EXPECT_EQ(h.Row(173), Padded("L173"));
    EXPECT_EQ(h.Row(174), std::string(40, 'y'));
}

TEST_F(PageText, LoadPageBookClearsTheGridsFirst) {
    Grids g;
    LoadPageBook("missing.txt", g.Chars.data(), g.Attrs.data());
    for (int i = 0; i < PageGridCells; ++i) {
        ASSERT_EQ(g.Chars[i], ' ') << i;
        ASSERT_EQ(g.Attrs[i], 0) << i;
    }
    ASSERT_TRUE(resfixture::WriteFile("book.txt", ToBytes("a<c7>b\r\n<x1>c\r\n")));
    Grids h;
    LoadPageBook("book.txt", h.Chars.data(), h.Attrs.data());
    EXPECT_EQ(h.Row(0), Padded("ab"));
    EXPECT_EQ(h.Row(1), Padded("c"));
    EXPECT_EQ(h.Attrs[1], 7);
    EXPECT_EQ(h.Attrs[40], 0); // would be undefined without the clearing
    EXPECT_EQ(h.Row(174), Padded(""));
}

TEST_F(PageText, TraceTellsWhatBecameOfEachByte) {
    Grids g;
    int32_t effect = 0;
    PageLineTrace trace;
    const std::string line = "a<c5><b>\r";
    EXPECT_EQ(PlacePageLine((const unsigned char*)line.data(), (int32_t)line.size(), 0, &effect, g.Chars.data(),
                            g.Attrs.data(), &trace),
              5);
    const unsigned char roles[] = {ByteText,    ByteTag,  ByteTag,  ByteTag,  ByteTag,
                                   ByteTagText, ByteText, ByteText, ByteText, ByteUnread};
    const int32_t cells[] = {0, 1, 1, 1, 1, 1, 2, 3, 4, 0};
    for (int p = 0; p < 10; ++p) {
        EXPECT_EQ(trace.Role[p], roles[p]) << p;
        EXPECT_EQ(trace.Cell[p], cells[p]) << p;
    }
    EXPECT_EQ(trace.Cells, 5);
    EXPECT_EQ(g.Row(0), Padded("a<b>"));
}

// Live fields: where they go in the line and what the table lists.
TEST_F(PageText, LiveFieldsTakeTheirCellsAndAreListed) {
    struct FieldCase {
        const char* Name;
        std::string Line;
        std::string Row;                 // row 0 as laid out
        std::vector<LiveField> Expected; // the table
        std::vector<std::pair<int, int32_t>> Attrs;
    };
    const std::vector<FieldCase> cases = {
        {"clock after text", "at <t0> now\r", "at --:-- now", {{3, 5, FieldClock, -1}}, {{3, 0}, {7, 0}}},
        {"clock with seconds", "<t1>!\r", "--:--:--!", {{0, 8, FieldClockSeconds, -1}}, {}},
        {"countdown: the time is part of the tag",
         "<n0>21:00 compo\r",
         "--:-- compo",
         {{0, 5, FieldCountdown, 21 * 3600}},
         {}},
        {"countdown with seconds to midnight", "<n1>00:00x\r", "--:--:--x", {{0, 8, FieldCountdownSeconds, 0}}, {}},
        {"malformed time stays text", "<n0>9:00 x\r", "--:--9:00 x", {{0, 5, FieldCountdown, -1}}, {}},
        {"hour out of range stays text", "<n0>24:00\r", "--:--24:00", {{0, 5, FieldCountdown, -1}}, {}},
        {"under an effect the field's cells take it",
         "<b1>a<t0>b\r",
         "a--:--b",
         {{1, 5, FieldClock, -1}},
         {{1, 21}, {5, 21}, {6, 21}}},
        // Only what fits in the row ticks; the rest runs into the next row.
        {"cut at column 40",
         std::string(37, '.') + "<t0>\r",
         std::string(37, '.') + "--:",
         {{37, 3, FieldClock, -1}},
         {}},
        {"other values of t and n are unknown tags as before", "<t2>a<n9>b\r", "ab", {}, {}},
        {"after a tag the field's tag is text", "<c2><t0>\r", "<t0>", {}, {}},
    };
    for (const FieldCase& c : cases) {
        SCOPED_TRACE(c.Name);
        Grids g;
        int32_t effect = 0;
        PageFields* fields = new PageFields;
        fields->Count = 0;
        PlacePageLineFields((const unsigned char*)c.Line.data(), (int32_t)c.Line.size(), 0, &effect, g.Chars.data(),
                            g.Attrs.data(), fields, nullptr);
        EXPECT_EQ(g.Row(0), Padded(c.Row));
        ASSERT_EQ(fields->Count, (int32_t)c.Expected.size());
        for (size_t i = 0; i < c.Expected.size(); ++i) {
            EXPECT_EQ(fields->Fields[i].Cell, c.Expected[i].Cell);
            EXPECT_EQ(fields->Fields[i].Width, c.Expected[i].Width);
            EXPECT_EQ(fields->Fields[i].Kind, c.Expected[i].Kind);
            EXPECT_EQ(fields->Fields[i].Target, c.Expected[i].Target);
        }
        for (const auto& a : c.Attrs) EXPECT_EQ(g.Attrs[a.first], a.second) << "cell " << a.first;
        delete fields;
    }

    // The book's fields by grid cell, over lines and pages; the grids are
    // the same with or without the table.
    const std::string text = "x<t0>\r\n" + Lines(20) + "  <n1>12:30\r\n";
    Grids with, without;
    PageFields* fields = new PageFields;
    ResStream* stream = nullptr;
    ASSERT_TRUE(resfixture::UseArchive("fields.dat", {{"fields.txt", ToBytes(text)}}));
    stream = ResOpen("fields.txt", "rb");
    ASSERT_TRUE(stream);
    ReadPageBookFields(stream, with.Chars.data(), with.Attrs.data(), fields, nullptr, nullptr);
    ResClose(stream);
    ReadFrom(Archive, text, without);
    EXPECT_EQ(with.Chars, without.Chars);
    EXPECT_EQ(with.Attrs, without.Attrs);
    ASSERT_EQ(fields->Count, 2);
    EXPECT_EQ(fields->Fields[0].Cell, 1);
    EXPECT_EQ(fields->Fields[1].Cell, 21 * 40 + 2);
    EXPECT_EQ(fields->Fields[1].Target, 12 * 3600 + 30 * 60);
    delete fields;
}

// What a field shows at a wall time.
TEST_F(PageText, LiveFieldCellsAtAWallTime) {
    struct CellCase {
        const char* Tag; // the tag and its time, as written
        const char* At;  // the wall time, hh:mm:ss
        const char* Shows;
    };
    const CellCase cases[] = {
        {"<t0>", "21:05:59", "21:05"},
        {"<t1>", "21:05:59", "21:05:59"},
        {"<t0>", "00:00:00", "00:00"},
        {"<t1>", "23:59:59", "23:59:59"},
        {"<n0>21:00", "20:00:00", "01:00"},
        {"<n0>21:00", "20:58:30", "00:02"}, // minutes are counted up
        {"<n0>21:00", "20:59:01", "00:01"},
        {"<n1>21:00", "20:59:59", "00:00:01"},
        {"<n0>21:00", "21:00:00", "now  "}, // the target's minute
        {"<n1>21:00", "21:00:59", "now     "},
        {"<n0>21:00", "21:01:00", "23:59"}, // past it: the same time tomorrow
        {"<n1>21:00", "21:01:00", "23:59:00"},
        {"<n0>00:30", "23:50:00", "00:40"}, // over midnight
        {"<n0>00:00", "23:59:30", "00:01"},
        {"<n0>00:00", "00:00:10", "now  "},
        {"<n1>00:00", "12:00:00", "12:00:00"},
        {"<n0>25:00", "12:00:00", "--:--"}, // malformed: dashes whatever the time
        {"<n1>ab:cd", "12:00:00", "--:--:--"},
    };
    for (const CellCase& c : cases) {
        SCOPED_TRACE(std::string(c.Tag) + " at " + c.At);
        int32_t kind = -1;
        ASSERT_TRUE(IsLiveFieldTag((unsigned char)c.Tag[1], (unsigned char)c.Tag[2], &kind));
        const int32_t target = std::strlen(c.Tag) > 4 ? ParseTimeOfDay((const unsigned char*)c.Tag + 4, 5) : -1;
        const unsigned char* at = (const unsigned char*)c.At;
        const int32_t seconds = ParseTimeOfDay(at, 5) + (at[6] - '0') * 10 + (at[7] - '0');
        unsigned char cells[LiveFieldWidest];
        LiveFieldCells(kind, target, seconds, cells);
        EXPECT_EQ(std::string((const char*)cells, LiveFieldSize(kind)), c.Shows);
    }
    // An unknown wall time shows the field's shape.
    unsigned char cells[LiveFieldWidest];
    LiveFieldCells(FieldClockSeconds, -1, -1, cells);
    EXPECT_EQ(std::string((const char*)cells, 8), "--:--:--");
    LiveFieldCells(FieldClock, -1, SecondsPerDay, cells);
    EXPECT_EQ(std::string((const char*)cells, 5), "--:--");
}

} // namespace
