// The program's random numbers: one small deterministic generator, seeded from the time of day.
#pragma once

#include <cstdint>

#include "platform/platform.h"

namespace quorl {

class SystemRandom : public Random {
public:
    void seed(double secondsSinceMidnight) override;
    // 0 <= r < 1, in steps of 2^-24 so that every value is exact in a float.
    float next() override;

private:
    std::uint64_t state_ = 0x853C49E6748FEA9BULL;  // used only if next() comes before seed()
};

} // namespace quorl
