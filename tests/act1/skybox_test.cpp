// The skybox renderer: the whole view, and the triangle fill's spans and chunks.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include "passes/blend.h"
#include "geometry/numeric.h"
#include "platform/window.h"
#include "scenes/act1/skybox.h"
#include "tests/support/pass_tables.h"

namespace {

constexpr std::uint16_t sentinel = 0x1234;

class Skybox : public ::testing::Test {
protected:
    void SetUp() override
    {
        pass_tables();
        frame_.assign(64000, sentinel);
        saved_ = v_buffers[0];
        v_buffers[0] = frame_.data();
        // A texture per face, each a plain colour of its own.
        for (int f = 0; f < 6; ++f) {
            textures_[f].assign(65536, static_cast<std::uint16_t>(0x0800 * (f + 1) | f));
            skybox_textures[f] = textures_[f].data();
        }
        skybox_setup();
    }
    void TearDown() override { v_buffers[0] = saved_; }
    std::uint16_t face_colour(int f) const { return textures_[f][0]; }

    std::vector<std::uint16_t> frame_;
    std::vector<std::uint16_t> textures_[6];
    std::uint16_t* saved_ = nullptr;
};

TEST_F(Skybox, UnturnedViewLooksAtTheRightFaceAndCoversEveryPixel)
{
    skybox_draw(0, 0, 0);
    // Corner (x, y, z) turns into (-y, -z, x): depth x, so face 5 (x = +100) is ahead.
    EXPECT_EQ(frame_[100 * 320 + 160], face_colour(5));
    // That face reaches 200 pixels to each side of the centre, past every edge of the view.
    int other = 0;
    for (std::uint16_t p : frame_) other += p != face_colour(5);
    EXPECT_EQ(other, 0);
    int uncovered = 0;
    for (std::uint16_t p : frame_) uncovered += p == sentinel;
    EXPECT_EQ(uncovered, 0);
    EXPECT_EQ(current_round_mode(), round_mode::down) << "the fill leaves the mode at round-down";
}

TEST_F(Skybox, TurnedViewsStillCoverEveryPixel)
{
    for (float t : {0.3f, 1.7f, 2.9f, 4.4f}) {
        frame_.assign(64000, sentinel);
        skybox_draw(t * -0.33f, t * -0.32f, t * 0.31f);
        int uncovered = 0;
        for (std::uint16_t p : frame_) uncovered += p == sentinel;
        EXPECT_EQ(uncovered, 0) << t;
    }
}

TEST_F(Skybox, VectorAndPlainChunksGiveTheSamePixels)
{
    if (!vector_path_supported(vector_paths::avx2)) GTEST_SKIP() << "this processor has no avx2 path to compare";
    std::mt19937 rng(5);
    for (auto& t : textures_)
        for (auto& texel : t) texel = static_cast<std::uint16_t>(rng());
    for (float t : {0.0f, 0.7f, 2.3f, 5.1f}) {
        passes_vector = vector_paths::none;
        skybox_draw(t * -0.33f, t * -0.32f, t * 0.31f);
        const std::vector<std::uint16_t> plain = frame_;
        passes_vector = vector_paths::avx512;
        skybox_draw(t * -0.33f, t * -0.32f, t * 0.31f);
        EXPECT_EQ(frame_, plain) << t;
    }
}

TEST_F(Skybox, FillStepsTexelsInChunksAndTheRemainder)
{
    // A texture whose texel holds its own coordinates, and a triangle at constant depth that
    // maps screen (x, y) to texel (x, y): each span must read texels x + 1 (the fill samples at
    // pixel centres, a half texel on), whatever its length.
    std::vector<std::uint16_t> tex(65536);
    for (int v = 0; v < 256; ++v)
        for (int u = 0; u < 256; ++u) tex[v * 256 + u] = static_cast<std::uint16_t>(v << 8 | u);
    frame_.assign(64000, sentinel);
    // Rows 10..69 run from 1 to 60 pixels wide: below 16 only the remainder path, at 16 and 32
    // whole chunks and no remainder, and everything between.
    skybox_fill({0, 10, 1, 0, 10}, {60, 70, 1, 60, 70}, {0, 70, 1, 0, 70}, tex.data(), frame_.data());
    int checked = 0;
    std::vector<int> widths;
    for (int y = 10; y < 70; ++y) {
        int width = 0;
        for (int x = 0; x < 320; ++x) {
            const std::uint16_t p = frame_[y * 320 + x];
            if (p == sentinel) continue;
            ++width;
            ASSERT_EQ(p & 255, (x + 1) & 255) << "u at " << x << "," << y;
            ASSERT_EQ(p >> 8, (y + 1) & 255) << "v at " << x << "," << y;
            ++checked;
        }
        widths.push_back(width);
    }
    EXPECT_GT(checked, 1500);
    for (int wanted : {7, 16, 32, 45}) EXPECT_NE(std::find(widths.begin(), widths.end(), wanted), widths.end()) << wanted;
}

TEST_F(Skybox, DegenerateTrianglesDrawNothing)
{
    std::vector<std::uint16_t> tex(65536, 0x4321);
    frame_.assign(64000, sentinel);
    // All three rows round to the same row; all three columns to the same column; zero area.
    skybox_fill({10, 20.1f, 1, 0, 0}, {90, 20.4f, 1, 0, 0}, {50, 20.2f, 1, 0, 0}, tex.data(), frame_.data());
    skybox_fill({40.1f, 10, 1, 0, 0}, {40.3f, 90, 1, 0, 0}, {40.2f, 50, 1, 0, 0}, tex.data(), frame_.data());
    skybox_fill({10, 10, 1, 0, 0}, {50, 50, 1, 0, 0}, {90, 90, 1, 0, 0}, tex.data(), frame_.data());
    for (std::uint16_t p : frame_) ASSERT_EQ(p, sentinel);
}

}  // namespace
