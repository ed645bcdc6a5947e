// Tests of the random number generator: reproducible from its seed, always in [0, 1).
#include <gtest/gtest.h>

#include <vector>

#include "system/random.h"

namespace quorl {
namespace {

// Checks that a seed fixes the whole sequence and that the values spread evenly over [0, 1),
// comparing runs drawn through one helper.
std::vector<float> draw(SystemRandom& r, int n) {
    std::vector<float> v;
    for (int i = 0; i < n; ++i) v.push_back(r.next());
    return v;
}

TEST(SystemRandom, SameSeedSameSequence) {
    SystemRandom a, b, c;
    a.seed(50587.25);
    b.seed(50587.25);
    // Differs by only a hundredth, so the seed's fraction has to count.
    c.seed(50587.26);
    const std::vector<float> first = draw(a, 100);
    EXPECT_EQ(first, draw(b, 100));
    EXPECT_NE(first, draw(c, 100));
}

TEST(SystemRandom, ReseedingStartsOver) {
    SystemRandom r;
    r.seed(3600);
    const std::vector<float> first = draw(r, 10);
    r.seed(3600);
    EXPECT_EQ(draw(r, 10), first);
}

TEST(SystemRandom, AlwaysBelowOneAndSpreadOut) {
    for (double s : {0.0, 0.5, 43199.999, 86399.99, -1.0, 1e300}) {
        SystemRandom r;
        r.seed(s);
        int buckets[10] = {};
        double sum = 0;
        const int n = 100000;
        for (float v : draw(r, n)) {
            ASSERT_GE(v, 0.0f);
            ASSERT_LT(v, 1.0f);
            // Safe as an index only after the bounds asserted above: v below 1 gives 0 to 9.
            ++buckets[static_cast<int>(v * 10)];
            sum += v;
        }
        EXPECT_NEAR(sum / n, 0.5, 0.01) << s;
        // Each tenth expects 10000 draws, give or take 2000.
        for (int b : buckets) EXPECT_NEAR(b, n / 10, n / 50) << s;
    }
}

} // namespace
} // namespace quorl
