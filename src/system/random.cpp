// A splitmix64 generator: tiny, fast and well mixed, which is all a screen lock's prompt needs.
#include "system/random.h"

#include <cmath>

#include "platform/rounding.h"

namespace quorl {

void SystemRandom::seed(double secondsSinceMidnight) {
    // Microseconds, so two starts in the same second still differ.
    const double us = std::isfinite(secondsSinceMidnight) ? secondsSinceMidnight * 1e6 : 0;
    state_ = wholeRemainder(us, 1000000000000000000ULL);
}

float SystemRandom::next() {
    state_ += 0x9E3779B97F4A7C15ULL;
    std::uint64_t z = state_;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    z ^= z >> 31;
    // The top 24 bits fill a float's mantissa exactly; the largest value is 1 - 2^-24, which a
    // float holds without rounding up to 1.
    return static_cast<float>(z >> 40) * 0x1.0p-24f;
}

} // namespace quorl
