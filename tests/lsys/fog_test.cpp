#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "passes/blend.h"
#include "scenes/lsys/fog.h"
#include "script/expr.h"
#include "script/reader.h"
#include "tests/support/panic_capture.h"

namespace {

// A fog with its buffers in vectors and the four formulas given as text.
struct Fog : ::testing::Test {
    std::vector<std::uint16_t> texture = std::vector<std::uint16_t>(65536, 0);
    std::vector<std::uint16_t> a = std::vector<std::uint16_t>(65536, 0), b = a;
    std::vector<std::uint16_t> zoom = std::vector<std::uint16_t>(320 * 200);
    std::vector<std::uint16_t> frame = std::vector<std::uint16_t>(320 * 200);

    void SetUp() override
    {
        fog.texture = texture.data();
        fog.buffers[0] = a.data();
        fog.buffers[1] = b.data();
        fog.input = 0;
        fog.zoom_map = zoom.data();
        fog_zoom_map_build();
    }
    void TearDown() override
    {
        for (fog_group& g : fog.groups) expr_release(g.fn), g.fn = nullptr;
    }

    void groups(const std::string& text)
    {
        script_open(text.data(), text.size());
        fog_read_groups("fogfunc.exp");
    }
};

// A quarter of each 5:6:5 field, as the warp takes it.
std::uint16_t quarter(std::uint16_t p) { return static_cast<std::uint16_t>((p >> 2) & 0x39E7); }

TEST_F(Fog, ConstantZeroFunctionsFetchInPlaceAndSettleOnTheTexture)
{
    groups("0 1 1 0  0 1 1 0  0 1 1 0  0 1 1 0");
    fog_tables(150.0);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(fog.col[static_cast<std::size_t>(i)], i);
        EXPECT_EQ(fog.row[static_cast<std::size_t>(i)], 256 * i);
    }
    for (int i = 0; i < 65536; ++i)
        texture[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i * 2654435761u >> 16);
    a.assign(65536, 0x1234);
    // Each step keeps three quarters of the state and adds a quarter of the texture.
    fog_warp(a.data(), b.data());
    EXPECT_EQ(b[100 * 256 + 7], quarter(texture[100 * 256 + 7]) + 0x1234 - quarter(0x1234));
    for (int step = 0; step < 80; ++step) fog_warp(b.data(), b.data());
    for (int r = 0; r < 256; ++r)
        for (int c = 0; c < 256; ++c) {
            const std::uint16_t got = b[static_cast<std::size_t>(r * 256 + c)];
            if (r < fog_first_row || r >= fog_first_row + fog_shown_rows) {
                ASSERT_EQ(got, 0) << "rows outside 28..227 are never written";
                continue;
            }
            // Rounded-down quarters stop each field a little short of the texture.
            const std::uint16_t want = texture[static_cast<std::size_t>(r * 256 + c)];
            ASSERT_LE(std::abs((want >> 11) - (got >> 11)), 3);
            ASSERT_LE(std::abs(((want >> 5) & 63) - ((got >> 5) & 63)), 3);
            ASSERT_LE(std::abs((want & 31) - (got & 31)), 3);
        }
}

TEST_F(Fog, AUnitShiftMovesSamplesByOneRowOrOneColumn)
{
    // f1 + f2 = 1.5 with sin P3 just below 1 (P3 is a float near pi/2): every column fetches
    // one row further on (256 entries).
    groups("0 0 0 1.5  0 0 0 0  pi_2 0 0 0  0 0 0 0");
    fog_tables(150.0);
    EXPECT_EQ(fog.col[0], 256);
    EXPECT_EQ(fog.col[255], 256 + 255);
    EXPECT_EQ(fog.row[3], 3 * 256);
    a[101 * 256 + 50] = 0xFFFF;
    fog_warp(a.data(), b.data());
    EXPECT_EQ(b[100 * 256 + 50], 0xFFFF - quarter(0xFFFF));
    EXPECT_EQ(b[101 * 256 + 50], 0);
    TearDown();

    // f3 + f4 = 1.5 with sin P4 just below 1: every row fetches one column further on.
    groups("0 0 0 0  0 0 0 0  0 0 0 1.5  pi_2 0 0 0");
    fog_tables(150.0);
    EXPECT_EQ(fog.row[3], 3 * 256 + 1);
    fog_warp(a.data(), b.data());
    EXPECT_EQ(b[101 * 256 + 49], 0xFFFF - quarter(0xFFFF));
}

