/*
 * Checks the rasterizer's pieces one at a time, using the fixture's 320x200 targets and the
 * self-naming 16-bit texture. The bit-level helpers ceil_pos and half_mix are tested first. Then
 * single triangles are drawn to check the first and last rows, the columns of a span, and that any
 * vertex order gives the same pixels. It also covers degenerate and clipped triangles, texture
 * wrapping, the pixel operation of each filler, the rounding mode of 16.16 conversions, and the
 * panic for a target taller than the row table.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <numeric>

#include "tests/raster/raster_fixture.h"
#include "tests/support/panic_capture.h"

namespace {

TEST(CeilPosTest, ReadsTheCeilingFromTheBits)
{
    struct ceil_case {
        float f;
        std::int32_t want;
    };
    // Negative values and denormals give 0; values of 2^31 and above, including infinity, saturate
    // to 0x7FFFFFFF.
    const ceil_case cases[] = {
        {0.0f, 0},
        {-0.0f, 0},
        {-3.5f, 0},
        {std::numeric_limits<float>::denorm_min(), 0},
        {std::numeric_limits<float>::min() * 0.5f, 0},  // denormal
        {std::numeric_limits<float>::min(), 1},
        {0.5f, 1},
        {0.99999994f, 1},
        {1.0f, 1},
        {1.0000001f, 2},
        {2.5f, 3},
        {10.0f, 10},
        {10.2f, 11},
        {8388607.5f, 8388608},
        {16777216.0f, 16777216},
        {2147483520.0f, 2147483520},  // the largest float below 2^31
        {2147483648.0f, 0x7FFFFFFF},
        {1e30f, 0x7FFFFFFF},
        {std::numeric_limits<float>::infinity(), 0x7FFFFFFF},
        {-std::numeric_limits<float>::infinity(), 0},
    };
    for (const auto& c : cases) EXPECT_EQ(ceil_pos(c.f), c.want) << c.f;
}

TEST(HalfMixTest, AveragesEachFieldRoundingDown)
{
    // Pixels have 5, 6 and 5-bit fields. White and black give 15, 31, 15 in each field, because
    // each half is rounded down before the two are added.
    EXPECT_EQ(half_mix(0xFFFF, 0x0000), 0x7BEF);
    EXPECT_EQ(half_mix(0xFFFF, 0xFFFF), 0xF7DE);  // 31 + 31 -> 30 per field: each half rounds down
    EXPECT_EQ(half_mix(0x0821, 0x0821), 0x0000);
    EXPECT_EQ(half_mix(0xF800, 0x001F), 0x780F);
}

using TriTest = raster_fixture;

TEST_F(TriTest, RowsFollowTheTopLeftRule)
{
    struct rows_case {
        float top, bottom;
        int first, last;
    };
    // The triangle has a flat top, so its rows run from ceil(top) to ceil(bottom) - 1. A top of
    // -30 is clipped to row 0, a bottom of 400 stops at 198, and a top of 198.5 would start at
    // 199, which is never drawn.
    for (auto [top, bottom, first, last] :
         {rows_case{10.0f, 20.0f, 10, 19}, {10.2f, 20.0f, 11, 19}, {10.0f, 20.5f, 10, 20}, {-30.0f, 5.0f, 0, 4},
          {150.0f, 400.0f, 150, 198}, {198.5f, 260.0f, -1, -1}}) {
        std::fill(frame16.begin(), frame16.end(), 0xFFFF);
        draw({40, top, 0, 0}, {100, bottom, 0, 0}, {300, top, 0, 0});
        const auto rows = written_rows();
        if (first < 0) {
            EXPECT_TRUE(rows.empty()) << top;
            continue;
        }
        ASSERT_FALSE(rows.empty()) << top;
        EXPECT_EQ(rows.front(), first) << top;
        EXPECT_EQ(rows.back(), last) << top;
        EXPECT_EQ(static_cast<int>(rows.size()), last - first + 1) << top;
    }
}

TEST_F(TriTest, SpansCoverCeilingOfLeftUpToCeilingOfRight)
{
    // A flat top from x = 5 to x = 10 at row 10: row 10 fills pixels 5..9.
    std::fill(frame16.begin(), frame16.end(), 0xFFFF);
    // The top vertices are given right first, which also checks that the left one is chosen.
    draw({10, 10, 0, 0}, {5, 10, 0, 0}, {7.5f, 20, 0, 0});
    EXPECT_EQ(written_columns(10), (std::vector<int>{5, 6, 7, 8, 9}));
    // Past the right clip the last pixel written is 319; left of 0 the first is 0.
    std::fill(frame16.begin(), frame16.end(), 0xFFFF);
    draw({-50, 50, 0, 0}, {400, 50, 0, 0}, {160, 120, 0, 0});
    const auto cols = written_columns(50);
    ASSERT_FALSE(cols.empty());
    EXPECT_EQ(cols.front(), 0);
    EXPECT_EQ(cols.back(), 319);
    EXPECT_EQ(cols.size(), 320u);
}

TEST_F(TriTest, AnyVertexOrderDrawsTheSamePixelsAndLeavesTheSlotsSorted)
{
    // After any order, the slots hold the vertices sorted with the largest y in slot 0.
    const std::array<tri_vertex, 3> v = {{{30.5f, 12.25f, 3, 4}, {200.0f, 150.75f, 90, 30}, {120.25f, 60.5f, 40, 200}}};
    std::array<int, 3> order = {0, 1, 2};
    std::vector<std::uint16_t> first_frame;
    do {
        std::fill(frame16.begin(), frame16.end(), 0xFFFF);
        draw(v[order[0]], v[order[1]], v[order[2]]);
        if (first_frame.empty()) first_frame = frame16;
        EXPECT_EQ(frame16, first_frame);
        EXPECT_EQ(tri_state.slot[2].y, 12.25f);
        EXPECT_EQ(tri_state.slot[1].y, 60.5f);
        EXPECT_EQ(tri_state.slot[0].y, 150.75f);
    } while (std::next_permutation(order.begin(), order.end()));

    // A flat top: slot 2 the left and slot 1 the right top vertex.
    draw({100, 80, 0, 0}, {90, 10, 0, 0}, {20, 10, 0, 0});
    EXPECT_EQ(tri_state.slot[2].x, 20.0f);
    EXPECT_EQ(tri_state.slot[1].x, 90.0f);
    EXPECT_EQ(tri_state.slot[0].y, 80.0f);
}

TEST_F(TriTest, DegenerateTrianglesDrawNothing)
{
    std::fill(frame16.begin(), frame16.end(), 0xFFFF);
    draw({10, 50, 0, 0}, {200, 50, 5, 5}, {100, 50, 9, 9});    // one row high: zero height
    draw({10, 20, 0, 0}, {10, 20, 0, 0}, {10, 120, 0, 0});     // zero width
    draw({10, 250, 0, 0}, {300, 250, 0, 0}, {100, 290, 0, 0});  // below the target
    EXPECT_TRUE(written_rows().empty());
}

TEST_F(TriTest, ClippedTopAndLeftStepTheAttributesToTheVisibleEdge)
{
    // u = x and v = y over the whole plane: every drawn pixel shows its own position.
    std::fill(frame16.begin(), frame16.end(), 0xFFFF);
    // u = x and v = y at each vertex, so every pixel's texel is its own column and row, modulo
    // 256.
    draw({-80.0f, -60.0f, -80.0f, -60.0f}, {250.0f, -60.0f, 250.0f, -60.0f}, {-80.0f, 150.0f, -80.0f, 150.0f});
    int checked = 0;
    for (int y = 0; y < 150; ++y)
        for (int x : written_columns(y)) {
            const int u = frame16[y * 320 + x] & 255, v = frame16[y * 320 + x] >> 8;
            ASSERT_EQ(u, x) << x << "," << y;
            ASSERT_EQ(v, y) << x << "," << y;
            ++checked;
        }
    EXPECT_GT(checked, 5000);
    EXPECT_EQ(written_columns(0).front(), 0);
}

TEST_F(TriTest, TexturesRepeatEvery256Texels)
{
    auto texel_at = [&](float u0, float v0) {
        std::fill(frame16.begin(), frame16.end(), 0xFFFF);
        draw({10, 10, u0, v0}, {60, 10, u0 + 50, v0}, {10, 60, u0, v0 + 50});
        return frame16[10 * 320 + 10];
    };
    EXPECT_EQ(texel_at(256.5f, 0.5f), texel_at(0.5f, 0.5f));
    EXPECT_EQ(texel_at(0.5f, 256.5f + 512), texel_at(0.5f, 0.5f));
    // A u of -0.5 lies in texel -1, which wraps to 255.
    EXPECT_EQ(texel_at(-0.5f, 3.5f), (3 << 8) | 255);
}

TEST_F(TriTest, FillersApplyTheirPixelOperation)
{
    // tex8 is 0 wherever u is a multiple of 4. The triangle maps u = x, so pixel 4 holds key texel
    // 0 and pixel 5 holds texel 100.
    for (int i = 0; i < 65536; ++i) tex8[i] = static_cast<std::uint8_t>((i & 255) % 4 == 0 ? 0 : 100);
    // Key: texel 0 leaves the pixel, others write their colour.
    std::fill(frame16.begin(), frame16.end(), 0x1234);
    draw({0, 0, 0, 0}, {64, 0, 64, 0}, {0, 64, 0, 64}, span_tex8_key);
    EXPECT_EQ(frame16[5 * 320 + 4], 0x1234);
    EXPECT_EQ(frame16[5 * 320 + 5], colours[100]);

    // Half: the average of texel and pixel.
    std::fill(frame16.begin(), frame16.end(), 0xFFFF);
    std::fill(tex16.begin(), tex16.end(), 0x0000);
    draw({0, 0, 0, 0}, {64, 0, 64, 0}, {0, 64, 0, 64}, span_tex16_half);
    EXPECT_EQ(frame16[5 * 320 + 5], 0x7BEF);
    // Row 100 lies below the triangle and keeps the background.
    EXPECT_EQ(frame16[100 * 320 + 5], 0xFFFF);

    // Add on the 8-bit target saturates: 200 + 100 gives 255, 100 + 100 gives 200.
    target8();
    std::fill(frame8.begin(), frame8.end(), 200);
    for (int x = 0; x < 320; ++x) frame8[10 * 320 + x] = 100;
    draw({0, 0, 0, 0}, {64, 0, 64, 0}, {0, 64, 0, 64}, span_tex8_add);
    EXPECT_EQ(frame8[5 * 320 + 5], 255);
    // Pixel 4 reads texel 0, so adding 0 leaves 200.
    EXPECT_EQ(frame8[5 * 320 + 4], 200);  // texel 0
    EXPECT_EQ(frame8[10 * 320 + 5], 200);
    EXPECT_EQ(frame8[100 * 320 + 5], 200);
}

TEST_F(TriTest, SixteenSixteenValuesFollowTheCurrentRoundingMode)
{
    // u = 0.6 / 64 per pixel, far below one texel: only the conversion of the left u decides
    // the texel. An edge at u = -0.0000001 is -1 in 16.16 when rounding down, 0 to nearest.
    auto texel = [&](round_mode mode) {
        set_round_mode(mode);
        std::fill(frame16.begin(), frame16.end(), 0xFFFF);
        // The slope is 0.6 / 64 per pixel, so pixel 10 samples the left edge's u of -1e-7 almost
        // exactly.
        draw({10, 10, -1e-7f, 5}, {74, 10, 0.6f, 5}, {10, 74, -1e-7f, 69});
        return frame16[10 * 320 + 10] & 255;
    };
    EXPECT_EQ(texel(round_mode::nearest), 0);
    EXPECT_EQ(texel(round_mode::down), 255);
}

TEST_F(TriTest, ATargetTallerThanTheRowTableIsRefused)
{
    // The message reports tri_max_rows + 1 rows.
    EXPECT_PANIC(tri_set_target(frame16.data(), 320, tri_max_rows + 1, 2),
                 "tri_set_target: 1025 rows do not fit the row table.");
}

}  // namespace
