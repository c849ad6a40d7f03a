/*
 * Pins the conversions from double to int32: truncation, nearest with ties to even, rounding down,
 * and rounding in the program's current mode, which is global state. The table covers ties,
 * negatives and a tiny negative. It also covers values beyond 32 bits, which wrap modulo 2^32, and
 * a value past the fast range. NaN and huge values give INT32_MIN.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "geometry/numeric.h"

namespace {

struct conversion_case {
    double x;
    std::int32_t trunc, nearest, down;
};

// Worked rows: 4294967301.25 is 2^32 + 5.25 and wraps to 5. -2147483649.0 is -2^31 - 1 and wraps
// to 2147483647. 2251799813685249.5 is 2^51 + 1.5.
const conversion_case cases[] = {
    {0.0, 0, 0, 0},
    {0.5, 0, 0, 0},      // ties go to even
    {1.5, 1, 2, 1},
    {2.5, 2, 2, 2},
    {-0.5, 0, 0, -1},
    {-1.5, -1, -2, -2},
    {-2.0, -2, -2, -2},
    {1.9999999, 1, 2, 1},
    {-1e-300, 0, 0, -1},
    {123456.75, 123456, 123457, 123456},
    {4294967301.25, 5, 5, 5},            // beyond 32 bits: wraps
    {-2147483649.0, 2147483647, 2147483647, 2147483647},
    {2251799813685249.5, 1, 2, 1},        // past the fast range
    {std::numeric_limits<double>::quiet_NaN(), INT32_MIN, INT32_MIN, INT32_MIN},
    {1e30, INT32_MIN, INT32_MIN, INT32_MIN},
};

TEST(NumericTest, ConversionsTruncateRoundToNearestEvenOrRoundDown)
{
    for (const auto& c : cases) {
        EXPECT_EQ(trunc_i32(c.x), c.trunc) << c.x;
        EXPECT_EQ(round_nearest_i32(c.x), c.nearest) << c.x;
        EXPECT_EQ(round_down_i32(c.x), c.down) << c.x;
    }
}

// -2.5 is a tie: nearest-even gives -2, down gives -3. The mode is set back to nearest at the end
// so that later tests start from the default.
TEST(NumericTest, CurrentModeConversionFollowsTheProgramsMode)
{
    EXPECT_EQ(current_round_mode(), round_mode::nearest);
    EXPECT_EQ(round_current_i32(-2.5), -2);
    set_round_mode(round_mode::down);
    EXPECT_EQ(round_current_i32(-2.5), -3);
    EXPECT_EQ(round_current_i32(7.9), 7);
    set_round_mode(round_mode::nearest);
    EXPECT_EQ(round_current_i32(7.9), 8);
}

}  // namespace
