/*
 * Reads the credits script and loads the skybox scene's pictures and tables, then draws it frame
 * by frame. skybox_load must run first: it fills the skybox faces, the band, each credit record's
 * three pictures and the shared credit palette, in a fixed order that sets the heap's layout. Each
 * frame skybox_run draws the turning skybox with zoom feedback and the band, then adds the credit
 * that credit_at picks for the time, or the closing picture once the credits end, and fades in
 * from white at the start.
 */
#include "scenes/act1/credits.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "frame/clock.h"
#include "frame/loading.h"
#include "frame/scene_frame.h"
#include "frame/scenes.h"
#include "passes/blend.h"
#include "geometry/numeric.h"
#include "pictures/picture.h"
#include "platform/pixel_format.h"
#include "resources/report.h"
#include "pictures/sized.h"
#include "scenes/act1/act1_load.h"
#include "scenes/shared_pictures.h"
#include "passes/light_rays.h"
#include "passes/fade_zoom.h"
#include "passes/polar.h"
#include "scenes/act1/skybox.h"
#include "script/reader.h"

credits_script credits;
skybox_pictures skybox_data;

void credits_read_header()
{
    // From credits.end the closing picture replaces the credits; credits.out is when its first
    // rise and fall is over.
    credits.end = script_number();
    credits.out = script_number();
}

bool credits_read_record(int count, credit_names& names)
{
    if (!script_token()) return false;
    // Checked only after a token is found, so a script with exactly credit_max_records records
    // still ends normally.
    if (count == credit_max_records) s_panic("credit problem");
    credit_record& r = credits.records[count];
    // Picture names are copied: every read overwrites the token.
    names.blur = script_token_text;
    // Script coordinates are turned into offsets from the centre of the 320x200 frame, e.g. 200,
    // 80 gives 40, -20.
    r.dx = trunc_i32(double{script_number()} - 160);
    r.dy = trunc_i32(double{script_number()} - 100);
    script_expect_token();
    names.overlay = script_token_text;
    script_expect_token();
    names.rays = script_token_text;
    r.ray_x = trunc_i32(script_number());
    r.ray_y = trunc_i32(script_number());
    for (float& t : r.t) t = script_number();
    return true;
}

void credits_load()
{
    const script_file text("credits.scr");
    credits_read_header();
    credit_names names;
    for (int count = 0; credits_read_record(count, names); ++count) {
        credit_record& r = credits.records[count];
        // The blur picture goes through act1_load_polar_source because polar_sample needs its 64
        // KB aligned, zero-tailed layout.
        r.blur = act1_load_polar_source("skybox_load", names.blur.c_str());
        r.overlay = load_picture8("skybox_load", names.overlay.c_str(), 2, 320, 200);
        r.rays = load_picture8("skybox_load", names.rays.c_str(), 2, 320, 200);
    }
}

void skybox_load()
{
    // Loaded in this order (it fixes the heap's layout), each into its face's slot.
    for (int f : {1, 4, 2, 5, 0, 3}) skybox_textures[f] = load_picture16("skybox_load", skybox_face_names[f], 17, 256, 256);
    band_picture = load_picture16("skybox_load", "band.jpg", 2, 320, 200);
    skybox_data.band_mask = load_picture8("skybox_load", "banda.gif", 2, 320, 200);
    blend_table_build();
    zoom_map_build();
    credits_load();
    // The palette of the last picture the credits loaded, shared by all credit pictures.
    std::uint8_t palette[768];
    l_palette6(palette);
    colortable_build(palette, &credits_palette, 9);
    closing_picture = load_picture8("skybox_load", "allgl.gif", 2, 320, 200);
    polar_tables_build();
    light_rays_build();
    skybox_setup();
}

namespace {

void or_frames(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* dst)
{
    for (int i = 0; i < frame_pixels; ++i) dst[i] = a[i] | b[i];
}

}  // namespace

