// Live fields ticking: which cells change from one second to the next, and
// only those of the page asked about are listed.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/livefields.h"
#include "pagetext/pagetext.h"

namespace {

struct Book {
    std::vector<unsigned char> Chars = std::vector<unsigned char>(PageGridCells, ' ');
    std::vector<int32_t> Attrs = std::vector<int32_t>(PageGridCells, 0);
    PageFields* Fields = new PageFields();
    int32_t Effect = 0;
    ~Book() { delete Fields; }
    void Line(int32_t row, const std::string& text) {
        PlacePageLineFields((const unsigned char*)text.data(), (int32_t)text.size(), row, &Effect, Chars.data(),
                            Attrs.data(), Fields, nullptr);
    }
    std::string Row(int32_t row) const { return std::string((const char*)&Chars[row * 40], 40).substr(0, 24); }
};

std::string Padded(const std::string& s) { return (s + std::string(24, ' ')).substr(0, 24); }

int32_t At(int h, int m, int s) { return h * 3600 + m * 60 + s; }

TEST(LiveFields, OnlyTheCellsThatChangeAreListed) {
    Book b;
    b.Line(0, "<t1> <t0>\r");        // page 0, row 0
    b.Line(1, "next <n0>12:01 x\r"); // page 0, row 1
    b.Line(20, "p2 <n1>12:00\r");    // page 1
    std::vector<int32_t> changed(PageCells);

    // The first tick replaces the dashes.
    int32_t n = TickLiveFields(b.Fields, At(11, 59, 59), b.Chars.data(), 0, changed.data());
    EXPECT_EQ(b.Row(0), Padded("11:59:59 11:59"));
    EXPECT_EQ(b.Row(1), Padded("next 00:02 x"));
    EXPECT_EQ(b.Row(20), Padded("p2 00:00:01"));
    EXPECT_EQ(n, 6 + 4 + 4); // all but the colons of page 0's fields

    struct Tick {
        int32_t At;
        std::vector<int32_t> Changed; // page 0's cells, page-relative
        const char* Row0;
        const char* Row1;
        const char* Row20;
    };
    const Tick ticks[] = {
        {At(12, 0, 0), {1, 3, 4, 6, 7, 10, 12, 13, 40 + 9}, "12:00:00 12:00", "next 00:01 x", "p2 now     "},
        {At(12, 0, 1), {7}, "12:00:01 12:00", "next 00:01 x", "p2 now     "},
        {At(12, 0, 1), {}, "12:00:01 12:00", "next 00:01 x", "p2 now     "},
        {At(12, 1, 0),
         {4, 7, 13, 40 + 5, 40 + 6, 40 + 7, 40 + 8, 40 + 9},
         "12:01:00 12:01",
         "next now   x",
         "p2 23:59:00"},
    };
    for (const Tick& t : ticks) {
        SCOPED_TRACE(t.Row0);
        n = TickLiveFields(b.Fields, t.At, b.Chars.data(), 0, changed.data());
        EXPECT_EQ(std::vector<int32_t>(changed.begin(), changed.begin() + n), t.Changed);
        EXPECT_EQ(b.Row(0), Padded(t.Row0));
        EXPECT_EQ(b.Row(1), Padded(t.Row1));
        EXPECT_EQ(b.Row(20), Padded(t.Row20));
    }
    // Page 1 asked: its cells are listed, page 0's are not.
    n = TickLiveFields(b.Fields, At(12, 1, 1), b.Chars.data(), 1, changed.data());
    EXPECT_EQ(std::vector<int32_t>(changed.begin(), changed.begin() + n), std::vector<int32_t>({7, 9, 10}));
}

} // namespace
