#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame/clock.h"
#include "frame/scenes.h"
#include "passes/blend.h"
#include "passes/fade_zoom.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "resources/heap.h"
#include "scenes/lsys/fog.h"
#include "scenes/lsys/lsys_scene.h"
#include "scenes/shared_pictures.h"
#include "script/reader.h"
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
        blend_table_build();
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
        for (lsys& r : lsys_scenes.records) lsys_release(r);
    }

    static void prepare(lsys& r, const std::string& text)
    {
        lsys_release(r);
        lsys_load_text("test.l3", text.data(), text.size(), r);
        lsys_shade_build(r);
        for (int i = 0; i < r.iter; ++i) lsys_rewrite(r);
        lsys_shrink(r);
    }
    static void clock_at(double seconds) { start_ms = timeGetTime() - static_cast<std::uint32_t>(seconds * 1000.0); }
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
    EXPECT_PANIC(lsys_sub_scene(r, 214.5f, 221.0f), "l_sys: no drawing commands (f). (reading bop02.l3)");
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

// Whether anything was drawn within 12 pixels of (x, y).
bool lit_near(const std::uint16_t* frame, const std::vector<std::uint16_t>& background, int x, int y)
{
    for (int j = std::max(0, y - 12); j < std::min(200, y + 12); ++j)
        for (int i = std::max(0, x - 12); i < std::min(320, x + 12); ++i)
            if (frame[j * 320 + i] != background[static_cast<std::size_t>(j * 320 + i)]) return true;
    return false;
}

TEST_F(LsysScenes, BallsAppearInTurnAndFall)
{
    const std::vector<std::uint16_t> background(320 * 200, 0x1082);
    vox_background = const_cast<std::uint16_t*>(background.data());
    lsys ball{};
    // A small burst that spins on the spot.
    prepare(ball, "axiom [f][&f][^f][+f][-f] angles 60 60 0 0 0 0 size 150 rotation 30 20 10 40 60 30");
    lsys_work work(ball);
    // The fog comes in from 154.3 s: a flat one, through a map that keeps the picture until
    // the wipe's phase passes 64.
    std::vector<std::uint16_t> mist(65536, 0x4208), state_a = mist, state_b = mist, zoom(320 * 200);
    std::vector<std::uint8_t> map(320 * 200, 0);
    fog.texture = mist.data();
    fog.buffers[0] = state_a.data();
    fog.buffers[1] = state_b.data();
    fog.zoom_map = zoom.data();
    fog_zoom_map_build();
    const std::string zero = "0 0 0 0  0 0 0 0  0 0 0 0  0 0 0 0";
    script_open(zero.data(), zero.size());
    fog_read_groups("fogfunc.exp");
    lsys_scenes.wipe_map = map.data();
    const auto frame_at = [&](float t) { return lsys_ball_frame(t, t - 152.2f, ball, work); };

    std::uint16_t* frame = frame_at(152.1f);
    EXPECT_TRUE(std::equal(background.begin(), background.end(), frame)) << "nothing before 152.2 s";

    frame = frame_at(153.05f);  // copies 0 and 1 are up, 2 is not yet
    const float c = 10.0f * std::sin(ball.view_base[2] + ball.view_rate[2] * (153.05f - 152.2f));
    EXPECT_TRUE(lit_near(frame, background, static_cast<int>(20 + c), 23));
    EXPECT_TRUE(lit_near(frame, background, static_cast<int>(91 + c), 50));
    EXPECT_FALSE(lit_near(frame, background, static_cast<int>(172 + c), 37));

    // 0.7 s after copy 0 starts to fall it has dropped 0.7 * 137.31 pixels.
    frame = frame_at(155.0f);
    const float c2 = 10.0f * std::sin(ball.view_base[2] + ball.view_rate[2] * (155.0f - 152.2f));
    EXPECT_TRUE(lit_near(frame, background, static_cast<int>(20 + c2), 23 + 96));
    EXPECT_FALSE(lit_near(frame, background, static_cast<int>(20 + c2), 23));
    // The colour follows the time since the scene began, never the frames drawn.
    EXPECT_EQ(ball.color, static_cast<std::int32_t>(ball.cycling * (155.0f - 152.2f)));
    // The fog frame went to the second frame.
    EXPECT_EQ(v_buffers[1][100 * 320 + 160], 0x4208);

    // The scene's last frame comes at 158.3 s or just after: the fog has replaced the picture,
    // with no frame of the bare background between the wipe and the fog scene.
    for (const float last : {158.3f, 158.31f}) {
        frame = frame_at(last);
        EXPECT_EQ(frame[5 * 320 + 5], 0x4208) << last;
        EXPECT_EQ(frame[199 * 320 + 319], 0x4208) << last;
    }
    vox_background = nullptr;
    lsys_scenes.wipe_map = nullptr;
    lsys_release(ball);
}

}  // namespace