TEST_F(Fog, TheGroupsAdvanceAlongTheTableAndWithTheClock)
{
    // P = rate * (t - 140) * 34.29435 + start, plus step per entry; f1 = x + 0.5 shows P.
    groups("0 1 0.5 x+0.5  0 0 0 0  pi_2 0 0 0  0 0 0 0");
    fog_tables(140.0);
    EXPECT_EQ(fog.col[2], 2 * 256 + 2);  // P1 = 2 at entry 2
    fog_tables(141.0);
    // 0.5 * 34.29435 = 17.1 at entry 0: seventeen rows on.
    EXPECT_EQ(fog.col[0], 17 * 256);
}

TEST_F(Fog, BlitWrapsTheColumnsAcrossTheFrame)
{
    for (int i = 0; i < 65536; ++i) a[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i);
    fog_blit(a.data(), frame.data());
    EXPECT_EQ(frame[0], 28 * 256 + 224);
    EXPECT_EQ(frame[31], 28 * 256 + 255);
    EXPECT_EQ(frame[32], 28 * 256);
    EXPECT_EQ(frame[287], 28 * 256 + 255);
    EXPECT_EQ(frame[288], 28 * 256);
    EXPECT_EQ(frame[199 * 320 + 319], 227 * 256 + 31);
}

TEST_F(Fog, AFrameShowsTheStateBeforeItsStep)
{
    groups("0 0 0 0  0 0 0 0  0 0 0 0  0 0 0 0");
    texture.assign(65536, 0xFFFF);
    a.assign(65536, 0x8410);
    fog_frame(150.0, frame.data());
    // A flat state stays flat through the zoom smear.
    for (std::uint16_t p : frame) ASSERT_EQ(p, 0x8410);
    EXPECT_EQ(fog.input, 1);
    EXPECT_EQ(b[100 * 256], quarter(0xFFFF) + 0x8410 - quarter(0x8410));
    fog_frame(150.0, frame.data());
    EXPECT_EQ(frame[0], b[100 * 256]);
    EXPECT_EQ(fog.input, 0);
}

TEST_F(Fog, ZoomMapPointsFourFifthsOfTheWayOut)
{
    EXPECT_EQ(zoom[100 * 320 + 160], 100 * 320 + 160);
    EXPECT_EQ(zoom[0], 20 * 320 + 32);
    EXPECT_EQ(zoom[199 * 320 + 319], 179 * 320 + 287);
    EXPECT_EQ(zoom[0 * 320 + 161], 20 * 320 + 160);  // 0.8 toward the centre, cut toward zero
}

TEST(FogFormulas, FailuresAreFatalWithTheLastFailuresCode)
{
    struct tcase {
        const char* text;
        const char* message;
    };
    const tcase cases[] = {
        {"0 0 0 x  0 0 0 x+  0 0 0 x  0 0 0 x", "script: parse error fogfunc.exp."},
        {"0 0 0 1/0  0 0 0 x  0 0 0 x  0 0 0 x", "script: evaluation error fogfunc.exp."},
        {"0 0 0 -x  0 0 0 x  0 0 0 sqrt(-1)  0 0 0 x", "script: evaluation error fogfunc.exp."},
        {"0 0 0 sqrt(-1)  0 0 0 x  0 0 0 (x  0 0 0 x", "script: parse error fogfunc.exp."},
        {"0 0 0 x  0 0 0 x  0 0 0 x", "script: unexpected end of file."},
    };
    for (const auto& c : cases) {
        const std::string text = c.text;
        script_open(text.data(), text.size());
        EXPECT_PANIC(fog_read_groups("fogfunc.exp"), c.message) << c.text;
    }
    for (fog_group& g : fog.groups) expr_release(g.fn), g.fn = nullptr;
}

}  // namespace
