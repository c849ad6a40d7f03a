/*
 * Drives the end scene's pieces on 320x200 RGB565 frames. `glow` adds a shifted-down share of the
 * pixel to the left and the pixel above, so light only moves right and down; fields saturate, but
 * the carry from blue still reaches green. `end_blend` walks a ring of four frames named through
 * the global `end_frames`. `end_fade_level` maps time to a falling brightness.
 */
#include <gtest/gtest.h>

#include <vector>

#include "geometry/numeric.h"
#include "passes/fade_zoom.h"
#include "scenes/late/end.h"
#include "scenes/shared_pictures.h"
#include "tests/support/pass_tables.h"

namespace {

constexpr int frame_pixels = 320 * 200;

TEST(Glow, AWhitePixelTrailsRightAndDownAnEighthAStepAtStrength3)
{
    std::vector<std::uint16_t> frame(frame_pixels, 0);
    // The pixel at row 5, column 10.
    const int n = 5 * 320 + 10;
    frame[n] = 0xFFFF;
    glow(3, frame.data());
    // White is (31, 63, 31), and each field divided by 8 and truncated gives (3, 7, 3).
    const std::uint16_t eighth = 3 << 11 | 7 << 5 | 3;  // (31, 63, 31) / 8
    EXPECT_EQ(frame[n], 0xFFFF);
    EXPECT_EQ(frame[n + 1], eighth);
    EXPECT_EQ(frame[n + 320], eighth);
    EXPECT_EQ(frame[n + 2], 0) << "an eighth of an eighth is nothing";
    EXPECT_EQ(frame[n + 321], 0);
    EXPECT_EQ(frame[n - 1], 0) << "light only travels forwards";
    EXPECT_EQ(frame[n - 320], 0);
}

TEST(Glow, StrengthZeroChangesNothingAndOverflowingFieldsSaturate)
{
    std::vector<std::uint16_t> frame(frame_pixels, 0);
    // Sparse, varied pixels, so any change at strength 0 would show.
    for (int i = 0; i < frame_pixels; i += 7) frame[i] = static_cast<std::uint16_t>(i * 37);
    const std::vector<std::uint16_t> before = frame;
    glow(0, frame.data());
    EXPECT_EQ(frame, before);

    struct carry_case {
        std::uint16_t pixel, want;
    } cases[] = {
        // Strength 2 adds a sixteenth of white above, (1, 3, 1). Blue overflows: it saturates
        // and its carry still lifts green by one.
        {0x001F, 1 << 11 | 4 << 5 | 31},
        // Red overflows out of the pixel and saturates.
        {0xF800, 31 << 11 | 3 << 5 | 1},
        {0x0000, 1 << 11 | 3 << 5 | 1},
    };
    for (const auto& c : cases) {
        std::vector<std::uint16_t> f(frame_pixels, 0);
        // Index 80 is the pixel directly above index 400.
        f[400 - 320] = 0xFFFF;
        f[400] = c.pixel;
        glow(2, f.data());
        EXPECT_EQ(f[400], c.want) << std::hex << c.pixel;
    }
    // Index n - 1 of column 0 is the last pixel of the row above.
    std::vector<std::uint16_t> f(frame_pixels, 0);
    f[639] = 0xFFFF;
    glow(3, f.data());
    EXPECT_EQ(f[640], 3 << 11 | 7 << 5 | 3);
}

TEST(EndScene, PulseWalksTheRingOfGlowVersions)
{
    pass_tables();
    std::vector<std::uint16_t> versions[4] = {
        std::vector<std::uint16_t>(frame_pixels, 0xF800), std::vector<std::uint16_t>(frame_pixels, 0x07E0),
        std::vector<std::uint16_t>(frame_pixels, 0x001F), std::vector<std::uint16_t>(frame_pixels, 0xFFFF)};
    // `end_frames` is global. Each pointer is aimed at a solid frame here and cleared afterwards,
    // so no later use can reach these local vectors.
    for (int i = 0; i < 4; ++i) end_frames[i] = versions[i].data();
    std::vector<std::uint16_t> out(frame_pixels), mid(frame_pixels);
    struct pulse_case {
        int h, version;
    } cases[] = {{0, 0}, {-1, 0}, {64, 1}, {128, 2}, {192, 3}, {256, 0}, {-64, 3}, {-256, 0}};
    for (const auto& c : cases) {
        end_blend(c.h, out.data());
        EXPECT_EQ(out, versions[c.version]) << c.h;
    }
    // h = 32, halfway between versions 0 and 1, must equal `fade16_mix` of the two at 32.
    end_blend(32, out.data());
    fade16_mix(32, versions[0].data(), versions[1].data(), mid.data());
    EXPECT_EQ(out, mid);
    for (auto*& f : end_frames) f = nullptr;
    // With no frames set, `end_pulse(0)` returns 0.
    EXPECT_EQ(end_pulse(0.0f), 0);
}

TEST(EndScene, FadesToBlackFrom251)
{
    struct fade_case {
        float t;
        int level;
    } cases[] = {{251.0f, 63}, {253.45f, 31}, {255.0f, 11}, {255.9f, 0}, {256.0f, 0}};
    for (const auto& c : cases) EXPECT_EQ(end_fade_level(c.t), c.level) << c.t;
}

}  // namespace
