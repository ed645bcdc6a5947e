// The real clock: the local time as the system gives it, and sleeps that end at the monotonic
// deadline or leave the waiting to the terminal's pump.
#include <gtest/gtest.h>

#include <ctime>

#include "system/clock.h"

namespace quorl {
namespace {

// The bounds are read from the clock that now() reads: time(2) comes from the kernel's coarse
// clock, which may still show the second before one that CLOCK_REALTIME has already begun.
std::time_t realtimeSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return ts.tv_sec;
}

TEST(SystemClock, LocalTimeAgreesWithTheSystem) {
    SystemClock clock;
    const std::time_t before = realtimeSeconds();
    const LocalTime t = clock.now();
    const std::time_t after = realtimeSeconds();
    std::tm lo{}, hi{};
    localtime_r(&before, &lo);
    localtime_r(&after, &hi);
    EXPECT_GE(t.year, lo.tm_year + 1900);
    EXPECT_LE(t.year, hi.tm_year + 1900);
    const int whole = t.hour * 3600 + t.minute * 60 + t.second;
    EXPECT_EQ(static_cast<int>(t.secondsSinceMidnight), whole);
    const int loSecs = lo.tm_hour * 3600 + lo.tm_min * 60 + lo.tm_sec;
    const int hiSecs = hi.tm_hour * 3600 + hi.tm_min * 60 + hi.tm_sec;
    if (loSecs <= hiSecs) {  // not across midnight
        EXPECT_GE(whole, loSecs);
        EXPECT_LE(whole, hiSecs);
        EXPECT_EQ(t.day, lo.tm_mday);
        EXPECT_EQ(t.month, lo.tm_mon + 1);
    }
}

TEST(SystemClock, SleepsUntilTheMonotonicDeadline) {
    SystemClock plain;
    const double deadline = plain.monotonic() + 0.02;
    plain.pumpUntil(deadline);
    EXPECT_GE(plain.monotonic(), deadline);

    double asked = 0;
    SystemClock pumped([&asked](double d) { asked = d; });
    pumped.pumpUntil(12.5);
    EXPECT_EQ(asked, 12.5) << "the terminal's pump does the waiting";
}


} // namespace
} // namespace quorl