void credit_show(int phase, const credit_record& r, const std::uint16_t* p, std::uint16_t* q)
{
    std::uint8_t* const f = work8;
    const auto ph = static_cast<unsigned>(phase);
    // The unsigned compare also sends negative phases, such as credit_at's -1, to this return.
    if (ph >= 352) return;
    if (ph < 128) {
        // The ray picture brightens with its rays and dims again.
        std::memcpy(f, r.rays, frame_pixels);
        // The level climbs to 63 and falls back, e.g. phase 100 gives 28.
        fade8(ph < 64 ? phase : 128 - phase, f, f);
        light_rays(ray_time(phase), r.ray_x, r.ray_y, 10, 10, f);
    } else if (ph < 192) {
        fade8(phase - 128, r.overlay, f);
    } else if (ph < 256) {
        // The blur picture sharpens out of a radial blur while it brightens.
        const int d = std::max(1, 255 - phase);
        polar_sample(r.dx, r.dy, r.blur, polar_tex_a);
        polar_blur(d, polar_tex_a, polar_tex_b);
        polar_unwarp(r.dx, r.dy, polar_tex_b, f);
        fade8(64 - d, f, f);
        or_frames(f, r.overlay, f);
    } else {
        or_frames(r.blur, r.overlay, f);
        // From phase 288 the level falls from 63 to 0 at 351.
        if (ph >= 288) fade8(std::max(0, 351 - phase), f, f);
    }
    sat_add8(f, frame_pixels * sizeof(std::uint16_t), p, credits_palette, q);
}

// Elapsed milliseconds times the rate, e.g. 3000 ms at -0.00033 gives -0.99.
float skybox_turn(std::uint32_t e, double rate) { return static_cast<float>(e * rate); }

credit_moment credit_at(float s)
{
    int l = -1;
    // Stops at the first record whose start t[0] is still ahead, so l is the last credit begun.
    for (int k = 0; k < credit_max_records && s >= credits.records[k].t[0]; ++k) l = k;
    if (l < 0) return {-1, -1};
    const float* t = credits.records[l].t;
    auto part = [&](int k, float width, float base) {
        return trunc_i32((double{s} - t[k]) / (double{t[k + 1]} - t[k]) * width + base);
    };
    // Each interval maps onto a phase range: t0..t1 to 0..127, then 128..191, 192..255, 256..287
    // and 288..351; halfway from t[0] to t[1] gives 64. After t[5] the phase is -1.
    if (s < t[1]) return {l, part(0, 128, 0)};
    if (s < t[2]) return {l, part(1, 64, 128)};
    if (s < t[3]) return {l, part(2, 64, 192)};
    if (s < t[4]) return {l, part(3, 32, 256)};
    if (s < t[5]) return {l, part(4, 64, 288)};
    return {l, -1};
}

std::uint8_t skybox_run()
{
    std::memset(work8, 0, 65536);
    std::memset(polar_tex_a, 0, polar_texels);
    std::memset(polar_tex_b, 0, polar_texels);
    const std::uint32_t s0 = demo_ms();
    // Runs for 57 seconds; s is the scene time in seconds.
    return scene_frame(57.0f, [&](float s) {
        // The three turns use milliseconds since the scene began rather than s, each at a slightly
        // different rate.
        skybox_draw(skybox_turn(demo_ms() - s0, -0.00033), skybox_turn(demo_ms() - s0, -0.00032),
                    skybox_turn(demo_ms() - s0, 0.00031));
        std::uint16_t* const cube = v_buffers[0];
        std::uint16_t* const out = v_buffers[1];
        zoom_feedback(cube, zoom_map, 0);
        blend_by_map(cube, band_picture, skybox_data.band_mask, out);
        if (s < credits.end) {
            const credit_moment m = credit_at(s);
            if (m.entry >= 0 && m.phase != 0) credit_show(m.phase, credits.records[m.entry], out, out);
        } else {
            int p, level;
            if (s < 56.2f) {
                // p goes from 0 at credits.end to 128 at credits.out, so level peaks at 64
                // halfway.
                p = trunc_i32((double{s} - credits.end) / (double{credits.out} - credits.end) * 128);
                level = p < 64 ? p : 128 - p;
            } else {
                // After 56.2 s p grows by 80 per second, reaching 64 at 57 s.
                p = trunc_i32((double{s} - 56.2) * 1.25 * 64);
                level = p;
            }
            // At level 0 the picture is black, its rays too, and adding black changes nothing.
            if (level > 0) {
                fade8(level, closing_picture, work8);
                light_rays(ray_time(p), 160, 100, 10, 10, work8);
                sat_add8(work8, v_buffer_size, out, credits_palette, out);
            }
        }
        if (s < 32.5f) {
            // w goes from 0 at 31 s to 63 at 32.5 s, since 1.5 × 2/3 × 63 = 63; before 31 s the
            // clamp holds it at 0.
            const int w = std::clamp(trunc_i32((double{s} - 31.0) * (2.0 / 3.0) * 63), 0, 63);
            fade16_mix(w, white_frame, out, out);
        }
        return out;
    });
}
