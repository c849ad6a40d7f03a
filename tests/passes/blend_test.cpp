#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <random>
#include <vector>

#include "passes/blend.h"
#include "resources/heap.h"
#include "tests/support/scaled_pixel.h"
#include "tests/support/vector_paths.h"

namespace {

using frame16 = std::vector<std::uint16_t>;
using map8 = std::vector<std::uint8_t>;

class BlendTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        if (blend_table) return;
        h_init(4 << 20);
        blend_table_build();
    }
    static frame16 random_frame(std::uint32_t seed)
    {
        std::mt19937 rng(seed);
        frame16 f(frame_pixels);
        for (auto& p : f) p = static_cast<std::uint16_t>(rng());
        return f;
    }
    static frame16 flat(std::uint16_t p) { return frame16(frame_pixels, p); }
    static map8 uniform_map(std::uint8_t v) { return map8(frame_pixels, v); }
};

// Every test of this fixture runs on every vector path and the plain loop.
class BlendPaths : public on_every_vector_path<BlendTest> {};
INSTANTIATE_VECTOR_PATHS(BlendPaths);

TEST_F(BlendTest, TableRowsScaleEachFieldByWeightOver63Rounded)
{
    ASSERT_EQ(reinterpret_cast<std::uintptr_t>(blend_table) % 65536, 0u);
    for (int p = 0; p < 65536; ++p) {
        ASSERT_EQ(blend_hi_row(63)[p >> 8] + blend_lo_row(63)[p & 255], p);
        ASSERT_EQ(blend_hi_row(0)[p >> 8] + blend_lo_row(0)[p & 255], 0);
    }
    // Red 31 and green-high 56 at weight 32: 15.75 -> 16 and 28.44 -> 28.
    EXPECT_EQ(blend_hi_row(32)[0xFF], (16 << 11) | (28 << 5));
    // Green-low 7 and blue 31 at weight 10: 1.11 -> 1 and 4.92 -> 5.
    EXPECT_EQ(blend_lo_row(10)[0xFF], (1 << 5) | 5);
    // Every entry against the parts worked out in integers.
    for (int w = 0; w < 64; ++w)
        for (int v = 0; v < 256; ++v) {
            ASSERT_EQ(blend_hi_row(w)[v], scaled_pixel(static_cast<std::uint16_t>(v << 8), w)) << w << " " << v;
            ASSERT_EQ(blend_lo_row(w)[v], scaled_pixel(static_cast<std::uint16_t>(v), w)) << w << " " << v;
        }
}

// Exhaustive over all 2^32 pixel pairs per weight: red depends only on the two high bytes, blue
// only on the two low bytes, and green's sum is a high-byte part plus an independent low-byte
// part, so the largest field sums can be found pair of bytes by pair of bytes.
TEST_F(BlendTest, OpposingWeightsNeverCarryBetweenFields)
{
    for (int w = 0; w < 64; ++w) {
        const std::uint16_t* hp = blend_hi_row(w);
        const std::uint16_t* hq = blend_hi_row(63 - w);
        const std::uint16_t* lp = blend_lo_row(w);
        const std::uint16_t* lq = blend_lo_row(63 - w);
        int red = 0, green_hi = 0, green_lo = 0, blue = 0;
        for (int x = 0; x < 256; ++x)
            for (int y = 0; y < 256; ++y) {
                red = std::max(red, (hp[x] >> 11) + (hq[y] >> 11));
                green_hi = std::max(green_hi, ((hp[x] >> 5) & 63) + ((hq[y] >> 5) & 63));
                green_lo = std::max(green_lo, (lp[x] >> 5) + (lq[y] >> 5));
                blue = std::max(blue, (lp[x] & 31) + (lq[y] & 31));
                // The parts never spill out of their own fields.
                ASSERT_EQ(hp[x] & 0x1F, 0);
                ASSERT_LT(lp[x], 0x100);
            }
        EXPECT_LE(red, 31) << "w=" << w;
        EXPECT_LE(green_hi + green_lo, 63) << "w=" << w;
        EXPECT_LE(blue, 31) << "w=" << w;
    }
}

TEST_P(BlendPaths, ByMapEndsCopyOneFrameAndMixesMatchTheFieldFormula)
{
    const frame16 a = random_frame(1), b = random_frame(2);
    frame16 out(frame_pixels);
    blend_by_map(a.data(), b.data(), uniform_map(63).data(), out.data());
    EXPECT_EQ(out, a);
    blend_by_map(a.data(), b.data(), uniform_map(0).data(), out.data());
    EXPECT_EQ(out, b);
    // Weights beyond 63 count as 63.
    blend_by_map(a.data(), b.data(), uniform_map(200).data(), out.data());
    EXPECT_EQ(out, a);

    map8 z(frame_pixels);
    std::mt19937 rng(3);
    for (auto& v : z) v = static_cast<std::uint8_t>(rng() % 64);
    frame16 in_place = a;
    blend_by_map(in_place.data(), b.data(), z.data(), in_place.data());
    for (int i = 0; i < frame_pixels; ++i) ASSERT_EQ(in_place[i], mixed_pixel(a[i], b[i], z[i])) << i;

    // The counted form stops at n.
    frame16 partial = b;
    blend_by_map_n(a.data(), b.data(), uniform_map(63).data(), partial.data(), 1003);
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 1003, partial.begin()));
    EXPECT_TRUE(std::equal(b.begin() + 1003, b.end(), partial.begin() + 1003));
}

