// The synced show's schedule: the page at rest and the step of the next turn
// from the wall clock, the pages with text and the rest time.
#include <gtest/gtest.h>

#include <vector>

#include "app/schedule.h"

namespace {

TEST(SyncSchedule, TurnTakesTheTicksOfADropAndRise) {
    // 81 ticks down past 20, 81 back below 0.
    EXPECT_EQ(SyncTurnTicks(), 162);
}

TEST(SyncSchedule, PageAndTurnFromTheWallClock) {
    // Pages 1, 2, 3 with text, a second of rest: 50 steps of rest and 162 of
    // turn make a 212-step slot, 636 steps a cycle.
    const uint32_t three = 0x07;
    const int64_t day = 1797120000000; // a wall time in 2026
    struct Case {
        const char* Name;
        int64_t WallMs;
        uint32_t Pages;
        int32_t AutoMs;
        SyncPlan Expected;
    };
    const Case cases[] = {
        {"the epoch: first page at rest", 0, three, 1000, {0, 1, 0, 50, 50}},
        {"the last millisecond of the rest", 999, three, 1000, {0, 1, 0, 50, 50}},
        {"the turn's first step", 1000, three, 1000, {0, 1, 1, 50, 50}},
        {"the turn's last step", 1000 + 161 * 20 + 19, three, 1000, {0, 1, 1, 50, 50}},
        {"the next page at rest", 1000 + 162 * 20, three, 1000, {1, 2, 0, 262, 50}},
        {"the last turn of the cycle wraps to the first page", 635 * 20, three, 1000, {2, 0, 1, 474, 50}},
        {"the next cycle", 636 * 20, three, 1000, {0, 1, 0, 686, 50}},
        {"before the epoch", -20, three, 1000, {2, 0, 1, -162, 50}},
        {"pages without text are left out", 212 * 20, 0x85, 1000, {2, 7, 0, 262, 50}},
        {"a rest is rounded up to whole steps", 0, three, 1010, {0, 1, 0, 51, 51}},
        {"one page rests for good", 123456789, 0x08, 1000, {3, 3, 0, -1, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.Name);
        SyncPlan plan = {-9, -9, -9, -9, -9};
        ASSERT_EQ(SyncSchedule(c.WallMs, c.Pages, c.AutoMs, &plan), 1);
        EXPECT_EQ(plan.Page, c.Expected.Page);
        EXPECT_EQ(plan.Next, c.Expected.Next);
        EXPECT_EQ(plan.Turning, c.Expected.Turning);
        EXPECT_EQ(plan.TurnStep, c.Expected.TurnStep);
        EXPECT_EQ(plan.RestSteps, c.Expected.RestSteps);
    }
    SyncPlan plan;
    EXPECT_EQ(SyncSchedule(0, 0, 1000, &plan), 0);

    // Over a whole cycle at today's wall times: every page with text rests
    // once, in order, and each turn starts one slot after the last.
    const uint32_t pages = 0x5B; // 1, 2, 4, 5, 7
    const int32_t autoMs = 20000;
    const int64_t slot = 1000 + 162, cycle = 5 * slot;
    std::vector<int32_t> rested;
    int64_t lastTurn = 0;
    for (int64_t step = day / 20; step < day / 20 + cycle; ++step) {
        ASSERT_EQ(SyncSchedule(step * 20, pages, autoMs, &plan), 1);
        if (plan.TurnStep == step) {
            if (lastTurn) {
                EXPECT_EQ(step - lastTurn, slot);
            }
            lastTurn = step;
            rested.push_back(plan.Page);
        }
    }
    ASSERT_EQ(rested.size(), 5u);
    const int32_t order[] = {0, 1, 3, 4, 6};
    size_t first = 0;
    while (order[first] != rested[0]) ++first;
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(rested[i], order[(first + i) % 5]);
}

} // namespace
