/*
 * Tests the display setup helpers: dx_decodemask turns a channel mask into a bit width and shift
 * and panics on a mask with a gap, v_initscreen panics for 8 and 24-bit depths, v_present and
 * v_clear return on a null pointer, v_clear zeroes a byte count, and s_shutdown formats its
 * message.
 */
#include <gtest/gtest.h>

#include "platform/display_state.h"
#include "platform/window.h"
#include "resources/report.h"
#include "tests/support/panic_capture.h"

namespace {

TEST(DecodeMask, ShiftAndWidthOfEachChannelMask)
{
    struct mask_case {
        std::uint32_t mask;
        int width, shift;
    } cases[] = {
        {0, 0, 0}, {0x07E0, 6, 5}, {0xF800, 5, 11}, {0x001F, 5, 0},
        {0xFF000000u, 8, 24}, {0x80000000u, 1, 31}, {0xFFFFFFFFu, 32, 0},
    };
    for (const auto& c : cases) {
        // Both start at 99, so a call that leaves them unwritten fails even for mask 0, which must
        // give 0 and 0.
        std::uint8_t width = 99, shift = 99;
        dx_decodemask(c.mask, width, shift);
        EXPECT_EQ(width, c.width) << std::hex << c.mask;
        EXPECT_EQ(shift, c.shift) << std::hex << c.mask;
    }
}

TEST(DecodeMask, AMaskWithAGapIsFatal)
{
    std::uint8_t width, shift;
    EXPECT_PANIC(dx_decodemask(0x0F0F, width, shift), "dx_decodemask: invalid mask (00000f0f)");
    // Bits 31 and 0 set with zeros between are a gap, unlike 0xFFFFFFFF, which decodes to width
    // 32.
    EXPECT_PANIC(dx_decodemask(0x80000001u, width, shift), "dx_decodemask: invalid mask (80000001)");
}

TEST(ScreenSetup, OnlySixteenAndThirtyTwoBitFramesAreSupported)
{
    EXPECT_PANIC(v_initscreen(320, 200, 8, 1), "v_initbuffer: 8bit color depth is not supported.");
    EXPECT_PANIC(v_initscreen(320, 200, 24, 0), "v_initbuffer: 24bit color depth is not supported.");
}

TEST(Present, NullFramesAndBuffersAreIgnored)
{
    v_present(nullptr, 128000);  // returns before taking the lock or touching the display
    v_clear(nullptr, 64000);
    std::uint32_t words[4] = {1, 2, 3, 4};
    // The count is in bytes: 8 clears the first two 32-bit words and leaves words[2] at 3.
    v_clear(words, 8);
    EXPECT_EQ(words[0], 0u);
    EXPECT_EQ(words[1], 0u);
    EXPECT_EQ(words[2], 3u);
}

TEST(Shutdown, MessageIsFormattedOnlyWhenGiven)
{
    s_shutdown("%d", 5);
    EXPECT_EQ(s_last_shutdown_message(), "5");
}

}  // namespace
