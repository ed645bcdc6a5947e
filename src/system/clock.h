// The real clock: local date and time of day, and a monotonic clock for every wait.
#pragma once

#include <functional>

#include "platform/platform.h"

namespace quorl {

// Seconds on CLOCK_MONOTONIC, which no change of the wall clock moves.
double monotonicSeconds();

class SystemClock : public Clock {
public:
    // sleeper waits until a monotonic deadline; the terminal's pump, so keys typed during a
    // sleep are kept and a resize repaints. Without one the clock simply sleeps.
    explicit SystemClock(std::function<void(double)> sleeper = {}) : sleeper_(std::move(sleeper)) {}

    LocalTime now() override;
    double monotonic() override { return monotonicSeconds(); }
    // Runs the sleeper when there is one: with the terminal's pump a sleep reads input, shows
    // the console and may end the process (Terminal::pumpUntil), like any wait on the terminal.
    void sleepUntil(double deadline) override;

private:
    std::function<void(double)> sleeper_;
};

} // namespace quorl
