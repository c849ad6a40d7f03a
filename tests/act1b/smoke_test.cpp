/*
 * Tests the smoke scene. smoke_step displaces the feedback texture through the scripted formulas
 * and blends a quarter of the source into it. smoke_read_script parses those formulas and six
 * times. The word passes glow, reveal and fade the word pictures into work8. SmokeTest points the
 * global smoke buffers at heap blocks allocated once per process and refills them from a seeded
 * generator, so each test starts from the same texels. WordTest adds a frame and four word
 * pictures on top of that.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <string>
#include <vector>

#include "frame/loading.h"
#include "geometry/numeric.h"
#include "platform/window.h"
#include "scenes/shared_pictures.h"
#include "scenes/act1/smoke.h"
#include "script/reader.h"
#include "tests/act1b/act1b_fixture.h"
#include "tests/support/panic_capture.h"

namespace {

// Texels in one 256 by 256 smoke texture, the size of every buffer SetUp fills.
constexpr int texels = 65536;

// Divides each field of a 5-6-5 pixel by four at once: the shift moves every field down two bits
// and the mask 0x39E7 clears the bits that slid in from the field above, so 0xFFFF gives red 7,
// green 15, blue 7.
std::uint16_t quarter(std::uint16_t p) { return static_cast<std::uint16_t>((p >> 2) & 0x39E7); }

// Largest gap between two 5-6-5 pixels, taken over red, green and blue separately, which the
// convergence check bounds by 3.
int field_distance(std::uint16_t a, std::uint16_t b)
{
    return std::max({std::abs((a >> 11) - (b >> 11)), std::abs(((a >> 5) & 63) - ((b >> 5) & 63)), std::abs((a & 31) - (b & 31))});
}

class SmokeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        act1b_tables();
        // Static locals, so the blocks come from the shared heap once per process and later tests
        // only refill them.
        static std::uint16_t* source = act1b_block<std::uint16_t>(texels);
        static std::uint16_t* a = act1b_block<std::uint16_t>(texels);
        static std::uint16_t* b = act1b_block<std::uint16_t>(texels);
        smoke.source = source, smoke.latest = a, smoke.older = b;
        // Compiled once and shared by every formula; the error flag is not read for this constant.
        static const expr_fn zero = [] {
            int error = 0;
            return expr_compile("0", &error);
        }();
        // With a constant-zero function a formula displaces nothing whatever its other three
        // numbers, which is what makes a step with these formulas an identity.
        for (smoke_formula& f : smoke.formulas) f = {1.0f, 0.1f, 0.5f, zero};
        // Seeded so every test sees the same source and latest texels; each value is built from
        // two draws.
        demo_srand(7);
        for (int i = 0; i < texels; ++i) {
            source[i] = static_cast<std::uint16_t>(demo_rand() * 2 + (demo_rand() & 1));
            a[i] = static_cast<std::uint16_t>(demo_rand() * 2 + (demo_rand() & 1));
        }
    }
};

TEST_F(SmokeTest, ConstantZeroFormulasAreTheIdentityAndTheSmokeConvergesToItsSource)
{
    // One step at time 0 must give quarter(source) + before - quarter(before) per texel; before
    // 0xFFFF and source 0 give 0xFFFF - 0x39E7 = 0xC618.
    const std::vector<std::uint16_t> before(smoke.latest, smoke.latest + texels);
    smoke_step(0.0f);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(smoke.x_rows[i], i);
        EXPECT_EQ(static_cast<std::uint16_t>(smoke.y_rows[i]), 256 * i);
    }
    for (int k = 0; k < texels; ++k)
        ASSERT_EQ(smoke.latest[k], static_cast<std::uint16_t>(quarter(smoke.source[k]) + before[k] - quarter(before[k]))) << k;
    // Each step keeps three quarters of the latest texture and adds a quarter of the source, so
    // sixty steps pull every field close to the source.
    for (int n = 0; n < 60; ++n) smoke_step(0.5f);
    int worst = 0;
    for (int k = 0; k < texels; ++k) worst = std::max(worst, field_distance(smoke.latest[k], smoke.source[k]));
    EXPECT_LE(worst, 3);  // each field settles where a quarter of it matches a quarter of the source
}

TEST_F(SmokeTest, SourceRowsPast255WrapToTheTop)
{
    // Every source row holds its own value, so any column of a result row tells which source row
    // it read; latest is zeroed so each result is just quarter(source).
    for (int r = 0; r < 256; ++r) std::fill(smoke.source + r * 256, smoke.source + r * 256 + 256, static_cast<std::uint16_t>(r * 4 + 0x0800));
    std::fill(smoke.latest, smoke.latest + texels, std::uint16_t{0});
    smoke_step(300.7f);  // rows 44 .. 299
    // Rows 211 and 212 straddle the wrap: 211 + 44 = 255 is the last source row, 212 + 44 = 256
    // wraps to row 0.
    for (const int row : {0, 211, 212, 255})
        EXPECT_EQ(smoke.latest[row * 256 + 17], quarter(smoke.source[((row + 44) & 255) * 256])) << row;
}

TEST_F(SmokeTest, DisplacementMovesRowsByColumnAndColumnsByRow)
{
    int error = 0;
    smoke.formulas[0].fn = expr_compile("2.5", &error);  // A + B = 2.5, times sin(xC) just below 1
    smoke.formulas[2].fn = expr_compile("3.5", &error);  // C + D = 3.5
    // The third and fourth groups get a quarter-turn phase with da and ka zeroed, so their sine
    // stays at its peak at any time.
    smoke.formulas[2].a0 = smoke.formulas[3].a0 = static_cast<float>(std::numbers::pi / 2);
    smoke.formulas[2].da = smoke.formulas[3].da = 0.0f;
    smoke.formulas[2].ka = smoke.formulas[3].ka = 0.0f;
    smoke_step(0.0f);
    for (int i = 0; i < 256; ++i) {
        // x_rows counts in rows of 256: 2.5 times a sine just below 1 gives 2 rows, 512 added to
        // i; y_rows gains 3 texels from 3.5.
        EXPECT_EQ(smoke.x_rows[i], 512 + i);
        EXPECT_EQ(static_cast<std::uint16_t>(smoke.y_rows[i]), static_cast<std::uint16_t>(256 * i + 3));
    }
}

TEST(SmokeTime, AHundredthOfTheMillisecondsInDoubleRoundedOnce)
{
    // Loading steps (e = 0..19) and scene times where a product in single precision is a float
    // step below; the smoke feeds back, so such a step would grow.
    for (const std::uint32_t e : {5u, 9u, 10u, 15u, 18u, 11001u, 11005u}) {
        // Checked against the next line, which shows the all-float product really differs for each
        // listed e, so the test tells the two ways apart.
        EXPECT_EQ(smoke_time(e), static_cast<float>(0.01 * e)) << e;
        EXPECT_NE(smoke_time(e), 0.01f * static_cast<float>(e)) << e;
    }
    EXPECT_EQ(smoke_time(0), 0.0f);
}

TEST(SmokeScript, ReadsFourGroupsAndSixTimesAndRefusesABadFormula)
{
    // Four lines of a0, da, ka and an expression, a comment line, then the six times; pi is read
    // as a number.
    const std::string good = "1 0.5 -2 x*2\n0 0 0 sin(x)\npi 0 0 1\n0 0 0 cos(x)\n# times\n88.5 90 91 92 93 99.5\n";
    script_open(good.data(), good.size());
    smoke_read_script();
    EXPECT_EQ(smoke.formulas[0].a0, 1.0f);
    EXPECT_EQ(smoke.formulas[0].da, 0.5f);
    EXPECT_EQ(smoke.formulas[0].ka, -2.0f);
    EXPECT_EQ(smoke.formulas[0].fn(3.0), 6.0);
    EXPECT_EQ(smoke.formulas[2].a0, 3.1415927f);
    EXPECT_EQ(smoke.times[0], 88.5f);
    EXPECT_EQ(smoke.times[5], 99.5f);
    // The second formula does not compile, and the reader stops with its general error.
    const std::string bad = "1 0.5 -2 x*2\n0 0 0 -x\n";
    script_open(bad.data(), bad.size());
    EXPECT_PANIC(smoke_read_script(), "script: error.");
    // Four good formula lines but only three of the six times, so the reader runs out of text.
    const std::string short_text = "1 0.5 -2 x*2\n0 0 0 x\n0 0 0 x\n0 0 0 x\n1 2 3";
    script_open(short_text.data(), short_text.size());
    EXPECT_PANIC(smoke_read_script(), "script: unexpected end of file.");
}

// The glow's two passes exactly as they read: every pixel of the frame, no window.
void glow_reference(int b, std::uint8_t* f)
{
    // Per-column weight: up to 40 at column b, falling along a cosine to 0 forty columns either
    // side; for b = 150, column 130 gets trunc(40 cos(pi/4)) = 28.
    int e[320];
    for (int x = 0; x < 320; ++x)
        e[x] = (x > b - 40 && x < b + 40) ? trunc_i32(40.0 * std::cos((b - x) * std::numbers::pi / 80.0)) : 0;
    // A weight k passes on k / 64 of a value, at most 40 / 64, so 100 under the full weight passes
    // 62.
    auto glow = [](int k, int v) { return v * k / 64; };
    int carry = 0;
    // Starts at pixel 321 so p - 320 stays in the frame; each pixel adds the carry from the pixel
    // before it and a weighted share of the pixel above, each sum clamped to 255.
    for (int p = 321, x = 0; p < 64000; ++p, x = (x + 1) % 320) {
        const int s = std::min(255, carry + f[p]);
        f[p] = static_cast<std::uint8_t>(std::min(255, s + glow(e[x], f[p - 320])));
        carry = glow(e[x], s);
    }
    carry = 0;
    // Starts at row 198, column 319 so p + 320 stays in the frame, spreading glow from the pixel
    // after and the one below.
    for (int p = 198 * 320 + 319, x = 319; p >= 0; --p, x = x == 0 ? 319 : x - 1) {
        const int s = std::min(255, carry + f[p]);
        f[p] = static_cast<std::uint8_t>(std::min(255, s + glow(e[x], f[p + 320])));
        carry = glow(e[x], s);
    }
}

class WordTest : public SmokeTest {
protected:
    void SetUp() override
    {
        SmokeTest::SetUp();
        // Static like the smoke blocks; work8 is pointed at it so the word passes draw where the
        // tests read.
        static std::uint8_t* frame = act1b_block<std::uint8_t>(65536, 16);
        work8 = frame;
        static std::uint8_t* pictures = act1b_block<std::uint8_t>(4 * 64000, 2);
        for (int j = 0; j < 4; ++j) smoke.words[j] = pictures + j * 64000;
        std::fill(smoke.words[1], smoke.words[1] + 64000, std::uint8_t{77});
        for (int i = 0; i < 64000; ++i) {
            // Word 0 has a 0x81 row every seventh row, word 1 is flat 77 and word 3 a ramp of i %
            // 251, so each word shows in work8 by its own pattern.
            smoke.words[0][i] = (i / 320) % 7 == 0 ? std::uint8_t{0x81} : std::uint8_t{0};
            smoke.words[3][i] = static_cast<std::uint8_t>(i % 251);
        }
    }
};

TEST_F(WordTest, WindowedGlowMatchesBothFullPasses)
{
    std::vector<std::uint8_t> frame(64000), reference;
    // Values of b at the frame's edges and forty columns in from them, where the band of nonzero
    // weights is cut off by the frame.
    for (const int b : {0, 1, 39, 40, 41, 150, 278, 279, 280, 300, 318, 319})
        for (const bool sparse : {false, true}) {
            demo_srand(static_cast<std::uint32_t>(b + 1));
            for (auto& v : frame) v = static_cast<std::uint8_t>(demo_rand() % 120);
            if (sparse) {
                // Mostly black, as the words are: a band of rows, single pixels at both ends of
                // the frame and at the first and last columns.
                for (int i = 0; i < 64000; ++i)
                    if (i / 320 < 60 || i / 320 > 75) frame[static_cast<std::size_t>(i)] = 0;
                for (const int at : {321, 322, 150 * 320, 150 * 320 + 319, 199 * 320 + 318, 63999, 100 * 320 + b})
                    frame[static_cast<std::size_t>(at)] = 255;
            }
            reference = frame;
            glow_reference(b, reference.data());
            // The full passes run over every pixel; word_glow must give the same bytes for dense
            // and mostly black frames.
            word_glow(b, frame.data());
            ASSERT_EQ(frame, reference) << "b = " << b << (sparse ? ", mostly black" : "");
        }
}

TEST_F(WordTest, RevealCopiesUpToTheEdgeWhileThePreviousWordFades)
{
    // b = 0: nothing of the new word yet, the previous word at full level.
    word_frame(1, 0);
    EXPECT_TRUE(std::equal(work8, work8 + 64000, smoke.words[0]));
    // b = 200: the previous word is gone; the new word left of the glow, nothing right of it.
    word_frame(1, 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            if (x < 160) {
                ASSERT_EQ(work8[y * 320 + x], 77) << x << "," << y;
            }
            if (x > 240) {
                ASSERT_EQ(work8[y * 320 + x], 0) << x << "," << y;
            }
        }
    // Halfway through the fade: the previous word OR-ed in at level 63 - 63 * 75 / 150 = 32.
    word_frame(4, 75);
    for (int i = 0; i < 64000; ++i) ASSERT_EQ(work8[i], smoke.words[3][i] * 32 / 63) << i;
    // The tables word_frame reads: or_fade scales a value by level / 63, glow by weight / 64, and
    // halving_table halves, 255 giving 127.
    EXPECT_EQ(smoke.or_fade[32 * 256 + 250], 250 * 32 / 63);
    EXPECT_EQ(smoke.glow[40 * 256 + 255], 255 * 40 / 64);
    EXPECT_EQ(halving_table[255], 127);
}

TEST_F(WordTest, CrossFadeIntoTheVoxelBackgroundStartsAt99)
{
    // One static block of four frames: the two view buffers, the grey smoke background and a white
    // voxel background.
    static std::uint16_t* frames = act1b_block<std::uint16_t>(4 * 64000, 4);
    v_buffers[0] = frames, v_buffers[1] = frames + 64000;
    smoke.background = frames + 2 * 64000;
    std::fill(smoke.background, smoke.background + 64000, std::uint16_t{0x3186});
    std::uint16_t* white = frames + 3 * 64000;
    std::fill(white, white + 64000, std::uint16_t{0xFFFF});
    static std::uint8_t* mask = act1b_block<std::uint8_t>(64000, 2);
    std::fill(mask, mask + 64000, std::uint8_t{40});
    smoke.mask = mask;
    static std::uint16_t* colours = act1b_block<std::uint16_t>(256, 9);
    smoke.word_colours = colours;
    smoke.times = {1000, 1001, 1002, 1003, 1004, 1005};  // no words

    // Restored before each frame so every call renders from the same smoke state and frames at
    // different times or backgrounds compare fairly.
    const std::vector<std::uint16_t> latest(smoke.latest, smoke.latest + texels), older(smoke.older, smoke.older + texels);
    auto frame_at = [&](float s, std::uint16_t* background) {
        std::copy(latest.begin(), latest.end(), smoke.latest);
        std::copy(older.begin(), older.end(), smoke.older);
        vox_background = background;
        smoke_begin();
        const std::uint16_t* f = smoke_frame(s, 11000);
        return std::vector<std::uint16_t>(f, f + 64000);
    };
    // At exactly 99 the voxel background has no effect yet: white and none give the same frame.
    EXPECT_EQ(frame_at(99.0f, white), frame_at(99.0f, nullptr));
    const std::vector<std::uint16_t> before = frame_at(98.99f, white);
    const std::vector<std::uint16_t> late = frame_at(99.99f, white);  // level 62
    for (int i = 0; i < 64000; ++i) {
        // Near the end of the fade every pixel is close to the white background: red at least 30
        // of 31, green at least 61 of 63.
        ASSERT_GE(late[i] >> 11, 30) << i;
        ASSERT_GE((late[i] >> 5) & 63, 61) << i;
    }
    EXPECT_NE(before, late);
    // Cleared so the white frame does not stay the voxel background for tests that follow.
    vox_background = nullptr;
}

}  // namespace
