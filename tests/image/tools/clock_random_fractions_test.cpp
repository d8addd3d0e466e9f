// The release tool's random fractions, the only random source the scrambler draws from in a
// release: every fraction within [0, 1), and the whole range reached.
#include <gtest/gtest.h>

#include <algorithm>

#include "clock_random_fractions.h"

namespace korvo::tool {
namespace {

TEST(ClockRandomFractions, SpanZeroToBelowOne) {
    ClockRandomFractions random;
    random.SeedRandomFromClock();
    float lowest = 1.0f;
    float highest = 0.0f;
    for (int i = 0; i < 200'000; ++i) {
        const float r = random.NextRandomFraction();
        ASSERT_GE(r, 0.0f);
        ASSERT_LT(r, 1.0f);
        lowest = std::min(lowest, r);
        highest = std::max(highest, r);
    }
    EXPECT_LT(lowest, 0.001f);
    EXPECT_GT(highest, 0.999f);
}

}  // namespace
}  // namespace korvo::tool
