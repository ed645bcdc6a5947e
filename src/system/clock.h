// The real clock: local date and time of day, and a monotonic clock for every wait.
#pragma once

#include <functional>

#include "platform/platform.h"

namespace quorl {

// Seconds on CLOCK_MONOTONIC, which no change of the wall clock moves.
double monotonicSeconds();

class SystemClock : public Clock {
public:
    // pump serves the terminal until a monotonic deadline, so keys typed meanwhile are kept and
    // a resize repaints. Without one (the sound check) the clock simply sleeps.
    explicit SystemClock(std::function<void(double)> pump = {}) : pump_(std::move(pump)) {}

    LocalTime now() override;
    double monotonic() override { return monotonicSeconds(); }
    // Runs the terminal's pump when there is one: it reads input, shows the console and may end
    // the process (Terminal::pumpUntil), like any wait on the terminal.
    void pumpUntil(double deadline) override;

private:
    std::function<void(double)> pump_;
};

} // namespace quorl
