// Whole-number rounding and powers of two done with integer conversions and bit operations, so
// the program needs no maths library: mapping it costs more resident memory than the rest of the
// program's own code. Each function gives exactly what its libm counterpart gives.
#pragma once

#include <algorithm>
#include <bit>
#include <cstdint>
#include <ctime>

namespace quorl {

namespace rounding {

// From 2^52 on every double is whole, and below it a conversion to int64 is exact.
constexpr double TwoTo52 = 4503599627370496.0;
constexpr std::uint64_t SignBit = 1ULL << 63;

constexpr double magnitude(double x) {
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(x) & ~SignBit);
}
// `size` (not negative) carrying the sign of `x`, which keeps floor(-0.0) and friends at -0.0.
constexpr double signedLike(double size, double x) {
    return std::bit_cast<double>(std::bit_cast<std::uint64_t>(size) |
                                 (std::bit_cast<std::uint64_t>(x) & SignBit));
}

} // namespace rounding

// floor(): the largest whole number not above x; NaN and infinities come back as they are.
constexpr double floorOf(double x) {
    if (!(rounding::magnitude(x) < rounding::TwoTo52)) return x;
    const double towardZero = static_cast<double>(static_cast<std::int64_t>(x));
    if (towardZero > x) return towardZero - 1;
    return towardZero == 0 ? rounding::signedLike(0, x) : towardZero;
}

// ceil().
constexpr double ceilOf(double x) { return -floorOf(-x); }

// nearbyint() in the default rounding mode: the nearest whole number, an exact half going to
// the even neighbour; the sign of x is kept (-0.4 gives -0.0).
constexpr double nearestEven(double x) {
    if (!(rounding::magnitude(x) < rounding::TwoTo52)) return x;
    std::int64_t r = static_cast<std::int64_t>(x);
    const double rest = rounding::magnitude(x - static_cast<double>(r));  // exact below 2^52
    if (rest > 0.5 || (rest == 0.5 && (r & 1) != 0)) r += x < 0 ? -1 : 1;
    return rounding::signedLike(rounding::magnitude(static_cast<double>(r)), x);
}

// lround(): the nearest whole number, an exact half going away from zero. Like glibc's on
// x86-64, NaN and values outside the range of long give LONG_MIN.
constexpr long nearestAway(double x) {
    if (rounding::magnitude(x) < rounding::TwoTo52) {
        long r = static_cast<long>(x);
        if (rounding::magnitude(x - static_cast<double>(r)) >= 0.5) r += x < 0 ? -1 : 1;
        return r;
    }
    constexpr double TwoTo63 = 9223372036854775808.0;
    if (x >= -TwoTo63 && x < TwoTo63) return static_cast<long>(x);  // already whole
    return static_cast<long>(rounding::SignBit);
}

// ldexp(1.0, e): 2^e, a subnormal below 2^-1022, 0 below 2^-1074, infinity above 2^1023.
constexpr double powerOfTwo(int e) {
    if (e > 1023) return std::bit_cast<double>(0x7FFULL << 52);
    if (e >= -1022) return std::bit_cast<double>(static_cast<std::uint64_t>(e + 1023) << 52);
    if (e >= -1074) return std::bit_cast<double>(1ULL << (e + 1074));
    return 0.0;
}

// The whole part of fabs(fmod(x, divisor)) for finite x and a whole divisor a double holds
// exactly (10^18 is one), in integers.
// Every double from 2^53 on is m * 2^e with a whole m below 2^53; the remainder of that is
// built up one doubling at a time.
constexpr std::uint64_t wholeRemainder(double x, std::uint64_t divisor) {
    const double size = rounding::magnitude(x);
    if (size < static_cast<double>(divisor)) return static_cast<std::uint64_t>(size);
    const auto bits = std::bit_cast<std::uint64_t>(size);
    if (size < 2 * rounding::TwoTo52) return static_cast<std::uint64_t>(size) % divisor;
    const int exponent = static_cast<int>(bits >> 52) - 1075;
    unsigned __int128 r = ((bits & ((1ULL << 52) - 1)) | (1ULL << 52)) % divisor;
    for (int i = 0; i < exponent; ++i) r = (r * 2) % divisor;
    return static_cast<std::uint64_t>(r);
}

// A span of seconds for the sleeping and waiting calls: whole seconds and nanoseconds, the
// nanoseconds truncated (never up to a full second). Negative spans and NaN give zero; spans
// beyond what time_t holds are cut to a thousand million years.
inline timespec timespecOf(double seconds) {
    timespec ts{};
    if (!(seconds > 0)) return ts;
    constexpr double Longest = 3.1536e16;
    if (seconds >= Longest) {
        ts.tv_sec = static_cast<time_t>(Longest);
        return ts;
    }
    const double whole = floorOf(seconds);
    ts.tv_sec = static_cast<time_t>(whole);
    ts.tv_nsec = std::min(static_cast<long>((seconds - whole) * 1e9), 999999999L);
    return ts;
}

} // namespace quorl
