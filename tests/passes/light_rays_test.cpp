#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "geometry/numeric.h"
#include "tests/support/pass_tables.h"

namespace {

// The show runs the rays after the skybox fill has switched conversions to round-down.
class LightRaysTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { pass_tables(); }
    void SetUp() override
    {
        set_round_mode(round_mode::down);
        frame = frame_block();
    }
    void TearDown() override { set_round_mode(round_mode::nearest); }
    std::uint8_t& at(int x, int y) { return frame[y * 320 + x]; }
    std::uint8_t* frame = nullptr;
};

TEST_F(LightRaysTest, TablesFollowTheirFormulas)
{
    // Row f at 256 + d: round(d * f / 64), ties to even, as a two's-complement byte.
    auto lerp = [](int f, int d) { return static_cast<std::int8_t>(ray_lerp_table[f * 512 + 256 + d]); };
    EXPECT_EQ(lerp(32, 1), 0);   // 0.5 -> 0
    EXPECT_EQ(lerp(32, 3), 2);   // 1.5 -> 2
    EXPECT_EQ(lerp(32, -3), -2);
    EXPECT_EQ(lerp(0, 255), 0);
    // a + row[b - a] taken modulo 256 is the rounded interpolation of every pair of bytes.
    for (int f = 0; f < 64; ++f)
        for (int a = 0; a < 256; ++a)
            for (int b = 0; b < 256; ++b) {
                const int want = a + static_cast<int>(std::nearbyint((b - a) * f / 64.0));
                ASSERT_EQ((a + ray_lerp_table[f * 512 + 256 + b - a]) & 255, want) << f << " " << a << " " << b;
            }
    EXPECT_EQ(ray_mul_table[200 * 256 + 255], 199);
    EXPECT_EQ(std::uintptr_t(ray_mul_table) % 65536, 0u);
    // Directions around the light at (320, 200): right 128, down 192, left wraps to 0, up 64.
    EXPECT_EQ(ray_angle_map[200 * 640 + 330], 128);
    EXPECT_EQ(ray_angle_map[210 * 640 + 320], 191);  // atan2(10, 0.1) just under pi/2
    EXPECT_EQ(ray_angle_map[200 * 640 + 310], 0);    // atan2(0, -9.9) = pi: 256 wraps to 0
    EXPECT_EQ(ray_angle_map[190 * 640 + 320], 64);
}

TEST_F(LightRaysTest, BlackStaysBlackAndGainsStayInRange)
{
    for (float t : {0.0f, 0.1f, 3.3f, 17.9f, 250.0f}) {
        light_rays(t, 160, 100, 10, 10, frame);
        for (int i = 0; i < 64000; ++i) ASSERT_EQ(frame[i], 0) << "t " << t;
        const auto [lo, hi] = std::minmax_element(ray_intensity.begin(), ray_intensity.end());
        EXPECT_GE(*lo, 140) << "t " << t;
        EXPECT_LE(*hi, 230) << "t " << t;
    }
}

TEST_F(LightRaysTest, AtTimeZeroTheLightSitsBelowTheCentreAndSamplesItself)
{
    // With t = 0 the light is at (cx0, cy0 + ay); the pixel there gains floor(F * I / 256) with
    // I the gain of direction 128 (the map's value at the light itself).
    at(150, 90) = 100;
    light_rays(0.0f, 150, 80, 10, 10, frame);
    EXPECT_EQ(at(150, 90), 100 + 100 * ray_intensity[128] / 256);

    std::memset(frame, 0, 64000);
    at(150, 90) = 250;
    light_rays(0.0f, 150, 80, 10, 10, frame);
    EXPECT_EQ(at(150, 90), 255);  // saturates
}

TEST_F(LightRaysTest, ABrightPixelGrowsAStreakAwayFromTheLight)
{
    // 80 pixels out the sample point lies one pixel toward the light, so each pixel of the ray
    // takes most of its gain from the neighbour rewritten just before it.
    at(240, 100) = 255;
    ray_intensity.fill(230);
    ray_pass(frame, 160, 100);
    for (int x = 241; x <= 260; ++x) {
        EXPECT_GT(at(x, 100), 0) << x;
        EXPECT_LT(at(x, 100), at(x - 1, 100)) << x;
    }
    // Nothing between the pixel and the light, nor on the far side of the light.
    for (int x = 0; x < 240; ++x) EXPECT_EQ(at(x, 100), 0) << x;
    // The streak stays thin: rows further up and down see nothing.
    for (int x = 0; x < 320; ++x) {
        EXPECT_EQ(at(x, 97), 0) << x;
        EXPECT_EQ(at(x, 103), 0) << x;
    }
}

