// The wall clock as the program reads it (GetLocalTime, GetSystemTime,
// GetSystemTimeAsFileTime) from a host's clock: calendar dates across leap
// days, the epoch and the local offset, and a clock that moves with the
// headless host's virtual one.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <time.h>

#include "platform/headless.h"
#include "platform/host.h"
#include "platform/win32.h"

namespace {

struct ClockCase {
    const char* Name;
    int64_t UtcMs;
    int32_t Offset; // seconds
    SYSTEMTIME Local;
};

TEST(WallClock, CalendarFromTheHostsClock) {
    HeadlessStart(nullptr);
    // wYear, wMonth, wDayOfWeek, wDay, wHour, wMinute, wSecond, wMilliseconds
    const ClockCase cases[] = {
        {"the epoch, a Thursday", 0, 0, {1970, 1, 4, 1, 0, 0, 0, 0}},
        {"a leap day", 1709208000123, 0, {2024, 2, 4, 29, 12, 0, 0, 123}},
        {"the day after it", 1709208000123 + 86400000, 0, {2024, 3, 5, 1, 12, 0, 0, 123}},
        {"2000 is a leap year", 951825599999, 0, {2000, 2, 2, 29, 11, 59, 59, 999}},
        {"an hour ahead of UTC", 1797119999000 - 3600000, 3600, {2026, 12, 6, 12, 23, 59, 59, 0}},
        {"ahead of UTC: the next day", 1797117000000, 3600, {2026, 12, 0, 13, 0, 10, 0, 0}},
        {"behind UTC: the day before", 1797120000000, -5 * 3600, {2026, 12, 6, 12, 19, 0, 0, 0}},
        {"before the epoch", -1, 0, {1969, 12, 3, 31, 23, 59, 59, 999}},
    };
    for (const ClockCase& c : cases) {
        SCOPED_TRACE(c.Name);
        HeadlessSetWallClock(c.UtcMs, c.Offset);
        SYSTEMTIME t;
        GetLocalTime(&t);
        EXPECT_EQ(t.wYear, c.Local.wYear);
        EXPECT_EQ(t.wMonth, c.Local.wMonth);
        EXPECT_EQ(t.wDayOfWeek, c.Local.wDayOfWeek);
        EXPECT_EQ(t.wDay, c.Local.wDay);
        EXPECT_EQ(t.wHour, c.Local.wHour);
        EXPECT_EQ(t.wMinute, c.Local.wMinute);
        EXPECT_EQ(t.wSecond, c.Local.wSecond);
        EXPECT_EQ(t.wMilliseconds, c.Local.wMilliseconds);
    }

    // UTC and the file time ignore the offset; both move with the virtual clock.
    HeadlessSetWallClock(1797120000000, 7200);
    HeadlessAdvance(61500);
    SYSTEMTIME utc, local;
    GetSystemTime(&utc);
    GetLocalTime(&local);
    EXPECT_EQ(utc.wHour, 0);
    EXPECT_EQ(utc.wMinute, 1);
    EXPECT_EQ(utc.wSecond, 1);
    EXPECT_EQ(utc.wMilliseconds, 500);
    EXPECT_EQ(local.wHour, 2);
    FILETIME f;
    GetSystemTimeAsFileTime(&f);
    const uint64_t t = (uint64_t)f.dwHighDateTime << 32 | f.dwLowDateTime;
    EXPECT_EQ(t, 116444736000000000ull + (uint64_t)(1797120000000 + 61500) * 10000);
    HeadlessStop();
}

TEST(WallClock, WithoutAHostClockTheMachinesHonouringTz) {
    // A host with no wall clock of its own: the C library's, in TZ's zone.
    Host bare = *HeadlessHost();
    bare.WallClock = nullptr;
    PlatformSetHost(&bare);
    setenv("TZ", "UTC-3", 1); // POSIX: three hours ahead of UTC
    tzset();
    SYSTEMTIME utc, local;
    GetSystemTime(&utc);
    GetLocalTime(&local);
    const int lead = ((local.wHour - utc.wHour) % 24 + 24) % 24;
    EXPECT_EQ(lead, 3);
    const time_t now = time(nullptr);
    struct tm expected;
    gmtime_r(&now, &expected);
    EXPECT_EQ(utc.wYear, expected.tm_year + 1900);
    EXPECT_EQ(utc.wDayOfWeek, expected.tm_wday);
    unsetenv("TZ");
    tzset();
    PlatformSetHost(HeadlessHost());
}

} // namespace
