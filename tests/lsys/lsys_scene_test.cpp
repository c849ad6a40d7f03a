#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame/clock.h"
#include "frame/scenes.h"
#include "passes/fade_zoom.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "resources/heap.h"
#include "scenes/lsys/lsys_scene.h"
#include "scenes/shared_pictures.h"
#include "tests/support/panic_capture.h"

namespace {

int frames_presented = 0;
int escape_after = -1;  // frames after which ESC goes down; -1: never
std::vector<std::uint16_t> first_frame;

void count_frames(const std::uint16_t* frame)
{
    if (frames_presented++ == 0) first_frame.assign(frame, frame + 320 * 200);
    if (escape_after >= 0 && frames_presented >= escape_after) s_keys[vk_escape] = 1;
}

// The records as lsys_prepare leaves them, from text; the show's clock on a fixed step of 20
// frames a second, without sound, standing at a chosen time.
struct LsysScenes : ::testing::Test {
    static void SetUpTestSuite()
    {
        h_init(16 << 20);
        fade16_table_build();
        for (auto& b : v_buffers) b = static_cast<std::uint16_t*>(h_alloc(128000, 2));
        v_buffer_size = 128000;
        v_set_headless(true);
    }
    std::vector<std::uint16_t> stone = std::vector<std::uint16_t>(320 * 200, 0x2104);

    void SetUp() override
    {
        lsys_background = stone.data();
        clock_use_fixed_step(20);
        sound_off = 1;
        frames_presented = 0;
        escape_after = -1;
        s_keys[vk_escape] = 0;
        v_set_present_hook(count_frames);
        for (int i = 0; i < lsys_record_count; ++i)
            prepare(lsys_scenes.records[static_cast<std::size_t>(i)],
                    "axiom f[+f]f angles 0 30 0 0 0 0 size 400 rotation 80 5 0 0 0 3 screen 160 100 cycling 2");
    }
    void TearDown() override
    {
        v_set_present_hook(nullptr);
        s_keys[vk_escape] = 0;
        clock_use_fixed_step(0);
        sound_off = 0;
        lsys_background = nullptr;
    }

    static void prepare(lsys& r, const std::string& text)
    {
        r = lsys{};
        lsys_load_text("test.l3", text.data(), text.size(), r);
        lsys_shade_build(r);
        for (int i = 0; i < r.iter; ++i) lsys_rewrite(r);
        lsys_shrink(r);
    }
    static void clock_at(double seconds)
    {
        start_ms = timeGetTime() - static_cast<std::uint32_t>(seconds * 1000.0);
    }
};

TEST_F(LsysScenes, LateSubScenesStillDrawOneFrameEach)
{
    clock_at(243.0);
    EXPECT_EQ(lsys_triple_scene(), 0);
    EXPECT_EQ(frames_presented, 3);
}

TEST_F(LsysScenes, EscapeInTheFirstSubSceneSkipsTheOthers)
{
    clock_at(205.0);
    escape_after = 2;
    EXPECT_EQ(lsys_triple_scene(), 1);
    EXPECT_EQ(frames_presented, 2);
    EXPECT_LT(demo_time(), 214.5f);
}

TEST_F(LsysScenes, EachSubSceneRunsToItsEnd)
{
    clock_at(213.9);
    EXPECT_EQ(lsys_sub_scene(lsys_scenes.records[lsys_spiral03], 204.0f, 214.5f), 0);
    // 213.90 .. 214.50 at 20 frames a second: the frame read at 214.5 is the last.
    EXPECT_EQ(frames_presented, 13);
}

TEST_F(LsysScenes, AStringWithoutFStopsTheShowWhenItsSceneStarts)
{
    lsys& r = lsys_scenes.records[lsys_bop02];
    prepare(r, "axiom g+g-X iter 2");  // preparing it is fine
    clock_at(215.0);
    EXPECT_PANIC(lsys_sub_scene(r, 214.5f, 221.0f), "l_sys: no drawing commands (f).");
    EXPECT_EQ(frames_presented, 0);
}

TEST_F(LsysScenes, FadesInFromTheBackgroundAndCyclesTheColour)
{
    lsys& r = lsys_scenes.records[lsys_spiral03];
    r.color = 7;
    clock_at(204.0);
    escape_after = 1;
    lsys_sub_scene(r, 204.0f, 214.5f);
    // Level 0 at the sub-scene's first moment: the background alone.
    EXPECT_EQ(first_frame, stone);
    // At s = 0 the colour does not move; a second later it has moved by trunc(2 * 3).
    EXPECT_EQ(r.color, 7);
    clock_at(205.0);
    frames_presented = 0;
    s_keys[vk_escape] = 0;
    lsys_sub_scene(r, 204.0f, 214.5f);
    EXPECT_EQ(r.color, 13);
    EXPECT_NE(first_frame, stone);
}

}  // namespace
