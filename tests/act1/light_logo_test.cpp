// The light-logo passes and tables, and its keyframe script.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <vector>

#include "scenes/act1/light_logo.h"
#include "tests/support/pass_tables.h"
#include "tests/support/panic_capture.h"


namespace {

class LightLogo : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        pass_tables();
        if (!scale_table) scale_table_build();
    }
};

TEST_F(LightLogo, ScaleTableIsProductOver256)
{
    for (auto [i, j] : {std::pair{0, 200}, {255, 255}, {128, 100}, {7, 9}, {255, 1}})
        EXPECT_EQ(scale_table[i * 256 + j], (i * j) >> 8) << i << "," << j;
}

TEST_F(LightLogo, SmearAveragesOutwardThenFadesToTheRim)
{
    // One ray of 64 texels of 126 (and garbage beyond the logo, never read), at full strength 256
    // would be the mean; with strength 255 each value is (mean * 255) >> 8.
    std::vector<std::uint8_t> src(polar_texels, 0), dst(polar_texels, 0);
    for (int i = 0; i < 64; ++i) src[i] = 126;
    for (int i = 64; i < 128; ++i) src[i] = 250;
    // A second ray with one bright texel at radius 0.
    src[128] = 200;
    light_smear(255, src.data(), dst.data());
    struct texel_case {
        int index, value;
    };
    for (auto [index, value] : {texel_case{0, 125}, {30, 125}, {62, 125},
                                // 64 texels of 126 over 63 = 128
                                {63, 127},
                                // the window slides out: (64 - k) texels left, over 63
                                {64, 125}, {95, (32 * 126 / 63 * 255) >> 8}, {127, 0},
                                // the second ray: the mean of i + 1 texels, then 200 / 63 until it leaves
                                {128, 199}, {128 + 1, 99}, {128 + 3, 49}, {128 + 63, 2}, {128 + 64, 0}})
        EXPECT_EQ(dst[index], value) << "texel " << index;
}

TEST_F(LightLogo, SmearWrapsTheQuotientOfAFullBrightRay)
{
    // 64 texels of 255 over 63 is 259, kept as its low byte 3.
    std::vector<std::uint8_t> src(polar_texels, 255), dst(polar_texels, 0);
    light_smear(255, src.data(), dst.data());
    EXPECT_EQ(dst[63], (3 * 255) >> 8);
    EXPECT_EQ(dst[62], (255 * 255) >> 8);
}

TEST_F(LightLogo, Smooth4SoftensInReadingOrder)
{
    std::vector<std::uint8_t> f(65536, 0);
    f[100 * 320 + 100] = 200;
    smooth4(f.data());
    EXPECT_EQ(f[100 * 320 + 99], 200 >> 2) << "left of the dot reads it as its right neighbour";
    EXPECT_EQ(f[100 * 320 + 100], (200 + 50) >> 2) << "the dot reads its softened left neighbour";
    // Below: its left neighbour read 50 from above, (50 >> 2) = 12, then (12 + 62) >> 2.
    EXPECT_EQ(f[101 * 320 + 100], (12 + 62) >> 2) << "below reads the softened pixel above";
    EXPECT_EQ(f[99 * 320 + 100], 0) << "above does not see the dot";
    // Borders stay as they were.
    std::vector<std::uint8_t> g(65536, 80);
    smooth4(g.data());
    EXPECT_EQ(g[0], 80);
    EXPECT_EQ(g[319], 80);
    EXPECT_EQ(g[199 * 320 + 5], 80);
    EXPECT_EQ(g[50 * 320 + 50], 80) << "a flat frame stays flat";
}

TEST_F(LightLogo, ShadeReadsTheLightMapUnderTheLight)
{
    std::vector<std::uint8_t> map(640 * 400), frame(65536, 255);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 640; ++x) map[y * 640 + x] = static_cast<std::uint8_t>(x + 3 * y);
    std::vector<std::uint16_t> ramp(64 * 256), out(64000);
    std::iota(ramp.begin(), ramp.end(), std::uint16_t{0});
    frame[0] = 0;
    light_shade(-20, -35, frame.data(), map.data(), ramp.data(), out.data());
    // The light at (140, 65) sits over map (320, 200): pixel (x, y) reads map (180 + x, 135 + y).
    EXPECT_EQ(out[0], map[135 * 640 + 180]) << "brightness 0 picks ramp row 0";
    EXPECT_EQ(out[65 * 320 + 140], 63 * 256 + map[200 * 640 + 320]);
    EXPECT_EQ(out[199 * 320 + 319], 63 * 256 + map[334 * 640 + 499]);
}

