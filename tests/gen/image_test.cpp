// The picture kit the scene generators build on.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>

#include "tools/velmora/gen/image.h"
#include "tools/velmora/gen/text.h"

namespace {

TEST(gen_noise, fills_zero_to_one_tiles_and_follows_its_seed)
{
    // The extremes must be exactly 0 and 1, so the field is stretched to span the whole range.
    const gen_field a = gen_noise(128, 64, 4, 4, 0.5f, 1);
    const auto [lo, hi] = std::minmax_element(a.v.begin(), a.v.end());
    EXPECT_FLOAT_EQ(*lo, 0.0f);
    EXPECT_FLOAT_EQ(*hi, 1.0f);
    // Across the seams the field steps no more than it does between neighbours inside.
    float inside = 0.0f, seam = 0.0f;
    for (int y = 0; y < a.height; ++y) {
        for (int x = 1; x < a.width; ++x) inside = std::max(inside, std::abs(a.at(x, y) - a.at(x - 1, y)));
        // Column 0 against the last column, and below the top row against the bottom row:
        // neighbours once the field is laid side by side.
        seam = std::max(seam, std::abs(a.at(0, y) - a.at(a.width - 1, y)));
    }
    for (int x = 0; x < a.width; ++x) seam = std::max(seam, std::abs(a.at(x, 0) - a.at(x, a.height - 1)));
    // The seam may step at most half again the largest step inside.
    EXPECT_LE(seam, inside * 1.5f);
    EXPECT_EQ(gen_noise(128, 64, 4, 4, 0.5f, 1).v, a.v);
    EXPECT_NE(gen_noise(128, 64, 4, 4, 0.5f, 2).v, a.v);
}

TEST(gen_palette, ramps_through_its_stops_and_knows_when_it_rises)
{
    const gen_palette_stop stops[] = {{0, {0, 0, 0}}, {128, {255, 0, 0}}, {255, {255, 255, 255}}};
    gen_palette p = gen_palette_ramp(stops);
    EXPECT_EQ(p[0], (gen_rgb{0, 0, 0}));
    // Halfway from 0 to 255 is 127.5, and the test expects 128, not the truncated 127.
    EXPECT_EQ(p[64], (gen_rgb{128, 0, 0}));
    EXPECT_EQ(p[128], (gen_rgb{255, 0, 0}));
    EXPECT_EQ(p[255], (gen_rgb{255, 255, 255}));
    EXPECT_TRUE(gen_palette_rises(p));
    // Entry 200 is now darker than entry 199.
    p[200] = {0, 0, 0};
    EXPECT_FALSE(gen_palette_rises(p));
}

TEST(gen_mask, wipes_and_masks_stay_within_their_weights)
{
    // Both 63 and 64 are tried, so a mask scaled one step short or over shows at either end.
    for (int max_value : {63, 64}) {
        const gen_image left_to_right = gen_mask(gen_wipe_linear(320, 200, 0.0f), max_value);
        EXPECT_EQ(left_to_right.at(0, 100), 0);
        EXPECT_EQ(left_to_right.at(319, 100), max_value);
        // A pixel one column further right must be no lower even on another row, so the wipe rises
        // along x only.
        EXPECT_LE(left_to_right.at(100, 0), left_to_right.at(101, 199));
        const gen_image dissolve = gen_mask(gen_wipe_dissolve(gen_wipe_radial(320, 200), 0.5f, 3), max_value);
        // Dissolving must still reach both ends of the mask's range.
        EXPECT_EQ(*std::max_element(dissolve.pixels.begin(), dissolve.pixels.end()), max_value);
        EXPECT_EQ(*std::min_element(dissolve.pixels.begin(), dissolve.pixels.end()), 0);
    }
}

TEST(gen_blur, keeps_the_mean_of_a_tile)
{
    const gen_field f = gen_noise(64, 64, 2, 3, 0.5f, 9);
    const gen_field b = gen_blur(f, 3, true);
    // Summed as doubles so rounding over 4096 floats does not hide a loss; the sums may differ by
    // 1 %.
    const double before = std::accumulate(f.v.begin(), f.v.end(), 0.0), after = std::accumulate(b.v.begin(), b.v.end(), 0.0);
    EXPECT_NEAR(before, after, 1e-2 * before);
}

TEST(gen_text, draws_anti_aliased_text_where_it_is_anchored)
{
    gen_field canvas(320, 200);
    gen_text_style style;
    style.pixels = 40;
    gen_draw_text(canvas, "orven", 160.0f, 120.0f, style);
    double sum = 0.0, cx = 0.0;
    int partial = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const float c = canvas.at(x, y);
            if (c > 0.0f) {
                // Anchored at y 120 and 40 pixels tall, lit pixels stay within one text height
                // above the anchor and at most two rows of soft edge below it.
                EXPECT_GT(y, 120 - 40) << x;
                EXPECT_LE(y, 122) << x;
            }
            sum += c;
            // cx / sum is the brightness-weighted centre of the text along x.
            cx += c * x;
            partial += c > 0.05f && c < 0.95f;
        }
    ASSERT_GT(sum, 100.0);
    EXPECT_NEAR(cx / sum, 160.0, 6.0);  // centred on its anchor
    EXPECT_GT(partial, 50);             // soft edges, not a hard mask
    const float width = gen_text_width("orven", style);
    EXPECT_GT(width, 80.0f);
    EXPECT_LT(width, 160.0f);
    // The halo reaches beyond the letters.
    int top = 0;
    while (top < 200 && std::all_of(canvas.v.begin() + top * 320, canvas.v.begin() + (top + 1) * 320, [](float c) { return c == 0.0f; })) ++top;
    // At least five blank rows, so that the row four above the letters lies on the canvas.
    ASSERT_GT(top, 5);
    const gen_field glow = gen_glow(canvas, 4, 2.0f);
    float above = 0.0f;
    // Four rows above the first lit row, only a glow of radius 4 can reach.
    for (int x = 0; x < 320; ++x) above = std::max(above, glow.at(x, top - 4));
    EXPECT_GT(above, 0.05f);
}

}  // namespace
