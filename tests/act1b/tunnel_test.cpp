#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <vector>

#include "geometry/numeric.h"

#include "scenes/act1/tunnel.h"
#include "scenes/act1/tunnel_scene.h"
#include "tests/act1b/act1b_fixture.h"

namespace {

class TunnelTest : public ::testing::Test {
protected:
    void SetUp() override { act1b_tables(); }
};

TEST_F(TunnelTest, AnglesZeroGiveTheIdentityAndTheCentreRaysSeeTheFarEnd)
{
    const tunnel_matrix m = tunnel_rotation(0, 0, 0);
    EXPECT_EQ(m, (tunnel_matrix{65536, 0, 0, 0, 65536, 0, 0, 0, 65536}));
    // Only the low 10 bits of an angle count.
    EXPECT_EQ(tunnel_rotation(1024, -1024, 2048), m);
    for (const tunnel_ray ray : {tunnel_ray{0, -4, 180}, tunnel_ray{0, 4, 180}}) {
        const tunnel_sample s = tunnel_cast(m, ray, 7);
        EXPECT_EQ(s.u, (2880 & 255) + 7);
        EXPECT_EQ(s.s, 0);
    }
    // A quarter turn of a3 turns the view a quarter of the way round the axis.
    const tunnel_matrix q = tunnel_rotation(0, 0, 256);
    const tunnel_sample side = tunnel_cast(m, {-160, 0, 180}, 0), turned = tunnel_cast(q, {-160, 0, 180}, 0);
    EXPECT_EQ((turned.v - side.v) & 255, 64);
}

TEST_F(TunnelTest, MiddleOfTheFrameIsBlackAndTheWallIsLit)
{
    // A wall of texel 200 and a ramp whose rows are all bright except the black row 0.
    std::array<std::uint8_t, 768> palette;
    palette.fill(60);
    tunnel_ramp_build(palette.data(), tunnel_ramp);
    auto* wall = act1b_block<std::uint8_t>(65536, 16);
    std::fill(wall, wall + 65536, std::uint8_t{200});
    std::array<std::uint16_t, 320 * 200> frame{};
    tunnel_draw(0, 0, 0, 0, wall, frame.data());
    for (int y = 96; y < 104; ++y)
        for (int x = 152; x < 168; ++x) EXPECT_EQ(frame[y * 320 + x], 0) << x << "," << y;
    EXPECT_NE(frame[0], 0);  // the corner looks at the near wall
    EXPECT_EQ(frame[0], tunnel_ramp[tunnel_cast(tunnel_rotation(0, 0, 0), ray_grid[0], 0).s * 256 + 200]);
}

TEST_F(TunnelTest, EdgesThatCrossTheSeamStillStepInsideTheTable)
{
    // Once one edge of a block has stepped across the texture's seam, the two edges of a row can
    // lie more than 255 texels apart (it happens in a few rows of most views); the per-pixel step
    // must still come from the table. Under the sanitizers a read beyond it fails here.
    auto* wall = act1b_block<std::uint8_t>(65536, 16);
    for (int i = 0; i < 65536; ++i) wall[i] = static_cast<std::uint8_t>(i * 7);
    std::array<std::uint16_t, 320 * 200> frame{};
    int drawn = 0;
    for (int a1 = 0; a1 < 1024; a1 += 131)
        for (int a2 = 0; a2 < 1024; a2 += 173)
            for (int a3 = 0; a3 < 1024; a3 += 257) {
                tunnel_draw(a1, a2, a3, (a1 + a3) & 255, wall, frame.data());
                drawn += frame[100 * 320 + 160] == 0;
            }
    EXPECT_GT(drawn, 0);
}

TEST_F(TunnelTest, RampScalesThePaletteAndKeepsBlack)
{
    std::array<std::uint8_t, 768> palette{};
    palette[3] = 40, palette[4] = 20, palette[5] = 10;  // entry 1
    palette[6] = palette[7] = palette[8] = 255;          // entry 2 saturates
    std::array<std::uint16_t, 64 * 256> ramp{};
    tunnel_ramp_build(palette.data(), ramp.data());
    EXPECT_EQ(ramp[0 * 256 + 1], 0);
    EXPECT_EQ(ramp[63 * 256 + 0], 0);  // a black entry stays black at every level
    // Row 32: a = 0.5, boost = 0.1 * 0.5^0.8 = 0.057: R = 20, G = 10, B = 5.
    EXPECT_EQ(ramp[32 * 256 + 1], (20 >> 1) << 11 | 10 << 5 | 5 >> 1);
    EXPECT_EQ(ramp[50 * 256 + 2], 0xFFFF);
}

TEST_F(TunnelTest, StepTakesTheShortWayRoundTheSeam)
{
    static constexpr struct {
        int d, step;
    } cases[] = {{0, 0}, {1, 32}, {120, 3840}, {121, -4320}, {130, -4032}, {255, -32}, {-120, -3840}, {-121, 4320}, {-256, 0}};
    for (const auto& c : cases) EXPECT_EQ(tunnel_step[256 + c.d], c.step) << c.d;
    EXPECT_EQ(tunnel_recip[0], 0);
    EXPECT_EQ(tunnel_recip[3], 21845);
    EXPECT_EQ(tunnel_shade[0], 50);
    EXPECT_EQ(tunnel_shade[50], 0);
    EXPECT_EQ(tunnel_sin[256], 65536);
    EXPECT_EQ(tunnel_sin[768], -65536);
}

TEST_F(TunnelTest, MapsFollowTheirRules)
{
    // Saw-tooth radius, never 0.
    EXPECT_EQ(radius_map[256 * 512 + 256], 1);
    EXPECT_EQ(radius_map[256 * 512 + 256 + 100], 100);
    EXPECT_EQ(radius_map[(256 + 255) * 512 + 256], 255);
    EXPECT_EQ(radius_map[0], 255 - (362 & 255));  // (-256, -256): r = 362
    // Angles: straight left is 0 (just below pi), straight right 128.
    EXPECT_EQ(angle_map256[128 * 256 + 0], 0);
    EXPECT_EQ(angle_map256[128 * 256 + 255], 128);
    EXPECT_EQ(angle_map256[255 * 256 + 128], 191);  // just short of a quarter turn
    const auto row0 = std::max_element(ring_table, ring_table + 256);
    EXPECT_LE(*row0, 35);
    EXPECT_NEAR(ring_table[127 * 256 + 192], 162, 1);
}

TEST_F(TunnelTest, FlatTerrainDrawsNarrowSilhouettesAndKeepsTheRest)
{
    auto* heights = act1b_block<std::uint8_t>(2 * 65536, 16);  // heights 0, colours after them
    for (int i = 0; i < 65536; ++i) heights[65536 + i] = static_cast<std::uint8_t>(1 + (i & 127));
    std::array<std::uint8_t, 256> wave{};
    auto* wall = act1b_block<std::uint8_t>(65536, 16);
    std::fill(wall, wall + 65536, std::uint8_t{255});  // what earlier frames left
    terrain_texture(0, wave.data(), heights, ring_table, wall);
    for (int y = 0; y < 256; ++y) {
        const std::uint8_t* row = wall + y * 256;
        for (int x = 0; x < 256; ++x) {
            if (x < 128 - 35 || x > 128 + 35) {
                EXPECT_EQ(row[x], 255) << x << "," << y;
            } else if (x > 128 - 30 && x < 128 + 30) {
                EXPECT_NE(row[x], 255) << x << "," << y;
            }
        }
        // Column 128 takes the sample at the scroll position of terrain row 255 - y.
        EXPECT_EQ(row[128], heights[65536 + (255 - y) * 256]);
    }
}

// The silhouettes exactly as they read, one sample at a time, filling the texture as one run of
// bytes: a span wider than its row runs on into the neighbouring row, and only what would
// leave the texture is dropped.
void terrain_reference(int k, const std::uint8_t* wave, const std::uint8_t* heights, const std::uint8_t* ring,
                       std::uint8_t* tex)
{
    auto fill = [tex](int y, int from, int to, std::uint8_t colour) {
        for (int i = y * 256 + from; i <= y * 256 + to; ++i)
            if (i >= 0 && i < 65536) tex[i] = colour;
    };
    for (int y = 0; y < 256; ++y) {
        const int r = 255 - y, s0 = (k + wave[r]) % 256;
        int lim = 129;
        for (int j = 0; j <= 126; ++j) {
            const int col = (s0 - j + 256) % 256, w = ring[heights[r * 256 + col] * 256 + 127 - j];
            if (128 - w < lim) {
                fill(y, 128 - w, lim - 1, heights[65536 + r * 256 + col]);
                lim = 128 - w;
            }
        }
        lim = 127;
        for (int j = 0; j <= 127; ++j) {
            const int col = (s0 + j) % 256, w = ring[heights[r * 256 + col] * 256 + 128 + j];
            if (128 + w > lim) {
                fill(y, lim + 1, 128 + w, heights[65536 + r * 256 + col]);
                lim = 128 + w;
            }
        }
    }
}

TEST_F(TunnelTest, TerrainMatchesTheSampleBySampleSilhouettes)
{
    // Every height, so silhouettes from 93 up run past their rows (and heights from 128 read
    // the zero rows of the ring table); then ring widths of any byte, up to 255 texels out.
    // Blocks: heights, colours, a guard, the wall, a guard.
    auto* block = act1b_block<std::uint8_t>(5 * 65536, 16);
    std::uint8_t* const heights = block;
    std::uint8_t* const wall = block + 3 * 65536;
    auto* any_ring = act1b_block<std::uint8_t>(65536, 16);
    std::array<std::uint8_t, 256> wave;
    std::vector<std::uint8_t> reference(65536);
    static constexpr struct {
        int k;
        bool any_widths;
    } cases[] = {{0, false}, {77, false}, {255, false}, {3, true}, {200, true}};
    for (const auto& c : cases) {
        demo_srand(static_cast<std::uint32_t>(c.k + 3));
        for (int i = 0; i < 2 * 65536; ++i) heights[i] = static_cast<std::uint8_t>(demo_rand());
        for (auto& w : wave) w = static_cast<std::uint8_t>(demo_rand());
        for (int i = 0; i < 65536; ++i) wall[i] = static_cast<std::uint8_t>(demo_rand());
        for (int i = 0; i < 65536; ++i) any_ring[i] = static_cast<std::uint8_t>(demo_rand());
        const std::uint8_t* ring = c.any_widths ? any_ring : ring_table;
        std::copy(wall, wall + 65536, reference.begin());
        terrain_reference(c.k, wave.data(), heights, ring, reference.data());
        terrain_texture(c.k, wave.data(), heights, ring, wall);
        ASSERT_TRUE(std::equal(reference.begin(), reference.end(), wall)) << "k = " << c.k;
        ASSERT_TRUE(std::all_of(wall - 65536, wall, [](std::uint8_t t) { return t == 0; })) << "k = " << c.k;
        ASSERT_TRUE(std::all_of(wall + 65536, wall + 2 * 65536, [](std::uint8_t t) { return t == 0; })) << "k = " << c.k;
    }
}

TEST_F(TunnelTest, WideSilhouettesRunOnIntoTheNeighbouringRows)
{
    // A ring whose width is the height itself, and terrain rows of one height and one colour
    // each: texture row y is wide (150 texels either side of column 128) unless y % 3 == 2,
    // then narrow (20). A wide row reaches 22 texels into the row before and after it. Blocks:
    // heights, colours, a guard, the wall, a guard.
    auto* ring = act1b_block<std::uint8_t>(65536, 16);
    for (int h = 0; h < 256; ++h) std::fill(ring + h * 256, ring + h * 256 + 256, static_cast<std::uint8_t>(h));
    auto* block = act1b_block<std::uint8_t>(5 * 65536, 16);
    auto width = [](int y) { return y % 3 == 2 ? 20 : 150; };
    auto colour = [](int y) { return static_cast<std::uint8_t>(1 + y * 7 % 255); };
    for (int y = 0; y < 256; ++y) {
        std::fill_n(block + (255 - y) * 256, 256, static_cast<std::uint8_t>(width(y)));
        std::fill_n(block + 65536 + (255 - y) * 256, 256, colour(y));
    }
    std::array<std::uint8_t, 256> wave{};
    std::uint8_t* const wall = block + 3 * 65536;
    terrain_texture(0, wave.data(), block, ring, wall);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            // Rows are drawn top to bottom: the row above spills first, then the row's own
            // silhouette, then the row below spills over both.
            std::uint8_t expected = 0;
            if (y > 0 && x <= width(y - 1) - 128) expected = colour(y - 1);
            if (std::abs(x - 128) <= width(y)) expected = colour(y);
            if (y < 255 && x >= 384 - width(y + 1)) expected = colour(y + 1);
            ASSERT_EQ(wall[y * 256 + x], expected) << x << "," << y;
        }
    // Row 0 reaches before the texture and row 255 past it: both are cut there.
    EXPECT_TRUE(std::all_of(wall - 65536, wall, [](std::uint8_t t) { return t == 0; }));
    EXPECT_TRUE(std::all_of(wall + 65536, wall + 2 * 65536, [](std::uint8_t t) { return t == 0; }));
}

TEST(TunnelLevels, TextBandsAndStripWipeFollowTheirSchedules)
{
    static constexpr struct {
        float s;
        int level, slack;
    } text[] = {{77.95f, 1, 0}, {79.8f, 63, 0}, {80.2f, 63, 0}, {80.5f, 43, 1}, {80.8f, 23, 1},
                {81.69f, 14, 1}, {81.7f, 10, 0},  {82.1f, 35, 1}, {82.5f, 63, 0}, {88.0f, 63, 0}};
    for (const auto& c : text) EXPECT_NEAR(text_band_level(c.s), c.level, c.slack) << c.s;
    static constexpr struct {
        float s;
        int phase;
    } wipe[] = {{75.0f, 0}, {75.3f, 9}, {76.2f, 42}, {76.4f, 62}, {77.0f, 102}, {77.2f, 127}};
    for (const auto& c : wipe) EXPECT_NEAR(strip_wipe_phase(c.s), c.phase, 1) << c.s;
}

}  // namespace