TEST_F(LightLogo, RampDarkensLowRowsAndBurnsHighRowsToWhite)
{
    std::uint8_t palette[768] = {};
    palette[3] = 63, palette[4] = 63, palette[5] = 63;  // entry 1 white
    palette[6] = 32, palette[7] = 0, palette[8] = 16;   // entry 2 with a zero component
    light_ramp_build(palette);
    EXPECT_EQ(light_ramp[0 * 256 + 1], 0) << "row 0 is black";
    // Row 32: a = 0.5, boost = 6.25: white gives trunc(126 + 6.25) + 5 = 137 in every field.
    EXPECT_EQ(light_ramp[32 * 256 + 1], (137 >> 3) << 11 | (137 >> 2) << 5 | (137 >> 3));
    EXPECT_EQ(light_ramp[32 * 256 + 2], (75 >> 3) << 11 | (11 >> 2) << 5 | (43 >> 3)) << "boost lifts the zero green";
    // Row 16: a = 0.25, boost 0.195: entry 2's green stays 0, so no +5.
    EXPECT_EQ(light_ramp[16 * 256 + 2], (32 >> 3) << 11 | (16 >> 3));
    EXPECT_EQ(light_ramp[16 * 256 + 1], (68 >> 3) << 11 | (68 >> 2) << 5 | (68 >> 3));
    EXPECT_EQ(light_ramp[63 * 256 + 1], 0xFFFF) << "white clamps at 255";
    EXPECT_EQ(light_ramp[63 * 256 + 0], (189 >> 3) << 11 | (189 >> 2) << 5 | (189 >> 3)) << "black boosted by 184, +5";
}

TEST_F(LightLogo, ZoomAndWhiteOfTheLastPhase)
{
    struct zoom_case {
        float s;
        float z;
        int white;
    };
    for (auto [s, z, white] : {zoom_case{29.9f, 1.0f, 0}, {30.2f, 0.8f, 0}, {30.75f, 0.525f, 31}, {31.0f, 0.05f, 63}})
    {
        const light_zoom got = light_zoom_at(s);
        EXPECT_NEAR(got.z, z, 1e-5f) << s;
        EXPECT_EQ(got.white, white) << s;
    }
    struct rect_case {
        float s;
        zoom_rect_record r;
    };
    for (auto [s, r] : {rect_case{30.2f, {32, 20, 288, 180}}, {31.0f, {152, 95, 168, 105}}, {29.0f, {0, 0, 320, 200}}}) {
        const zoom_rect_record got = light_zoom_rect(s);
        EXPECT_EQ(got.x0, r.x0) << s;
        EXPECT_EQ(got.y0, r.y0) << s;
        EXPECT_EQ(got.x1, r.x1) << s;
        EXPECT_EQ(got.y1, r.y1) << s;
    }
}

class LlogoScript : public LightLogo {
protected:
    static void write(int records)
    {
        std::ofstream f("llogo.scr");
        f << "# value bias time\n";
        for (int k = 0; k < records; ++k) f << (k * 10) << " " << (k % 3) * 0.25 << " " << (5 + k) << "\n";
    }
    scratch_directory dir_{"llogo"};
};

TEST_F(LlogoScript, ThirtyRecordsMakeTheTrackAndTheThirtyFirstIsFatal)
{
    write(30);
    llogo_track_load();
    ASSERT_EQ(llogo_track.count, 30);
    EXPECT_EQ(llogo_track.keys[4].bias, 0.25f) << "the second number of a record is its key's bias";
    EXPECT_EQ(llogo_track.keys[5].bias, 0.5f);
    EXPECT_EQ(llogo_track.keys[5].time, 10.0f);
    EXPECT_FLOAT_EQ(track_eval(llogo_track, 5.0f), 0.0f);
    EXPECT_FLOAT_EQ(track_eval(llogo_track, 17.0f), 120.0f);
    EXPECT_FLOAT_EQ(track_eval(llogo_track, 60.0f), 290.0f) << "holds the last value";
    write(31);
    EXPECT_PANIC(llogo_track_load(), "llogo problem (reading llogo.scr)");
    write(0);
    EXPECT_PANIC(llogo_track_load(), "llogo.scr: no keys");
}

}  // namespace
