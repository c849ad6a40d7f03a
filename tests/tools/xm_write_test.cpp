// The module writer, read back by libopenmpt (which nobody here wrote): layout, length, and the
// pitch a note plays at.
#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.hpp>

#include <cmath>
#include <numbers>

#include "tools/velmora/writers/xm_write.h"

namespace {

// One channel, two orders of 16 and 32 rows, a looped sine of 64 samples a cycle at 22050 Hz
// tuned so that C-4 plays middle C; row 0 plays A-4.
xm_module test_module()
{
    xm_module m;
    m.name = "test";
    m.channels = 1;
    m.speed = 3;
    m.bpm = 125;
    m.orders = {0, 1};
    xm_pattern short_one;
    short_one.rows = 16;
    short_one.cells.resize(16);
    short_one.cells[0] = {58, 1, 0x50, 0, 0};
    xm_pattern long_one;
    long_one.rows = 32;
    long_one.cells.resize(32);
    m.patterns = {short_one, long_one};
    xm_instrument sine;
    sine.name = "sine";
    for (int i = 0; i < 64 * 8; ++i) sine.samples.push_back(static_cast<std::int16_t>(std::lround(20000.0 * std::sin(2.0 * std::numbers::pi * i / 64.0))));
    sine.loop_length = static_cast<int>(sine.samples.size());
    sine.rate_at_c4 = static_cast<int>(std::lround(22050.0 * 261.6256 / (22050.0 / 64.0)));
    m.instruments = {sine};
    return m;
}

TEST(xm_writer, libopenmpt_reads_its_orders_rows_length_and_instruments)
{
    const auto bytes = xm_encode(test_module());
    openmpt::module mod(bytes);
    EXPECT_EQ(mod.get_metadata("type"), "xm");
    EXPECT_EQ(mod.get_metadata("title"), "test");
    EXPECT_EQ(mod.get_num_channels(), 1);
    ASSERT_EQ(mod.get_num_orders(), 2);
    EXPECT_EQ(mod.get_pattern_num_rows(mod.get_order_pattern(0)), 16);
    EXPECT_EQ(mod.get_pattern_num_rows(mod.get_order_pattern(1)), 32);
    ASSERT_EQ(mod.get_num_instruments(), 1);
    EXPECT_EQ(mod.get_instrument_names()[0], "sine");
    // 48 rows of 3 ticks, a tick lasting 2.5 / 125 s.
    EXPECT_NEAR(mod.get_duration_seconds(), 48 * 3 * 2.5 / 125.0, 0.01);
}

TEST(xm_writer, a_note_plays_at_its_pitch)
{
    openmpt::module mod(xm_encode(test_module()));
    mod.set_render_param(openmpt::module::RENDER_INTERPOLATIONFILTER_LENGTH, 1);
    std::vector<float> mono(48000);
    const std::size_t n = mod.read(48000, mono.size(), mono.data());
    ASSERT_GT(n, 24000u);
    // Upward zero crossings over the middle of the note.
    int crossings = 0;
    for (std::size_t i = 4801; i < 24000; ++i) crossings += mono[i - 1] < 0.0f && mono[i] >= 0.0f;
    const double hz = crossings / ((24000.0 - 4801.0) / 48000.0);
    EXPECT_NEAR(hz, 440.0, 5.0);
}

TEST(xm_writer, layout_reads_back_and_refuses_other_bytes)
{
    auto bytes = xm_encode(test_module());
    xm_layout layout;
    ASSERT_TRUE(xm_read_layout(bytes, layout));
    EXPECT_EQ(layout.orders, 2);
    EXPECT_EQ(layout.channels, 1);
    EXPECT_EQ(layout.speed, 3);
    EXPECT_EQ(layout.bpm, 125);
    EXPECT_EQ(layout.order_rows, (std::vector<int>{16, 32}));
    bytes.resize(400);  // cut inside the patterns
    EXPECT_FALSE(xm_read_layout(bytes, layout));
    EXPECT_FALSE(xm_read_layout(std::vector<std::uint8_t>(400, 'x'), layout));
}

TEST(xm_writer, refuses_an_order_without_its_pattern)
{
    xm_module m = test_module();
    m.orders.push_back(5);
    EXPECT_THROW(xm_encode(m), std::invalid_argument);
}

}  // namespace
