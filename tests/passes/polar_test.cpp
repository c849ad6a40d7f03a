#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "tests/support/pass_tables.h"
#include "tests/support/vector_paths.h"

namespace {

class PolarTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { pass_tables(); }
};

// Every test of this fixture runs on the AVX2 path and the plain loop (the polar kit has no wider one).
class PolarPaths : public on_every_vector_path<PolarTest> {};
INSTANTIATE_VECTOR_PATHS_WITH(PolarPaths, vector_paths::none, vector_paths::avx2);

TEST_F(PolarTest, MapsNameTheCentre)
{
    // Centre of polar_map: theta = pi/2 gives angle 384, radius 0.
    EXPECT_EQ(polar_map[200 * 640 + 320], 49152);
    // Straight left (theta = pi, the top of the atan2 range): angle 511 at most.
    EXPECT_EQ(polar_map[200 * 640 + 0] / 128, 511);
    EXPECT_EQ(polar_map[200 * 640 + 0] % 128, 127);  // 320 px out: past the corner distance
    // Straight right: theta = 0 gives angle 256; 189 px out is radius 128 -> 127.
    EXPECT_EQ(polar_map[200 * 640 + 320 + 100], 256 * 128 + 100 * 128 / 189);
    EXPECT_EQ(polar_inverse_map[0], 32160);
    for (int i = 0; i < polar_texels; ++i) ASSERT_LT(polar_inverse_map[i], 64000);
    EXPECT_EQ(std::uintptr_t(polar_tex_a) % 65536, 0u);
    EXPECT_EQ(std::uintptr_t(polar_tex_b) % 65536, 0u);
    EXPECT_EQ(polar_tex_a[12345], 0);
}

TEST_F(PolarTest, BoxDivisionTablesKeepTheLowByteOfTheQuotient)
{
    EXPECT_EQ(box_div_tables[0 * box_div_size + 300], 300 & 255);
    EXPECT_EQ(box_div_tables[2 * box_div_size + 700], 233);
    EXPECT_EQ(box_div_tables[62 * box_div_size + 16065], 255);
}

TEST_P(PolarPaths, SampleThenUnwarpReproducesThePictureNearTheCentre)
{
    std::uint8_t* picture = frame_block();
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) picture[y * 320 + x] = static_cast<std::uint8_t>(x / 2 + y / 2);
    std::vector<std::uint8_t> out(64000);
    const int dx = 20, dy = -10;
    polar_sample(dx, dy, picture, polar_tex_a);
    polar_unwarp(dx, dy, polar_tex_a, out.data());
    const int cx = 160 + dx, cy = 100 + dy;
    for (int y = cy - 20; y <= cy + 20; ++y)
        for (int x = cx - 20; x <= cx + 20; ++x)
            ASSERT_LE(std::abs(out[y * 320 + x] - picture[y * 320 + x]), 2) << x << "," << y;
}

TEST_P(PolarPaths, UnwarpShowsTheLastRadiusBeyondTheCorner)
{
    // A texture holding its own radius index.
    std::vector<std::uint8_t> tex(polar_texels);
    for (int i = 0; i < polar_texels; ++i) tex[i] = static_cast<std::uint8_t>(i % 128);
    std::vector<std::uint8_t> out(64000);
    polar_unwarp(-160, -100, tex.data(), out.data());  // centre at picture (0, 0)
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[199 * 320 + 319], 127);
    EXPECT_EQ(out[0 * 320 + 100], 100 * 128 / 189);
}

TEST_P(PolarPaths, SamplesPastThePictureReadBlack)
{
    std::uint8_t* picture = frame_block();
    for (int i = 0; i < 64000; ++i) picture[i] = 200;
    // Centre at picture (160, 200): texels below the picture's last row land in the zero bytes
    // after it, and those past the end of the block wrap to its start and read the picture.
    polar_sample(0, 100, picture, polar_tex_b);
    int black = 0;
    for (int i = 0; i < polar_texels; ++i) {
        const int offset = (polar_inverse_map[i] + 32000) % 65536;
        ASSERT_EQ(polar_tex_b[i], offset >= 64000 ? 0 : 200) << i;
        black += polar_tex_b[i] == 0;
    }
    EXPECT_GT(black, 100);
}

TEST_P(PolarPaths, BlurIsATrailingBoxAlongTheRadius)
{
    std::vector<std::uint8_t> src(polar_texels), dst(polar_texels);
    std::mt19937 rng(5);
    for (auto& t : src) t = static_cast<std::uint8_t>(rng());
    polar_blur(1, src.data(), dst.data());
    for (int a = 0; a < polar_angles; ++a) {
        for (int r = 0; r < 127; ++r) ASSERT_EQ(dst[a * 128 + r], src[a * 128 + r]);
        ASSERT_EQ(dst[a * 128 + 127], 0);
    }
    for (int window : {2, 7, 16, 24, 62, 63}) {
        polar_blur(window, src.data(), dst.data());
        for (int a = 0; a < polar_angles; a += 5)
            for (int i = 0; i < 128; ++i) {
                int sum = 0;
                for (int j = std::max(0, i - window + 1); j <= std::min(i, 127 - window); ++j) sum += src[a * 128 + j];
                ASSERT_EQ(dst[a * 128 + i], sum / window) << "window " << window << " texel " << i;
            }
    }
}

TEST_F(PolarTest, StrayWindowsAndCentresAreHeldToTheirRanges)
{
    std::vector<std::uint8_t> src(polar_texels), a(polar_texels), b(polar_texels);
    std::mt19937 rng(8);
    for (auto& t : src) t = static_cast<std::uint8_t>(rng());
    polar_blur(0, src.data(), a.data());
    polar_blur(1, src.data(), b.data());
    EXPECT_EQ(a, b);
    polar_blur(99, src.data(), a.data());
    polar_blur(63, src.data(), b.data());
    EXPECT_EQ(a, b);
    std::vector<std::uint8_t> far(64000), edge(64000);
    polar_unwarp(500, -500, src.data(), far.data());
    polar_unwarp(160, -100, src.data(), edge.data());
    EXPECT_EQ(far, edge);
}

TEST_P(PolarPaths, OffsetsWrapAtTheEndOfTheBlock)
{
    // Texel 0 sits at the centre, offset 32160; moved by 33375 it lands on the block's last
    // byte, 65535, and one further wraps to its first.
    std::uint8_t* picture = frame_block();
    for (int i = 0; i < 65536; ++i) picture[i] = static_cast<std::uint8_t>(i * 7 + 3);
    std::vector<std::uint8_t> want(polar_texels);
    for (int shift : {33375, 33376, 33373}) {
        const int dy = shift / 320, dx = shift % 320;
        for (int i = 0; i < polar_texels; ++i) want[i] = picture[(polar_inverse_map[i] + shift) % 65536];
        polar_sample(dx, dy, picture, polar_tex_b);
        ASSERT_EQ(std::vector<std::uint8_t>(polar_tex_b, polar_tex_b + polar_texels), want) << shift;
    }
    EXPECT_EQ(want[0], picture[65533]);
}

}  // namespace
