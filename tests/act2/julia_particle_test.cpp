/*
 * Checks the spark code against written-out rules: glow8 against a two-pass reference,
 * particle_add_picture turning lit pixels into sparks seeded from demo_rand, and particle_step
 * fading and moving sparks and adding their glow onto a frame through sat_add8. The Particles
 * fixture points the global work8 at its own 65536-byte buffer and particles.colours at an
 * identity table, then restores both in TearDown. It also sets the rounding mode to down for each
 * test and back to nearest afterwards, so the float-to-integer results compared below are the ones
 * produced under that mode.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "frame/loading.h"
#include "geometry/numeric.h"
#include "platform/pixel_format.h"
#include "scenes/act2/particles.h"
#include "tests/support/panic_capture.h"

namespace {

constexpr int frame_pixels = 320 * 200;

// The glow written out: forward from pixel 321, backward from 63679, one running value each.
void glow8_reference(std::vector<std::uint8_t>& b)
{
    // The forward pass starts at pixel 321 (row 1, column 1), so p - 320 never falls before the
    // frame; the running value carries half the saturated sum to the next pixel, e.g. a = 0 and
    // b[p] = 200 give s = 200 and a = 100.
    unsigned a = 0;
    for (int p = 321; p < frame_pixels; ++p) {
        const unsigned s = std::min(a + b[p], 255u);
        b[p] = static_cast<std::uint8_t>(std::min(b[p - 320] / 2 + s, 255u));
        a = s / 2;
    }
    a = 0;
    // 63679 is 63999 - 320, so p + 320 stays inside the 64000-pixel frame; the running value is
    // reset so nothing carries over from the forward pass.
    for (int p = 63679; p >= 0; --p) {
        const unsigned s = std::min(a + b[p], 255u);
        b[p] = static_cast<std::uint8_t>(std::min(b[p + 320] / 2 + s, 255u));
        a = s / 2;
    }
}

class Particles : public ::testing::Test {
protected:
    void SetUp() override
    {
        // work8 is shared by the scene code; it is saved here and restored in TearDown so other
        // tests keep their own buffer.
        saved_work8_ = work8;
        work8 = work_.data();
        particles.count = 0;
        particles.colours = colours_.data();
        // With colours[i] = i, a glow value i in work8 becomes colour i, so sat_add8 in the tests
        // below can build the expected frame from the same table.
        for (int i = 0; i < 256; ++i) colours_[i] = static_cast<std::uint16_t>(i);
        set_round_mode(round_mode::down);
    }
    void TearDown() override
    {
        work8 = saved_work8_;
        particles.count = 0;
        particles.colours = nullptr;
        set_round_mode(round_mode::nearest);
    }
    std::vector<std::uint8_t> work_ = std::vector<std::uint8_t>(65536);
    std::vector<std::uint16_t> colours_ = std::vector<std::uint16_t>(256);
    std::uint8_t* saved_work8_ = nullptr;
};

TEST(Glow8, SpreadsLikeTheRuleOnSparseAndDenseFrames)
{
    std::mt19937 random(9);
    for (int density : {0, 2000, 64000}) {
        std::vector<std::uint8_t> frame(65536, 0);
        // Positions may repeat, so the density is an upper bound on lit pixels; density 0 leaves
        // only the four lit pixels set below.
        for (int i = 0; i < density; ++i) frame[random() % frame_pixels] = static_cast<std::uint8_t>(random());
        // Lit pixels where the passes start and end.
        frame[321] = frame[63679] = frame[0] = frame[63999] = 255;
        std::vector<std::uint8_t> want = frame;
        glow8(frame.data());
        glow8_reference(want);
        EXPECT_EQ(frame, want) << density;
    }
}

TEST_F(Particles, EveryLitPixelBecomesASparkUpTo1999)
{
    std::vector<std::uint8_t> picture(frame_pixels, 0);
    // The pixels i * 31 for i < 1999 reach at most 61938, so all 1999 are distinct and inside the
    // frame.
    for (int i = 0; i < 1999; ++i) picture[i * 31] = 1;
    particle_add_picture(picture.data());
    EXPECT_EQ(particles.count, 1999);
    particles.count = 0;
    // Pixel 5 is no multiple of 31, so it makes a 2000th lit pixel, one over the limit.
    picture[5] = 1;
    EXPECT_PANIC(particle_add_picture(picture.data()), "too many particles");
}

TEST_F(Particles, SparkStartsAtItsPixelWithThreeDrawsOfTheShowsRandomNumbers)
{
    std::vector<std::uint8_t> picture(frame_pixels, 0);
    picture[50 * 320 + 200] = 7;  // j = 40, r = -50
    picture[150 * 320 + 10] = 7;  // j = -150, r = 50
    demo_srand(3);
    std::vector<int> draws(6);
    // Each spark takes three draws in turn (x jitter, y jitter, brightness), so spark 1 uses draws
    // 3 to 5.
    for (int& d : draws) d = demo_rand();
    demo_srand(3);
    particle_add_picture(picture.data());
    ASSERT_EQ(particles.count, 2);
    const auto unit = [](int r) { return static_cast<float>(r) / 32767.0f; };
    // For spark 0 x is 40 * 0.00625 = 0.25 plus a jitter of at most 0.015 either way.
    EXPECT_FLOAT_EQ(particles.x[0], static_cast<float>((unit(draws[0]) - 0.5) * 0.03 + 40 * 0.00625));
    EXPECT_FLOAT_EQ(particles.y[0], static_cast<float>((unit(draws[1]) - 0.5) * 0.03 - 50 * 0.01));
    EXPECT_EQ(particles.brightness[0], draws[2] * 255 / 32767);
    EXPECT_EQ(particles.base[1], draws[5] * 255 / 32767);
    EXPECT_FLOAT_EQ(particles.vx[1], -0.15f);
    EXPECT_EQ(particles.vy[1], 0.0f);
}

TEST_F(Particles, SparksFallAsFastAsTheyShineAndFadeOut)
{
    particles.count = 2;
    // Assigning {} zeroes every entry of each array, so only the fields set below differ between
    // the two sparks.
    particles.x = {}, particles.y = {}, particles.vx = {}, particles.vy = {};
    particles.brightness[0] = particles.base[0] = 100;
    particles.brightness[1] = particles.base[1] = 0;
    particles.x[1] = 0.5f;  // a later spark on the same pixel would hide the first
    std::vector<std::uint16_t> frame(frame_pixels);
    float last_y = 0.0f;
    std::mt19937 random(12);
    for (int k = 0; k <= 45; ++k) {
        // t runs from 197 s in steps of 1/60 s, up to 197.75 s at k = 45.
        const float t = 197.0f + k / 60.0f;
        // Masking with 0x7BEF clears the top bit of each 5/6/5 field, leaving room in every
        // channel for added glow.
        for (auto& p : frame) p = static_cast<std::uint16_t>(random() & 0x7BEF);
        const std::vector<std::uint16_t> before = frame;
        particle_step(t, frame.data());
        // The glowing sparks left in work8 are added onto the picture, saturating.
        std::vector<std::uint16_t> want(frame_pixels);
        sat_add8(work8, frame_pixels * 2, before.data(), colours_.data(), want.data());
        ASSERT_EQ(frame, want) << t;
        // Brightness falls by 200 a second from 197 s and is gone from 197.5 s on.
        EXPECT_EQ(particles.brightness[0], std::max(0, trunc_i32(100 - (t - 197.0) * 200.0))) << t;
        if (k >= 30) {
            EXPECT_EQ(particles.brightness[0], 0) << t;
        }
        // The dark spark only jitters, at most 0.005 a frame.
        EXPECT_LE(std::fabs(particles.y[1]), 0.005f * (k + 1) + 1e-6f);
        if (k == 0) {
            EXPECT_NE(frame[100 * 320 + 160], before[100 * 320 + 160]) << "the lit spark is drawn where it is";
        }
        last_y = particles.y[0];
    }
    // 100 * 0.0003 = 0.03 a frame at first, slowing as it fades.
    EXPECT_GT(last_y, 0.2f);
}

}  // namespace
