#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <utility>
#include <vector>

#include "geometry/numeric.h"
#include "scenes/lsys/aa_line.h"
#include "tests/lsys/guarded_frame.h"

namespace {

// A 320x200 frame between two guard bands that a line must never touch.
struct AaLine : ::testing::Test, guarded_frame {
    // shade[i] = i: on a black frame each touched pixel shows the index it was given.
    std::vector<std::uint16_t> shade = [] {
        std::vector<std::uint16_t> s(256);
        for (int i = 0; i < 256; ++i) s[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i);
        return s;
    }();

    void TearDown() override { set_round_mode(round_mode::nearest); }

    void draw(float x0, float y0, float x1, float y1) { aa_line_add(x0, y0, x1, y1, shade.data(), frame); }

    std::map<std::pair<int, int>, int> touched() const
    {
        std::map<std::pair<int, int>, int> t;
        for (int y = 0; y < 200; ++y)
            for (int x = 0; x < 320; ++x)
                if (frame[y * 320 + x]) t[{x, y}] = frame[y * 320 + x];
        return t;
    }
};

TEST(Add565, SaturatesEachFieldAndKeepsTheCarry)
{
    struct tcase {
        std::uint16_t p, q, want;
    };
    const tcase cases[] = {
        {0xFFFF, 0xFFFF, 0xFFFF},  // white on white stays white
        {0x0001, 0x001F, 0x003F},  // blue overflows: full blue, and green goes up one step
        {0x07E0, 0x0020, 0x0FE0},  // green overflows: full green, red up one step, blue untouched
        {0xF800, 0x0800, 0xF800},  // red overflows: full red, its carry leaves the pixel
        {0x1234, 0x0000, 0x1234}, {0x0841, 0x0841, 0x1082},  // no field overflows: a plain sum
    };
    for (const auto& c : cases) EXPECT_EQ(add565(c.p, c.q), c.want) << std::hex << c.p << " + " << c.q;
}

TEST_F(AaLine, XMajorWorkedExample)
{
    // From (10, 20) to (20, 25): gradient one half. The endpoints fall on whole columns with a
    // gap of one half; inside, whole rows take all of the light and half rows split it.
    draw(10.0f, 20.0f, 20.0f, 25.0f);
    std::map<std::pair<int, int>, int> want = {{{10, 20}, 128}, {{20, 25}, 128}};
    for (int x = 11; x < 20; ++x) {
        const int twice = 40 + (x - 10);  // 2y
        if (twice % 2 == 0)
            want[{x, twice / 2}] = 255;
        else
            want[{x, twice / 2}] = 127, want[{x, twice / 2 + 1}] = 128;
    }
    EXPECT_EQ(touched(), want);
}

TEST_F(AaLine, YMajorWorkedExampleAddsPairs)
{
    // The same line with x and y exchanged, drawn from its lower end: pairs side by side.
    draw(25.0f, 20.0f, 20.0f, 10.0f);
    std::map<std::pair<int, int>, int> want = {{{20, 10}, 128}, {{25, 20}, 128}};
    for (int y = 11; y < 20; ++y) {
        const int twice = 40 + (y - 10);
        if (twice % 2 == 0)
            want[{twice / 2, y}] = 255;
        else
            want[{twice / 2, y}] = 127, want[{twice / 2 + 1, y}] = 128;
    }
    EXPECT_EQ(touched(), want);
}

TEST_F(AaLine, DrawsNothingForLinesOutsideOrAlongAnAxis)
{
    struct tcase {
        float x0, y0, x1, y1;
        const char* what;
    };
    const tcase cases[] = {
        {320, 10, 400, 90, "right of x = 318"},
        {-5, 10, 0.5f, 90, "left of x = 1"},
        {10, 199, 90, 250, "below y = 198"},
        {10, -50, 90, 0.9f, "above y = 1"},
        {-50, 100, 400, 100, "clipped to 1..318 but exactly horizontal"},
        {100, -30, 100, 300, "exactly vertical"},
        {50, 50, 50, 50, "a point"},
        {std::numeric_limits<float>::quiet_NaN(), 10, 20, 30, "not a number"},
        {40000, 10, 20, 30, "beyond 16.16"},
    };
    for (const auto& c : cases) {
        draw(c.x0, c.y0, c.x1, c.y1);
        EXPECT_TRUE(touched().empty()) << c.what;
    }
}

TEST_F(AaLine, ClipsToTheWindowAlongTheLine)
{
    // From (-100, 0) to (400, 250): the x clip moves both ends onto x = 1 and x = 318, then
    // the y clip moves them onto y = 1 and y = 198 along the same line.
    draw(-100.0f, 0.0f, 400.0f, 250.0f);
    const auto t = touched();
    ASSERT_FALSE(t.empty());
    int x_lo = 320, x_hi = -1;
    for (const auto& [p, v] : t) {
        x_lo = std::min(x_lo, p.first), x_hi = std::max(x_hi, p.first);
        // Every lit pixel is within a pixel of the line y = (x + 100) / 2.
        EXPECT_LE(std::abs(p.second - (p.first + 100) / 2.0), 1.5) << p.first << "," << p.second;
    }
    EXPECT_EQ(x_lo, 1);  // from (1, 50.5)
    EXPECT_EQ(x_hi, 296);  // to (296, 198)
    EXPECT_TRUE(guards_clean());
}

TEST_F(AaLine, AFullGapEndpointTakesTheTopOfTheShadeRow)
{
    // x0 = 10.5 starts a whole pixel early (gap 65536) and y lands on a whole row: the near
    // pixel's share is 65536 >> 8 = 256, which stands for 255.
    draw(10.5f, 19.75f, 20.5f, 24.75f);
    EXPECT_EQ(frame[20 * 320 + 11], 255);
    EXPECT_EQ(frame[21 * 320 + 11], 0);
}

TEST_F(AaLine, InteriorStepsPastAShortLineStayInTheFrame)
{
    // Shorter than a pixel near the bottom edge: the one interior step lies past the end, at
    // row 199.4, whose lower neighbour would be row 200. Nothing outside the frame is written.
    draw(100.5f, 197.9f, 100.6f, 198.0f);
    EXPECT_TRUE(guards_clean());
    EXPECT_NE(frame[199 * 320 + 102], 0);  // the part inside the frame is still drawn
    // The same at the right edge for a y-major line: column 319 has no neighbour to its right.
    draw(317.9f, 100.5f, 318.0f, 100.62f);
    EXPECT_TRUE(guards_clean());
    EXPECT_NE(frame[102 * 320 + 319], 0);
    EXPECT_EQ(frame[103 * 320], 0);  // nothing wrapped into the next row
}

TEST_F(AaLine, AnyLineStaysInTheFrame)
{
    std::mt19937 rng(12);
    std::uniform_real_distribution<float> coord(-400.0f, 800.0f), near_edge(-3.0f, 3.0f);
    for (int mode = 0; mode < 2; ++mode) {
        set_round_mode(mode ? round_mode::down : round_mode::nearest);
        for (int i = 0; i < 20000; ++i) {
            if (i % 2)
                draw(coord(rng), coord(rng), coord(rng), coord(rng));
            else  // short lines hugging the window's edges
                draw(318 + near_edge(rng), 198 + near_edge(rng), 318 + near_edge(rng), 198 + near_edge(rng));
        }
    }
    EXPECT_TRUE(guards_clean());
}

}  // namespace
