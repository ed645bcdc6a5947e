// The maths-library-free rounding against the maths library itself, which stays the reference
// here (only the program must do without it): bit for bit, densely over the values the program
// rounds and sampled over every other double.
#include <gtest/gtest.h>

#include <bit>
#include <cfenv>
#include <climits>
#include <cmath>
#include <cstdint>
#include <random>

#include "text/text.h"
#include "platform/rounding.h"

namespace quorl {
namespace {

// The same double, -0.0 told from 0.0; any NaN matches any NaN.
bool same(double a, double b) {
    if (std::isnan(a) || std::isnan(b)) return std::isnan(a) && std::isnan(b);
    return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b);
}

// Every function against its reference at x; counts mismatches and reports the first few.
struct Checker {
    int failures = 0;

    void check(double x) {
        ASSERT_EQ(std::fegetround(), FE_TONEAREST);
        expect(same(floorOf(x), std::floor(x)), "floor", x);
        expect(same(ceilOf(x), std::ceil(x)), "ceil", x);
        expect(same(nearestEven(x), std::nearbyint(x)), "nearbyint", x);
        // lround beyond the range of long is unspecified; glibc's gives LONG_MIN, as ours does.
        if (!std::isnan(x) && std::fabs(x) < 9223372036854775808.0)
            expect(nearestAway(x) == std::lround(x), "lround", x);
        else
            expect(nearestAway(x) == LONG_MIN, "lround out of range", x);
    }
    void expect(bool ok, const char* what, double x) {
        if (ok) return;
        if (++failures <= 5) ADD_FAILURE() << what << " differs at " << std::hexfloat << x;
    }
};

double below(double x) { return std::nextafter(x, -INFINITY); }
double above(double x) { return std::nextafter(x, INFINITY); }

TEST(Rounding, MatchesTheMathsLibraryOnEveryQuarterAndItsNeighbours) {
    Checker c;
    for (long k = -(1L << 22); k <= (1L << 22); ++k) {
        const double x = static_cast<double>(k) / 4;  // whole numbers, halves and quarters
        for (double y : {x, below(x), above(x)}) c.check(y);
    }
    EXPECT_EQ(c.failures, 0);
}

TEST(Rounding, MatchesTheMathsLibraryAtTheEdges) {
    Checker c;
    const double edges[] = {0.0, 0.5, 1.0, 0x1p51, 0x1p52, 0x1p53, 0x1p62, 0x1p63, 0x1p64,
                            DBL_MAX, DBL_MIN, 0x1p-1074, 0.49999999999999994, INFINITY,
                            NAN, 1e18, 4503599627370495.5, 2251799813685247.5};
    for (double e : edges)
        for (double x : {e, -e})
            for (double y : {x, below(x), above(x)}) c.check(y);
    EXPECT_EQ(c.failures, 0);
}

TEST(Rounding, MatchesTheMathsLibraryOnRandomDoublesOfEveryExponent) {
    Checker c;
    std::mt19937_64 bits(20261220);
    for (int i = 0; i < 2000000; ++i) c.check(std::bit_cast<double>(bits()));
    // Mostly small magnitudes too, where the fraction matters: random exponents up to 2^60.
    std::uniform_int_distribution<int> exponent(-60, 60);
    for (int i = 0; i < 2000000; ++i) {
        const double m = std::bit_cast<double>((bits() >> 12) | 0x3FF0000000000000ULL);  // [1, 2)
        c.check((i % 2 ? -m : m) * std::ldexp(1.0, exponent(bits)));
    }
    EXPECT_EQ(c.failures, 0);
}

// The numbers the program rounds are floats read by numericValue (key codes, box corners): every
// float half and its two float neighbours, then a stride through all float bit patterns.
TEST(Rounding, RoundToIntMatchesTheMathsLibraryOverSinglePrecisionValues) {
    auto reference = [](double v) {
        const double r = std::nearbyint(v);
        if (std::isnan(r)) return INT_MIN;
        if (r >= static_cast<double>(INT_MAX)) return INT_MAX;
        if (r <= static_cast<double>(INT_MIN)) return INT_MIN;
        return static_cast<int>(r);
    };
    int failures = 0;
    auto check = [&](float f) {
        if (roundToInt(f) != reference(f) && ++failures <= 5)
            ADD_FAILURE() << "roundToInt differs at " << std::hexfloat << f;
    };
    for (int n = -(1 << 23); n < (1 << 23); ++n) {
        const float half = static_cast<float>(n) + 0.5f;  // exact below 2^23
        for (float f : {half, std::nextafter(half, -INFINITY), std::nextafter(half, INFINITY)})
            check(f);
    }
    for (std::uint64_t b = 0; b <= 0xFFFFFFFFULL; b += 251)
        check(std::bit_cast<float>(static_cast<std::uint32_t>(b)));
    EXPECT_EQ(failures, 0);
    EXPECT_EQ(numericValue("2.5"), 2.5f);
    EXPECT_EQ(roundToInt(numericValue("2.5")), 2);
    EXPECT_EQ(roundToInt(numericValue("3.5")), 4);
    EXPECT_EQ(roundToInt(numericValue("-0.5")), 0);
}

TEST(Rounding, PowerOfTwoMatchesLdexpOverEveryExponent) {
    for (int e = -1200; e <= 1200; ++e)
        EXPECT_TRUE(same(powerOfTwo(e), std::ldexp(1.0, e))) << e;
}

// The conversion the sleeping calls used before, kept as the reference.
timespec referenceTimespec(double seconds) {
    timespec ts{};
    seconds = std::max(seconds, 0.0);
    ts.tv_sec = static_cast<time_t>(std::floor(seconds));
    ts.tv_nsec = std::min(static_cast<long>((seconds - std::floor(seconds)) * 1e9), 999999999L);
    return ts;
}

TEST(Rounding, TimespecOfMatchesTheFloorFormula) {
    std::mt19937_64 bits(7);
    std::uniform_real_distribution<double> span(-10.0, 1e7);
    int failures = 0;
    auto check = [&](double s) {
        const timespec a = timespecOf(s), b = referenceTimespec(s);
        if ((a.tv_sec != b.tv_sec || a.tv_nsec != b.tv_nsec) && ++failures <= 5)
            ADD_FAILURE() << "timespecOf differs at " << std::hexfloat << s;
    };
    for (int i = 0; i < 1000000; ++i) check(span(bits));
    for (long k = 0; k < 2000000; ++k) check(static_cast<double>(k) * 1e-6);  // every microsecond
    for (double s : {0.0, -0.0, 0.999999999, 0.9999999999999999, 1.0, 86400.0, 1e15})
        for (double y : {s, below(s), above(s)}) check(y);
    EXPECT_EQ(failures, 0);
    // Where the old formula had no defined result, the span is cut: never negative, never beyond.
    for (double s : {double(NAN), -double(INFINITY)}) EXPECT_EQ(timespecOf(s).tv_sec, 0) << s;
    for (double s : {double(INFINITY), 1e300}) {
        EXPECT_GT(timespecOf(s).tv_sec, 1000000000L * 365 * 24 * 3600 - 1) << s;
        EXPECT_EQ(timespecOf(s).tv_nsec, 0);
    }
}

TEST(Rounding, WholeRemainderMatchesFmod) {
    std::mt19937_64 bits(11);
    int failures = 0;
    for (double divisor : {1e18, 1000.0, 0x1p40 + 1, 7.0}) {
        auto check = [&](double x) {
            if (!std::isfinite(x)) return;  // the seed is taken from finite values alone
            const auto want = static_cast<std::uint64_t>(std::fabs(std::fmod(x, divisor)));
            if (wholeRemainder(x, static_cast<std::uint64_t>(divisor)) != want && ++failures <= 5)
                ADD_FAILURE() << "remainder differs at " << std::hexfloat << x << " by " << divisor;
        };
        for (int i = 0; i < 200000; ++i) {
            check(std::bit_cast<double>(bits()));
        }
        for (double x : {0.0, -0.0, 8.64e10, 8.64e10 + 0.75, 1e18, -1e18, 3e18, DBL_MAX, 0x1p53})
            for (double y : {x, below(x), above(x)}) check(y);
    }
    EXPECT_EQ(failures, 0);
}

} // namespace
} // namespace quorl