// The pass read plainly: pixel by pixel in visiting order, every read from the frame as it
// stands. The pass itself overlaps rows, and must give exactly this.
void ray_pass_in_order(std::uint8_t* f, int cx, int cy)
{
    auto position = [](int p, int c, float scale) { return round_current_i32(((p - c) * double{scale} + c) * 64); };
    auto lerp = [](int frac, int a, int b) { return (a + ray_lerp_table[frac * 512 + 256 + b - a]) & 255; };
    std::vector<int> rows, cols;
    for (int y = cy; y < 200; ++y) rows.push_back(y);
    for (int y = cy - 1; y >= 0; --y) rows.push_back(y);
    for (int x = cx; x < 320; ++x) cols.push_back(x);
    for (int x = cx - 1; x >= 0; --x) cols.push_back(x);
    for (int y : rows)
        for (int x : cols) {
            const int sx = position(x, cx, 0.9875f), sy = position(y, cy, 0.99f);
            const int X = sx >> 6, Y = sy >> 6;
            auto at = [&](int u, int v) { return int{f[v * 320 + u]}; };
            const int left = lerp(sy & 63, at(X, Y), at(X, Y + 1));
            const int right = lerp(sy & 63, at(X + 1, Y), at(X + 1, Y + 1));
            const int v = lerp(sx & 63, left, right);
            const int gain = ray_mul_table[ray_intensity[ray_angle_map[(200 + y - cy) * 640 + 320 + x - cx]] * 256 + v];
            f[y * 320 + x] = static_cast<std::uint8_t>(std::min(255, at(x, y) + gain));
        }
}

TEST_F(LightRaysTest, PassEqualsThePixelByPixelOrder)
{
    std::mt19937 rng(11);
    std::uint8_t* plain = frame_block();
    struct light {
        int x, y;
    };
    for (auto [cx, cy] : {light{160, 100}, {0, 0}, {319, 199}, {13, 187}, {300, 5}, {41, 77}, {250, 150}}) {
        for (auto mode : {round_mode::down, round_mode::nearest}) {
            set_round_mode(mode);
            for (auto& g : ray_intensity) g = static_cast<std::uint8_t>(140 + rng() % 91);
            // Dark pictures with bright specks, so that carried light shows and rarely saturates.
            for (int i = 0; i < 64000; ++i) frame[i] = static_cast<std::uint8_t>(rng() % 16 == 0 ? rng() : rng() % 40);
            std::memcpy(plain, frame, 65536);
            ray_pass(frame, cx, cy);
            ray_pass_in_order(plain, cx, cy);
            for (int i = 0; i < 64000; ++i)
                ASSERT_EQ(frame[i], plain[i]) << "light " << cx << "," << cy << " pixel " << i % 320 << "," << i / 320;
        }
    }
}

TEST_F(LightRaysTest, EdgeSamplesReadInsideTheBlockWithoutEffect)
{
    // Light in the corner: the bottom row samples the row after the frame and the right column
    // the start of the next row, both with weight 0.
    for (int i = 0; i < 64000; ++i) frame[i] = static_cast<std::uint8_t>(i * 7);
    std::uint8_t* twin = frame_block();
    std::memcpy(twin, frame, 64000);
    std::memset(twin + 64000, 255, 1536);
    ray_intensity.fill(180);
    ray_pass(frame, 319, 199);
    ray_pass(twin, 319, 199);
    EXPECT_EQ(std::memcmp(frame, twin, 64000), 0);
    const int light = (199 * 320 + 319) * 7 % 256;
    EXPECT_EQ(at(319, 199), std::min(255, light + light * 180 / 256));
}

TEST(RayTime, APhaseTimesATenthInDoubleRoundedOnce)
{
    // Phases the scenes use (credit phases, closing and intro phases up to about 130) where a
    // product in single precision comes out a float step above.
    for (const int p : {9, 13, 18, 21, 104, 129}) {
        EXPECT_EQ(ray_time(p), static_cast<float>(p * 0.1)) << p;
        EXPECT_NE(ray_time(p), static_cast<float>(p) * 0.1f) << p;
    }
    EXPECT_EQ(ray_time(0), 0.0f);
    EXPECT_EQ(ray_time(10), 1.0f);
}

TEST_F(LightRaysTest, ALightOutsideTheFrameIsHeldAtItsEdge)
{
    for (int i = 0; i < 64000; ++i) frame[i] = static_cast<std::uint8_t>(i * 13);
    std::uint8_t* twin = frame_block();
    std::memcpy(twin, frame, 64000);
    ray_intensity.fill(200);
    ray_pass(frame, -50, 400);
    ray_pass(twin, 0, 199);
    EXPECT_EQ(std::memcmp(frame, twin, 64000), 0);
}

}  // namespace
