/*
 * Tests for the fade, cross-fade and zoom passes on 8- and 16-bit 320x200 frames, each checked
 * against a closed formula, a support reference (scaled_pixel, mixed_pixel) or a hand-worked
 * index. The fixture calls pass_tables once per suite before any test reads a table or calls a
 * pass. Tests on FadePaths repeat for every vector path, so each path must match the same expected
 * output. The zoom passes read the global zoom_rect, so each check sets it before calling the
 * pass.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "tests/support/pass_tables.h"
#include "tests/support/scaled_pixel.h"
#include "tests/support/vector_paths.h"

namespace {

using frame8 = std::vector<std::uint8_t>;
using frame16 = std::vector<std::uint16_t>;

class PassesTest : public ::testing::Test {
protected:
    // Runs once for the whole suite, before its first test, so every test sees the tables already
    // in place.
    static void SetUpTestSuite() { pass_tables(); }
};

// Every test of this fixture runs on every vector path and the plain loop.
class FadePaths : public on_every_vector_path<PassesTest> {};
INSTANTIATE_VECTOR_PATHS(FadePaths);

template <typename Pixel>
std::vector<Pixel> random_frame(std::uint32_t seed)
{
    std::mt19937 rng(seed);
    // Sized to frame_pixels, the same count the loops below compare.
    std::vector<Pixel> f(frame_pixels);
    // The fixed seed keeps each frame the same on every run, and the cast keeps only the low bits
    // of each 32-bit draw.
    for (auto& p : f) p = static_cast<Pixel>(rng());
    return f;
}

// Turns a pointer into an integer so its alignment can be checked with %.
std::uintptr_t addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

TEST_F(PassesTest, TablesSitOnTheirBoundaries)
{
    EXPECT_EQ(addr(fade8_table) % 65536, 0u);
    EXPECT_EQ(addr(fade16_table.high) % 131072, 0u);
    EXPECT_EQ(addr(fade16_table.low) % 65536, 0u);
}

TEST_F(PassesTest, Fade8ClampsTheLevelAndScalesByLevelOver63)
{
    const frame8 src = random_frame<std::uint8_t>(1);
    frame8 out(frame_pixels);
    struct level_case {
        int level, effective;
    };
    // Levels outside 0..63 must clamp: -5 acts as 0 and 99 as 63. A source byte of 200 at level 32
    // gives 6400 / 63, which truncates to 101.
    for (auto [level, effective] : {level_case{63, 63}, {0, 0}, {-5, 0}, {99, 63}, {32, 32}, {1, 1}}) {
        fade8(level, src.data(), out.data());
        for (int i = 0; i < frame_pixels; ++i) ASSERT_EQ(out[i], src[i] * effective / 63) << "level " << level;
    }
    // Source and destination as the same buffer must still give the plain result.
    frame8 in_place = src;
    fade8(40, in_place.data(), in_place.data());
    EXPECT_EQ(in_place[123], src[123] * 40 / 63);
}

TEST_P(FadePaths, Fade16MatchesTheFieldFormulaAndItsEnds)
{
    for (int w = 0; w < 64; ++w)
        for (int v = 0; v < 256; ++v) {
            // Each table row w holds 256 entries, one per byte value. The high table scales the
            // byte placed in bits 8-15, and the low table scales it in bits 0-7.
            ASSERT_EQ(fade16_table.high[w * 256 + v], scaled_pixel(static_cast<std::uint16_t>(v << 8), w));
            ASSERT_EQ(fade16_table.low[w * 256 + v], scaled_pixel(static_cast<std::uint16_t>(v), w));
        }
    const frame16 src = random_frame<std::uint16_t>(2);
    frame16 out(frame_pixels);
    fade16(63, src.data(), out.data());
    EXPECT_EQ(out, src);
    fade16(0, src.data(), out.data());
    EXPECT_EQ(out, frame16(frame_pixels, 0));
    frame16 in_place = src;
    fade16(21, in_place.data(), in_place.data());
    for (int i = 0; i < frame_pixels; ++i)
        ASSERT_EQ(in_place[i], scaled_pixel(src[i], 21)) << i;
    // Half of white: each field 31 * 32 / 63 = 15.75 -> 16, 63 * 32 / 63 -> 32.
    const frame16 white(frame_pixels, 0xFFFF);
    fade16(32, white.data(), out.data());
    EXPECT_EQ(out[0], (16 << 11) | (32 << 5) | 16);
}

TEST_P(FadePaths, Fade16MixGoesFromAToBAndKeepsWhite)
{
    const frame16 a = random_frame<std::uint16_t>(3), b = random_frame<std::uint16_t>(4);
    frame16 out(frame_pixels);
    fade16_mix(0, a.data(), b.data(), out.data());
    EXPECT_EQ(out, a);
    fade16_mix(63, a.data(), b.data(), out.data());
    EXPECT_EQ(out, b);
    // The expected mix is computed with 13, which is 63 - 50.
    fade16_mix(50, a.data(), b.data(), out.data());
    for (int i = 0; i < frame_pixels; ++i)
        ASSERT_EQ(out[i], mixed_pixel(a[i], b[i], 13)) << i;
    frame16 white(frame_pixels, 0xFFFF);
    // White mixed with white must stay white at every level, so rounding never loses a step.
    for (int w = 0; w < 64; ++w) {
        fade16_mix(w, white.data(), white.data(), out.data());
        ASSERT_EQ(out, white) << "w=" << w;
    }
    // Towards white from black at level w is the fade of white by w.
    const frame16 black(frame_pixels, 0);
    frame16 faded(frame_pixels);
    fade16(21, white.data(), faded.data());
    fade16_mix(21, black.data(), white.data(), out.data());
    EXPECT_EQ(out, faded);
}

template <typename Pixel>
void check_zoom(void (*pass)(const Pixel*, Pixel*))
{
    std::vector<Pixel> src(frame_pixels);
    // The multiply and shift give each index a varied value, so a wrong source index shows up as a
    // mismatch.
    for (int i = 0; i < frame_pixels; ++i) src[i] = static_cast<Pixel>(i * 2654435761u >> 7);
    std::vector<Pixel> out(frame_pixels);
    // The full-frame rectangle must copy the source unchanged.
    zoom_rect = {0, 0, 320, 200};
    pass(src.data(), out.data());
    EXPECT_EQ(out, src);

    // A 20x10 block: each source pixel 16 times across (the step 20/320 is exact in 16.16).
    // Down, the step 10/200 truncates to 3276/65536, so the first source row shows 21 times,
    // the last 19 times and the others 20 times.
    zoom_rect = {150, 95, 170, 105};
    pass(src.data(), out.data());
    int first_row_repeats = 0;
    for (int y = 0; y < 200; ++y) {
        // For example, y = 20 gives 65520 >> 16 = 0, which is row 95, while y = 21 gives 68796 >>
        // 16 = 1, which is row 96. That is why row 95 appears 21 times.
        const int source_row = 95 + (y * 3276 >> 16);
        first_row_repeats += source_row == 95;
        for (int x = 0; x < 320; ++x)
            ASSERT_EQ(out[y * 320 + x], src[source_row * 320 + 150 + x / 16]) << x << "," << y;
    }
    EXPECT_EQ(first_row_repeats, 21);
    // The bottom-right output pixel must come from the rectangle's last row and column, 104 and
    // 169.
    EXPECT_EQ(out[199 * 320 + 319], src[104 * 320 + 169]);
}

TEST_P(FadePaths, ZoomRectStretchesTheRectangleOverTheFrame)
{
    check_zoom<std::uint16_t>(zoom_rect16);
    check_zoom<std::uint8_t>(zoom_rect8);
}

TEST_F(PassesTest, StrayLevelsAndRectanglesStayInsideTheirTables)
{
    const frame16 src = random_frame<std::uint16_t>(9);
    frame16 out(frame_pixels), want(frame_pixels);
    // Level 80 must act as the top level 63.
    fade16(80, src.data(), out.data());
    fade16(63, src.data(), want.data());
    EXPECT_EQ(out, want);
    // A negative mix level must act as 0, which leaves the first frame.
    fade16_mix(-4, src.data(), want.data(), out.data());
    EXPECT_EQ(out, src);
    zoom_rect = {-40, 150, 900, 120};  // pulled in to (0, 150, 320, 150)
    zoom_rect16(src.data(), out.data());
    // With top and bottom both at 150, the last output row reads source row 150.
    for (int x = 0; x < 320; ++x) EXPECT_EQ(out[199 * 320 + x], src[150 * 320 + x]);
    // An empty rectangle in the far corner reads the last pixel, not past it.
    zoom_rect = {320, 200, 320, 200};
    zoom_rect16(src.data(), out.data());
    EXPECT_EQ(out, frame16(frame_pixels, src[199 * 320 + 319]));
}

}  // namespace
