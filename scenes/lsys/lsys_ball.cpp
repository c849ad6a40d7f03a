// Scene 8 (to 158.3 s): five seed balls appear one after another over the still running blob,
// spin, and drop off the bottom of the screen while the fog is wiped in over everything.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "frame/scene_frame.h"
#include "frame/scenes.h"
#include "geometry/numeric.h"
#include "passes/blend.h"
#include "platform/window.h"
#include "raster/iso.h"
#include "scenes/lsys/fog.h"
#include "scenes/lsys/lsys_scene.h"
#include "scenes/shared_pictures.h"

namespace {

constexpr std::size_t frame_bytes = frame_pixels * sizeof(std::uint16_t);

inline float f(double x) { return static_cast<float>(x); }

// One ball: where it hangs, which of the view angles a, b, c (0, 1, 2) it passes on in which
// order, when it appears, when it starts to fall and how fast (pixels a second).
struct lsys_copy_entry {
    float x, start_y;
    std::array<int, 3> angles;
    float visible, falls, speed;
};
constexpr std::array<lsys_copy_entry, 5> lsys_copy = {{
    {20.0f, 23.0f, {1, 0, 2}, 152.2f, 154.3f, 137.31f},
    {91.0f, 50.0f, {0, 2, 2}, 153.0f, 154.6f, 157.953f},
    {172.0f, 37.0f, {2, 1, 0}, 153.2f, 154.9f, 129.237f},
    {237.0f, 11.0f, {1, 0, 2}, 153.4f, 155.2f, 117.805f},
    {297.0f, 48.0f, {0, 2, 1}, 153.6f, 155.5f, 130.145f},
}};

}  // namespace

std::uint16_t* lsys_ball_frame(float t, float delta, lsys& ball, lsys_work& work)
{
    std::uint16_t* const frame0 = v_buffers[0];
    std::uint16_t* const frame1 = v_buffers[1];
    ball.color = trunc_i32(static_cast<double>(static_cast<std::uint32_t>(ball.cycling)) * delta);
    const float warp_left = f(ball.warp_pitch * std::sin(ball.warp_phase[0] + 0.3384 * delta));
    const float warp_up = f(ball.warp_yaw * std::sin(ball.warp_phase[1] - 0.41947 * delta));
    const float warp_heading = f(ball.warp_roll * std::sin(ball.warp_phase[2] + 0.50873 * delta));
    const float angle[3] = {ball.view_base[0] + ball.view_rate[0] * delta,
                            ball.view_base[1] + ball.view_rate[1] * delta,
                            ball.view_base[2] + ball.view_rate[2] * delta};
    const int n = turtle_run(ball, work.vertices.data(), work.colours.data(), warp_left, warp_up, warp_heading);

    std::memcpy(frame0, vox_background, frame_bytes);
    // The blob goes on where its scene left it: same target, filler and texture. (Until the
    // blob's loader provides the field animation there is no blob to draw.)
    if (t < 158.3f && iso_frames) {
        const auto p = static_cast<std::uint32_t>(round_current_i32((static_cast<double>(t) - 140.0) * 600.0)) + 2745u;
        iso_sample(static_cast<int>(p % static_cast<std::uint32_t>(iso_positions)));
        iso_polygonize_split(90, iso_grid);
    }
    if (t >= 154.3f) fog_draw(frame1);
    // The frame that ends the scene (t at 158.3 s or just past it) keeps the wipe complete
    // instead of dropping back to the bare background for one frame.
    if (t >= 154.3f) {
        const int phase = std::min(127, trunc_i32(static_cast<double>(t - 154.3f) * 0.25 * 127));
        blend_wipe(frame1, frame0, lsys_scenes.wipe_map, frame0, phase);
    }
    for (const lsys_copy_entry& copy : lsys_copy) {
        if (t < copy.visible) continue;
        const float x = f(copy.x + 10.0 * std::sin(static_cast<double>(angle[2])));
        const float y =
            t <= copy.falls ? copy.start_y : f(copy.start_y + (t - copy.falls) * static_cast<double>(copy.speed));
        lsys_draw(n, work.vertices.data(), angle[copy.angles[0]], angle[copy.angles[1]], angle[copy.angles[2]], x, y,
                  work.points.data(), work.colours.data(), ball.shade);
    }
    return frame0;
}

std::uint8_t lsys_ball_scene()
{
    // A private copy: the stored record keeps its colour.
    lsys ball = lsys_scenes.records[lsys_ball];
    lsys_work work(ball, lsys_file_names[lsys_ball]);
    const float t0 = demo_time();
    // The odd cells stay collapsed onto the centre, as the blob scene ended.
    iso_view.zoom_even = f(1.0 - 0.9 * std::sin(4.71238898038469));
    iso_view.zoom_odd = 0.0f;
    return scene_frame(158.3f, [&](float t) { return lsys_ball_frame(t, t - t0, ball, work); });
}
