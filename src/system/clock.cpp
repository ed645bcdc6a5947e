// Local time from the realtime clock, waits on the monotonic one.
#include "system/clock.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <unistd.h>

#include "platform/rounding.h"

namespace quorl {

double monotonicSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) / 1e9;
}

LocalTime SystemClock::now() {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    std::tm tm{};
    localtime_r(&ts.tv_sec, &tm);
    // One clock reading feeds both the whole fields and the fraction, so second and
    // secondsSinceMidnight agree: 01:01:01.5 gives 3661.5.
    LocalTime t;
    t.day = tm.tm_mday;
    t.month = tm.tm_mon + 1;
    t.year = tm.tm_year + 1900;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    t.secondsSinceMidnight = tm.tm_hour * 3600.0 + tm.tm_min * 60.0 + tm.tm_sec +
                             static_cast<double>(ts.tv_nsec) / 1e9;
    return t;
}

void SystemClock::pumpUntil(double deadline) {
    if (pump_) {
        pump_(deadline);
        return;
    }
    if (std::isinf(deadline)) {
        // pause() returns after each handled signal, hence the loop; an infinite deadline never
        // returns.
        for (;;) pause();
    }
    timespec until = timespecOf(deadline);
    // The deadline is absolute, so sleeping again after a signal does not lengthen the wait, and
    // one already past returns at once.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
    }
}

} // namespace quorl
