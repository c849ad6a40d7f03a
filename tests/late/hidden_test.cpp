#include <gtest/gtest.h>

#include <vector>

#include "scenes/late/hidden.h"
#include "scenes/late/water.h"

namespace {

TEST(WaterOffsets, KnownTimes)
{
    struct offset_case {
        float e;
        int o1, o2, o3, o4;
    } cases[] = {
        {0.0f, 79, 208, 233, 0},
        // Negative sums wrap into 0..255 as their low byte.
        {60000.0f, 232, 81, 81, 30},
    };
    for (const auto& c : cases) {
        const auto o = water_offsets_at(c.e);
        EXPECT_EQ(o.o1, c.o1) << c.e;
        EXPECT_EQ(o.o2, c.o2) << c.e;
        EXPECT_EQ(o.o3, c.o3) << c.e;
        EXPECT_EQ(o.o4, c.o4) << c.e;
    }
}

TEST(Rewind, FiveRowsAFrameThenTheOrderBeforeThenTheStart)
{
    int order = 13, row = 63;
    std::vector<std::pair<int, int>> steps;
    while (rewind_step(order, row)) steps.emplace_back(order, row);
    ASSERT_GE(steps.size(), 4u);
    EXPECT_EQ(steps[0], std::make_pair(13, 58));
    EXPECT_EQ(steps[1], std::make_pair(13, 53));
    // 63 - 5 * 12 = 3: the next frame goes to the last row of order 12.
    EXPECT_EQ(steps[11], std::make_pair(13, 3));
    EXPECT_EQ(steps[12], std::make_pair(12, 63));
    EXPECT_EQ(order, 0);
    EXPECT_LE(row, 0);
    // Water time runs back with the music: at the start it is 89 s behind.
    EXPECT_FLOAT_EQ(rewind_time(89000.0f, 0, 0), 0.0f);
    EXPECT_FLOAT_EQ(rewind_time(89000.0f, 7, 0), 44500.0f);
}

TEST(Rewind, TheFrameThatRestartsStillFollowsTheMusicBack)
{
    // At order 0 and a row of 5 or less the music starts again; the position it would have
    // been wound to (order 0, five rows back) still sets that frame's water time.
    static constexpr struct {
        int order, row;
        bool more;
        int new_order, new_row;
    } cases[] = {{13, 63, true, 13, 58}, {1, 5, true, 0, 63}, {0, 6, true, 0, 1},
                 {0, 5, false, 0, 0}, {0, 3, false, 0, -2}, {0, 0, false, 0, -5}};
    for (const auto& c : cases) {
        int order = c.order, row = c.row;
        EXPECT_EQ(rewind_step(order, row), c.more) << c.order << "," << c.row;
        EXPECT_EQ(order, c.new_order) << c.order << "," << c.row;
        EXPECT_EQ(row, c.new_row) << c.order << "," << c.row;
    }
    EXPECT_FLOAT_EQ(rewind_time(90000.0f, 0, -2), static_cast<float>(90000.0 - 89000.0 * (1.0 - (0 + -2 / 64.0) / 14.0)));
}

TEST(Icon, RightHalfFrom250To750MillisecondsOfEverySecond)
{
    // At 250, 1250, 2250 ... ms, e * 0.002 is a half in double precision and would round to
    // the even, left half.
    static constexpr struct {
        float e;
        int half;
    } cases[] = {{0, 0},    {249, 0},  {250, 1},  {251, 1},   {749, 1},    {750, 0},   {1249, 0},
                 {1250, 1}, {1750, 0}, {2250, 1}, {10250, 1}, {10750, 0},  {249.5f, 0}, {-250, 1}};
    for (const auto& c : cases) EXPECT_EQ(icon_half(c.e), c.half) << c.e;
}

TEST(ShadeTable, DarkensLowLevelsAndWashesOutTheTop)
{
    std::vector<std::uint8_t> palette(768, 0);
    palette[3] = 63, palette[4] = 63, palette[5] = 63;  // colour 1 white
    palette[6] = 40, palette[7] = 20, palette[8] = 10;  // colour 2
    std::vector<std::uint16_t> table(64 * 256);
    shade_table_build(palette.data(), table.data());
    EXPECT_EQ(table[0 * 256 + 1], 0);       // level 0 is black
    EXPECT_EQ(table[32 * 256 + 1], 15 << 11 | 31 << 5 | 15);  // half of white
    EXPECT_EQ(table[63 * 256 + 0], 0xFFFF);  // black washed out to white at the top
    EXPECT_EQ(table[63 * 256 + 2], 0xFFFF);
    // Level 48: s = 0.75, e = 300 * 0.75^15 = 4.0: (40*0.75+4, 20*0.75+4, 10*0.75+4) = (34, 19, 11).
    EXPECT_EQ(table[48 * 256 + 2], (34 >> 1) << 11 | 19 << 5 | (11 >> 1));
}

TEST(WaterFrame, FlatWaterShowsThePictureAtLevel16)
{
    std::vector<std::uint8_t> picture(384 * 328), map(256 * 512, 0);
    for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i * 31);
    std::vector<std::uint16_t> shade(64 * 256);
    for (std::size_t i = 0; i < shade.size(); ++i) shade[i] = static_cast<std::uint16_t>(i);
    std::vector<std::uint16_t> frame(320 * 200);
    water_frame({picture.data(), map.data(), shade.data()}, 0, 0, 0, 0, frame.data());
    for (int y : {0, 100, 199})
        for (int x : {0, 255, 256, 319})
            EXPECT_EQ(frame[y * 320 + x], 16 * 256 + picture[y * 384 + 32 + x]) << x << "," << y;
}

TEST(WaterFrame, HeightsShiftThePictureAndLightIt)
{
    std::vector<std::uint8_t> picture(384 * 328), map(256 * 512, 0);
    for (std::size_t i = 0; i < picture.size(); ++i) picture[i] = static_cast<std::uint8_t>(i % 251);
    std::vector<std::uint16_t> shade(64 * 256);
    for (std::size_t i = 0; i < shade.size(); ++i) shade[i] = static_cast<std::uint16_t>(i);
    // Row 200 of the map is what the top screen row reads with zero offsets; o3 = 10 reads
    // row 210 for h1, o1 = 0 keeps h2 on row 200.
    map[210 * 256 + 7] = 40;  // h1 at (x 7, y 0)
    map[200 * 256 + 7] = 30;  // h2
    std::vector<std::uint16_t> frame(320 * 200);
    water_frame({picture.data(), map.data(), shade.data()}, 0, 0, 10, 0, frame.data());
    EXPECT_EQ(frame[7], (16 + 40 + 30) > 63 ? 63 * 256 + picture[15 * 384 + 32 + 7 + 20]
                                            : (16 + 40 + 30) * 256 + picture[15 * 384 + 32 + 7 + 20]);
    // Column 263 reads map column 7 again (x mod 256).
    EXPECT_EQ(frame[263], frame[7] - picture[15 * 384 + 32 + 7 + 20] + picture[15 * 384 + 32 + 263 + 20]);
}

}  // namespace
