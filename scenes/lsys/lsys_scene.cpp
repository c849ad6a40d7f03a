/*
 * Runs the scene-13 sub-scenes over the kivi.jpg background. lsys_scene_load loads that picture
 * and the wipe map, and prepares every record from its file. A sub-scene sizes an lsys_work from
 * its record, then presents one frame per clock reading: it draws the record's turtle run,
 * advances the record's colour in place, fades in from the background and fades out to its fade
 * picture. lsys_triple_scene chains the three sub-scenes and stops after the first one that
 * returns 1.
 */
#include "scenes/lsys/lsys_scene.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame/clock.h"
#include "frame/scenes.h"
#include "geometry/numeric.h"
#include "passes/blend.h"
#include "passes/fade_zoom.h"
#include "pictures/sized.h"
#include "platform/window.h"
#include "resources/report.h"
#include "scenes/shared_pictures.h"

lsys_scene_data lsys_scenes;

namespace {

constexpr std::size_t frame_bytes = frame_pixels * sizeof(std::uint16_t);

inline float f(double x) { return static_cast<float>(x); }

}  // namespace

lsys_work::lsys_work(const lsys& record, const char* file)
{
    // With n "f" commands the lists get 2n vertices, 2n points and n colours; 5 commands give 10,
    // 10 and 5.
    const std::size_t n = turtle_f_count(record.string);
    if (n == 0) {
        // reading stays in scope through s_panic, so the message can name the file.
        const panic_file_scope reading(file);
        s_panic("l_sys: no drawing commands (f).");
    }
    vertices.resize(2 * n);
    points.resize(2 * n);
    colours.resize(n);
}

void lsys_scene_load()
{
    static constexpr const char* who = "lsys_scene_load";
    lsys_background = load_picture16(who, "kivi.jpg", 2, frame_width, frame_height);
    lsys_scenes.wipe_map = load_picture8(who, "tinklesh.gif", 2, frame_width, frame_height);
    for (int i = 0; i < lsys_record_count; ++i)
        lsys_prepare(lsys_file_names[i], lsys_scenes.records[static_cast<std::size_t>(i)]);
}

void lsys_sub_draw(const lsys& record, float tau, lsys_work& work)
{
    // Angles and warps advance with s = 3 tau. At tau = 2, s = 6, so a = view_base[0] + 6 *
    // view_rate[0].
    const float s = 3.0f * tau;
    const float a = record.view_base[0] + record.view_rate[0] * s;
    const float b = record.view_base[1] + record.view_rate[1] * s;
    const float c = record.view_base[2] + record.view_rate[2] * s;
    const float warp_left = f(record.warp_pitch * std::sin(record.warp_phase[0] - 0.2454 * s));
    const float warp_up = f(record.warp_yaw * std::sin(record.warp_phase[1] + 0.1247 * s));
    const float warp_heading = f(record.warp_roll * std::sin(record.warp_phase[2] - 0.19777 * s));
    const int n = turtle_run(record, work.vertices.data(), work.colours.data(), warp_left, warp_up, warp_heading);
    lsys_draw(n, work.vertices.data(), a, b, c, record.screen_x, record.screen_y, work.points.data(),
              work.colours.data(), record.shade);
}

std::uint16_t* lsys_sub_frame(lsys& record, float ts, float te, float t, const std::uint16_t* fade_out, lsys_work& work)
{
    std::uint16_t* const frame = v_buffers[0];
    const float tau = t - ts;
    std::memcpy(frame, lsys_background, frame_bytes);
    // The colour is advanced after drawing, so each frame draws with the colour the previous frame
    // left.
    lsys_sub_draw(record, tau, work);
    // The colour advances by cycling * s every frame, so the cycle speeds up as the scene goes on.
    record.color = trunc_i32(static_cast<double>(static_cast<std::uint32_t>(record.color)) +
                             static_cast<double>(static_cast<std::uint32_t>(record.cycling)) * (3.0f * tau));
    // Fade-in level is tau * 31.5, rounded in the current rounding mode and clamped to 0..63; tau
    // = 0.5 gives 15.75, which rounds to 16. The fade-out branch runs only once tau is 2 or more,
    // so the two fades never apply in the same frame.
    if (tau < 2.0f) {
        fade16_mix(std::clamp(round_current_i32(tau * 63.0 * 0.5), 0, 63), lsys_background, frame, frame);
    } else if (t > te - 2.0f && fade_out) {
        // (Until the end scene's loader provides its picture, the last fade has nothing to reach.)
        fade16_mix(std::clamp(round_current_i32((te - t) * 63.0 * 0.5), 0, 63), fade_out, frame, frame);
    }
    return frame;
}

std::uint8_t lsys_sub_scene(lsys& record, float ts, float te)
{
    const char* file = nullptr;
    // The file name is found by comparing addresses. A record outside lsys_scenes.records leaves
    // file null for lsys_work.
    for (int i = 0; i < lsys_record_count; ++i)
        if (&record == &lsys_scenes.records[static_cast<std::size_t>(i)]) file = lsys_file_names[i];
    lsys_work work(record, file);
    // The last sub-scene fades out to the end scene's picture, the others back to the background.
    const std::uint16_t* const fade_out =
        &record == &lsys_scenes.records[lsys_bop01320] ? end_frames[0] : lsys_background;
    for (;;) {
        const float t = demo_time();
        v_present(lsys_sub_frame(record, ts, te, t, fade_out, work), v_buffer_size);
        // Escape is checked after the frame is presented and returns 1. Otherwise the loop returns
        // 0 once the reading is at or past te.
        if (s_keys[vk_escape]) return 1;
        // One reading a frame: a sub-scene entered after its end still draws once.
        if (!(t < te)) return 0;
    }
}

std::uint8_t lsys_triple_scene()
{
    auto& r = lsys_scenes.records;
    // Each sub-scene ends where the next begins: 204.0 to 214.5, 214.5 to 221.0, 221.0 to 242.0. A
    // later one runs only if the earlier ones returned 0.
    std::uint8_t quit = lsys_sub_scene(r[lsys_spiral03], 204.0f, 214.5f);
    if (!quit) quit = lsys_sub_scene(r[lsys_bop02], 214.5f, 221.0f);
    if (!quit) quit = lsys_sub_scene(r[lsys_bop01320], 221.0f, 242.0f);
    return quit;
}