TEST_P(BlendPaths, MatchesTheFieldFormulaForEveryPixelAndWeight)
{
    // The vector path computes what the table holds; check all 65,536 values of A at every
    // weight, with B running through all values in another order.
    frame16 a(65536), b(65536);
    for (int v = 0; v < 65536; ++v) {
        a[v] = static_cast<std::uint16_t>(v);
        b[v] = static_cast<std::uint16_t>(v * 40503u);
    }
    frame16 out(65536);
    for (int w = 0; w < 64; ++w) {
        const map8 z(65536, static_cast<std::uint8_t>(w));
        blend_by_map_n(a.data(), b.data(), z.data(), out.data(), 65536);
        for (int v = 0; v < 65536; ++v) ASSERT_EQ(out[v], mixed_pixel(a[v], b[v], w)) << "w " << w << " a " << v;
    }
}

TEST_P(BlendPaths, FlatFramesMixWithoutOverflow)
{
    const frame16 white = flat(0xFFFF);
    frame16 out(frame_pixels);
    for (int w : {1, 17, 31, 32, 62}) {
        blend_by_map(white.data(), white.data(), uniform_map(static_cast<std::uint8_t>(w)).data(), out.data());
        EXPECT_EQ(out, white) << "w=" << w;
    }
}

TEST_P(BlendPaths, LumWeightFollowsTheBrightnessOfA)
{
    EXPECT_EQ(lum_hi[0], 10);
    EXPECT_EQ(lum_hi[0xFF], 31);
    EXPECT_EQ(lum_lo[0x1F], 25);
    const auto [lo_min, lo_max] = std::minmax_element(lum_lo.begin(), lum_lo.end());
    const auto [hi_min, hi_max] = std::minmax_element(lum_hi.begin(), lum_hi.end());
    EXPECT_EQ(*hi_min + *lo_min, 20);
    EXPECT_EQ(*hi_max + *lo_max, 56);

    const frame16 a = random_frame(4), b = random_frame(5);
    map8 z(frame_pixels);
    std::mt19937 rng(6);
    for (auto& v : z) v = static_cast<std::uint8_t>(rng());  // up to 255: weights clamp at 63
    frame16 out = b;
    blend_by_map_lum(a.data(), out.data(), z.data(), out.data());
    for (int i = 0; i < frame_pixels; ++i) {
        const int w = std::min(((lum_hi[a[i] >> 8] + lum_lo[a[i] & 255]) * z[i]) >> 6, 63);
        ASSERT_EQ(out[i], mixed_pixel(a[i], b[i], w)) << i;
    }
}

TEST_P(BlendPaths, WipeTurnsLargerMapValuesToAFirst)
{
    EXPECT_EQ(wipe_ramp[64], 0);
    EXPECT_EQ(wipe_ramp[65], 1);
    EXPECT_EQ(wipe_ramp[126], 62);
    EXPECT_EQ(wipe_ramp[127], 63);
    EXPECT_EQ(wipe_ramp[191], 63);

    const frame16 a = random_frame(7), b = random_frame(8);
    map8 z(frame_pixels);
    for (int i = 0; i < frame_pixels; ++i) z[i] = static_cast<std::uint8_t>(i % 65);
    frame16 out(frame_pixels);
    blend_wipe(a.data(), b.data(), z.data(), out.data(), 0);
    EXPECT_EQ(out, b);
    blend_wipe(a.data(), b.data(), z.data(), out.data(), 127);
    EXPECT_EQ(out, a);
    // Map values past 64 with a high phase run past the ramp and stay at A.
    blend_wipe(a.data(), b.data(), uniform_map(250).data(), out.data(), 127);
    EXPECT_EQ(out, a);

    blend_wipe(a.data(), b.data(), z.data(), out.data(), 40);
    for (int i = 0; i < frame_pixels; ++i) ASSERT_EQ(out[i], mixed_pixel(a[i], b[i], wipe_ramp[z[i] + 40])) << i;
    // Any map value: sums past the ramp's end stay at 63.
    map8 any(frame_pixels);
    for (int i = 0; i < frame_pixels; ++i) any[i] = static_cast<std::uint8_t>(i * 7);
    blend_wipe(a.data(), b.data(), any.data(), out.data(), 100);
    for (int i = 0; i < frame_pixels; ++i)
        ASSERT_EQ(out[i], mixed_pixel(a[i], b[i], wipe_ramp[std::min(any[i] + 100, 191)])) << i;

    frame16 partial = b;
    blend_wipe_n(a.data(), b.data(), z.data(), partial.data(), 127, 321);
    EXPECT_TRUE(std::equal(a.begin(), a.begin() + 321, partial.begin()));
    EXPECT_TRUE(std::equal(b.begin() + 321, b.end(), partial.begin() + 321));
}

TEST_F(BlendTest, ZoomMapIsBuiltOnceAndStaysInsideTheFrame)
{
    std::uint16_t* map = zoom_map_build();
    EXPECT_EQ(zoom_map_build(), map);
    EXPECT_EQ(map[100 * 320 + 160], 100 * 320 + 160);
    for (int i = 0; i < frame_pixels; ++i) {
        const int row = map[i] / 320, col = map[i] % 320;
        ASSERT_TRUE(row >= 20 && row <= 179 && col >= 32 && col <= 287) << i;
    }
}

TEST_F(BlendTest, FeedbackLeavesAFlatFrameUnchanged)
{
    const std::uint16_t* map = zoom_map_build();
    for (int selector : {0, 1}) {
        for (std::uint16_t colour : {0xFFFF, 0x0000, 0x8410, 0x1234}) {
            frame16 f = flat(colour);
            zoom_feedback(f.data(), map, selector);
            EXPECT_EQ(f, flat(colour)) << "selector " << selector << " colour " << colour;
        }
    }
}

// The visiting order, from the centre outward, as a list of pixel indices.
std::vector<int> centre_out_order()
{
    std::vector<int> order;
    std::vector<int> rows, cols;
    for (int y = 100; y >= 0; --y) rows.push_back(y);
    for (int y = 101; y < 200; ++y) rows.push_back(y);
    for (int x = 160; x >= 0; --x) cols.push_back(x);
    for (int x = 161; x < 320; ++x) cols.push_back(x);
    for (int y : rows)
        for (int x : cols) order.push_back(y * 320 + x);
    return order;
}

// Each pixel fetches the one visited just before it. White starts at the first pixel and halves
// (rounding up) down the chain, never reaching 0, but only if every fetch sees its source already
// rewritten: one pixel out of order breaks the chain to black.
TEST_F(BlendTest, FeedbackVisitsFromTheCentreOutwardReadingNewValues)
{
    const std::vector<int> order = centre_out_order();
    ASSERT_EQ(order.front(), 100 * 320 + 160);
    ASSERT_EQ(order.back(), 199 * 320 + 319);
    std::vector<std::uint16_t> chain(frame_pixels);
    chain[order[0]] = static_cast<std::uint16_t>(order[0]);
    for (std::size_t k = 1; k < order.size(); ++k) chain[order[k]] = static_cast<std::uint16_t>(order[k - 1]);

    frame16 f(frame_pixels, 0);
    f[order[0]] = 0xFFFF;
    zoom_feedback(f.data(), chain.data(), 0);
    EXPECT_EQ(f[order[0]], 0xFFFF);
    EXPECT_EQ(f[order[1]], 0x8410);  // ceil(31 / 2), ceil(63 / 2), ceil(31 / 2)
    EXPECT_EQ(f[order.back()], 0x0821);
    for (int i = 0; i < frame_pixels; ++i) ASSERT_NE(f[i], 0) << "pixel " << i << " read a stale source";

    // Selector 1 keeps a quarter of the old pixel and three quarters of the fetched one.
    frame16 g(frame_pixels, 0x0000);
    g[order[0]] = 0xFFFF;
    zoom_feedback(g.data(), chain.data(), 1);
    EXPECT_EQ(g[order[1]], ((31 - 7) << 11) | ((63 - 15) << 5) | (31 - 7));
}

// The pass read plainly, pixel by pixel in visiting order.
void feedback_in_order(std::vector<std::uint16_t>& f, const std::vector<std::uint16_t>& map, int selector)
{
    const int s = selector == 0 ? 1 : 2;
    const unsigned m1 = selector == 0 ? 0xF7DE : 0xE79C, m2 = selector == 0 ? 0x7BEF : 0x39E7;
    for (int i : centre_out_order()) {
        const unsigned p = f[i], q = f[map[i]];
        f[i] = static_cast<std::uint16_t>(((p & m1) >> s) + q - ((q >> s) & m2));
    }
}

TEST_P(BlendPaths, FeedbackEqualsThePixelByPixelOrderForAnyMap)
{
    const std::uint16_t* zoom = zoom_map_build();
    std::mt19937 rng(21);
    std::vector<std::uint16_t> scattered(frame_pixels), near(frame_pixels);
    for (int i = 0; i < frame_pixels; ++i) {
        scattered[i] = static_cast<std::uint16_t>(rng() % frame_pixels);  // includes the first and last pixel
        near[i] = static_cast<std::uint16_t>(std::clamp(i + static_cast<int>(rng() % 41) - 20, 0, frame_pixels - 1));
    }
    const std::vector<std::uint16_t> maps[] = {std::vector<std::uint16_t>(zoom, zoom + frame_pixels), scattered, near};
    for (const auto& map : maps)
        for (int selector : {0, 3}) {
            const frame16 start = random_frame(rng());
            frame16 pass = start, plain = start;
            zoom_feedback(pass.data(), map.data(), selector);
            feedback_in_order(plain, map, selector);
            ASSERT_EQ(pass, plain) << "selector " << selector;
        }
}

}  // namespace
