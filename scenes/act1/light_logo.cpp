/*
 * Loads and runs the light-logo scene. Loading fills the lookup tables each frame needs (a
 * brightness-by-colour ramp built from the light map's palette, a byte multiply table and the fade
 * tables) and reads the strength track from llogo.scr. Each frame samples the logo into
 * polar_tex_a around the light, smears every ray outward into polar_tex_b at the track's strength,
 * and maps that back to the screen in work8. It then softens the result, colours it through the
 * ramp and the light map, and adds the background. light_logo_run drives five timed phases that
 * move the light along joined curves, and the last phase zooms in and fades to white.
 */
#include "scenes/act1/light_logo.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame/clock.h"
#include "frame/loading.h"
#include "frame/scene_frame.h"
#include "frame/scenes.h"
#include "passes/blend.h"
#include "geometry/numeric.h"
#include "pictures/picture.h"
#include "platform/pixel_format.h"
#include "resources/heap.h"
#include "resources/report.h"
#include "pictures/sized.h"
#include "scenes/act1/act1_load.h"
#include "scenes/shared_pictures.h"
#include "passes/fade_zoom.h"
#include "passes/polar.h"
#include "script/reader.h"

std::uint16_t* light_ramp = nullptr;
std::uint8_t* scale_table = nullptr;
track llogo_track;
std::uint16_t* light_background = nullptr;
light_logo_pictures light_logo_data;

namespace {
constexpr int llogo_max_records = 30;
constexpr int smear_inner = 64;  // the texels of each ray that are read: the logo
}  // namespace

void light_ramp_build(const std::uint8_t* palette6)
{
    // Row i, entry e is palette colour e scaled by a = i/64, plus a boost of 200*a^5 on every
    // channel, so high rows wash toward white. Row 0 is all black because a and the boost are 0
    // and the +5 is skipped. At i = 63 a black entry still gets about 184 per channel, since
    // 200*(63/64)^5 is about 184.9.
    light_ramp = static_cast<std::uint16_t*>(h_alloc(64 * 256 * sizeof(std::uint16_t), 17));
    for (int i = 0; i < 64; ++i) {
        const float a = static_cast<float>(i) / 64.0f;
        const auto boost = static_cast<float>(200.0 * std::pow(double{a}, 5));
        for (int e = 0; e < 256; ++e) {
            int c[3];
            for (int k = 0; k < 3; ++k) c[k] = trunc_i32(4.0 * palette6[e * 3 + k] * a + boost);
            // Only colours with no zero channel get the +5. Each channel is then capped at 255
            // before it is cut to 5, 6 and 5 bits.
            if (c[0] && c[1] && c[2])
                for (int& v : c) v += 5;
            for (int& v : c) v = std::min(v, 255);
            // Red goes to bits 11-15, green to 5-10 and blue to 0-4, so c = (137, 137, 137) packs
            // as 17, 34, 17.
            light_ramp[i * 256 + e] = static_cast<std::uint16_t>((c[0] >> 3) << 11 | (c[1] >> 2) << 5 | (c[2] >> 3));
        }
    }
}

void scale_table_build()
{
    // Row `strength` scales a byte by strength/256, which is how light_smear applies the track.
    // For example, row 128, entry 200 gives 100.
    scale_table = static_cast<std::uint8_t*>(h_alloc(256 * 256, 16));
    for (int i = 0; i < 256; ++i)
        for (int j = 0; j < 256; ++j) scale_table[i * 256 + j] = static_cast<std::uint8_t>((i * j) >> 8);
}

void llogo_track_read()
{
    float records[llogo_max_records][3];
    // script_records fills at most 30 records of three floats and returns how many it read. With
    // none the track would have no keys, so reading stops with a panic.
    const int count = script_records(&records[0][0], 3, llogo_max_records, "llogo problem");
    if (count == 0) s_panic("llogo.scr: no keys");
    track_key keys[llogo_max_records] = {};
    for (int k = 0; k < count; ++k) {
        // Each record holds value, bias and time, in that order.
        keys[k].value = records[k][0];
        keys[k].bias = records[k][1];
        keys[k].time = records[k][2];
    }
    llogo_track = track_from_keys(keys, count, 0);
    track_prepare(llogo_track);
}

void llogo_track_load()
{
    // Naming the reader object keeps llogo.scr's text held for the whole of llogo_track_read,
    // which reads from it. An unnamed temporary would be destroyed before the call.
    const script_file text("llogo.scr");
    llogo_track_read();
}

void light_logo_load()
{
    light_logo_data.logo = act1_load_polar_source("light_logo_load", "lightlo1.gif");
    light_logo_data.light_map = load_picture8("light_logo_load", "lightmap.gif", 16, light_map_width, light_map_height);
    l_palette6(light_logo_data.palette);
    light_background = load_picture16("light_logo_load", "velmora.jpg", 2, 320, 200);
    // The ramp is built from the palette just read, so l_palette6 has to come first.
    light_ramp_build(light_logo_data.palette);
    // Filling every byte with 0xFF makes every 5:6:5 pixel 0xFFFF, pure white. This is the frame
    // the last phase fades to.
    white_frame = static_cast<std::uint16_t*>(h_alloc(frame_pixels * sizeof(std::uint16_t), 2));
    std::memset(white_frame, 0xFF, frame_pixels * sizeof(std::uint16_t));
    // light_smear needs scale_table, and the last phase's fade16_mix needs the fade tables, so
    // both must exist before light_logo_run.
    scale_table_build();
    llogo_track_load();
    fade16_table_build();
}

void light_smear(int strength, const std::uint8_t* src, std::uint8_t* dst)
{
    // Row `strength` of scale_table multiplies each mean by strength/256. by63 is the quotient row
    // for a divisor of 63, because row r-1 of box_div_tables divides by r.
    const std::uint8_t* const scale = scale_table + strength * 256;
    const std::uint8_t* const by63 = box_div_tables + 62 * box_div_size;
    for (int row = 0; row < polar_angles; ++row) {
        const std::uint8_t* s = src + row * polar_radii;
        std::uint8_t* d = dst + row * polar_radii;
        unsigned sum = s[0];
        d[0] = scale[s[0]];
        // The mean of the texels so far, while the window fills.
        for (int i = 1; i < smear_inner - 1; ++i) {
            sum += s[i];
            // Row i divides by i + 1, the count of s[0..i]. A ray whose first texels are all 255
            // gets 255 here, and 255*128 >> 8 = 127 at strength 128.
            d[i] = scale[box_div_tables[i * box_div_size + sum]];
        }
        // 64 texels over 63: the quotient keeps its low 8 bits.
        sum += s[smear_inner - 1];
        d[smear_inner - 1] = scale[by63[sum]];
        // Beyond the logo the window slides out and the light fades to the rim.
        for (int i = smear_inner; i < polar_radii; ++i) {
            // Nothing is added past texel 63, so the window only loses texels. With 255
            // throughout, texel 64+k gets (63-k)*255/63 before scaling, and from texel 127 on the
            // sum is 0.
            sum -= s[i - smear_inner];
            d[i] = scale[by63[sum]];
        }
    }
}

void smooth4(std::uint8_t* frame)
{
    // The first and last rows and columns are left untouched. Each row starts its running `left`
    // from its unsoftened column 0.
    for (int y = 1; y < frame_height - 1; ++y) {
        std::uint8_t* p = frame + y * frame_width;
        const std::uint8_t* up = p - frame_width;
        unsigned left = p[0];
        for (int x = 1; x < frame_width - 1; ++x) {
            // The pass works in place, so `up` is the row above after softening and `left` is the
            // pixel just softened, and softness trails right and down. For example, 100 with 200
            // on the right, 0 on the left and 100 above gives 400 >> 2 = 100.
            left = (p[x] + p[x + 1] + left + up[x]) >> 2;
            p[x] = static_cast<std::uint8_t>(left);
        }
    }
}

void light_shade(int dx, int dy, const std::uint8_t* frame, const std::uint8_t* light_map,
                 const std::uint16_t* ramp, std::uint16_t* dst)
{
    // The window stays inside the map.
    dx = std::clamp(dx, -160, 160);
    dy = std::clamp(dy, -100, 100);
    // The window's corner is (160 - dx, 100 - dy), so the screen pixel under the light, (160 + dx,
    // 100 + dy), always reads map pixel (320, 200). At dx = -160 the window starts at column 320
    // and ends at 639.
    const std::uint8_t* map = light_map + (100 - dy) * light_map_width + (160 - dx);
    for (int y = 0; y < frame_height; ++y) {
        const std::uint8_t* f = frame + y * frame_width;
        std::uint16_t* d = dst + y * frame_width;
        // The top six bits of the softened value pick the ramp row (brightness 0..63), and the map
        // byte picks the colour within that row.
        for (int x = 0; x < frame_width; ++x) d[x] = ramp[(f[x] >> 2) * 256 + map[x]];
        map += light_map_width;
    }
}

light_zoom light_zoom_at(float s)
{
    // Float throughout: at 30.2 s the rectangle is exactly (32, 20, 288, 180).
    float z;
    int w = 0;
    // Before 30 s the view is whole. From 30 to 30.2 s, z falls by 1 a second to 0.8 (0.9 at 30.1
    // s). Up to 30.5 s it climbs back by 0.66666 a second to just under 1. Up to 31 s it falls to
    // 0.05 while white rises: at 30.75 s, p = 0.5, z = 0.525 and white = trunc(31.5) = 31.
    if (s < 30.0f) {
        z = 1.0f;
    } else if (s < 30.2f) {
        z = 1.0f - (s - 30.0f) * 5.0f * 0.2f;
    } else if (s < 30.5f) {
        z = (s - 30.2f) * 3.3333f * 0.2f + 0.8f;
    } else if (s < 31.0f) {
        const float p = (s - 30.5f) * 2.0f;
        z = 1.0f - 0.95f * p;
        w = std::clamp(trunc_i32(63.0f * p), 0, 63);
    } else {
        z = 0.05f;
        w = 63;
    }
    // Capping z at 1 keeps the rectangle within (0, 0, 320, 200).
    return {std::min(z, 1.0f), w};
}

zoom_rect_record light_zoom_rect(float s)
{
    const float z = light_zoom_at(s).z;
    // The rectangle has half-sizes 160z by 100z about the screen centre, and zoom_rect_pass
    // stretches it over the full frame, so a smaller z zooms in. For example, z = 0.5 gives (80,
    // 50, 240, 150), a twofold zoom.
    return {trunc_i32(160.0f - 160.0f * z), trunc_i32(100.0f - 100.0f * z), trunc_i32(160.0f + 160.0f * z),
            trunc_i32(100.0f + 100.0f * z)};
}

namespace {

struct light_position {
    int dx, dy;
};

// One frame: beams through the logo around the light, coloured by the light map, over the
// background. Returns the frame to present.
std::uint16_t* light_frame(float s, light_position light, bool last_phase)
{
    // The track value, rounded and clamped to 0..255, is the scale_table row that light_smear
    // uses.
    const int strength = std::clamp(round_nearest_i32(track_eval(llogo_track, s)), 0, 255);
    // The logo is read around the light and later mapped back at the same offset, so the rays
    // leave from the light's position on screen.
    polar_sample(light.dx, light.dy, light_logo_data.logo, polar_tex_a);
    light_smear(strength, polar_tex_a, polar_tex_b);
    polar_unwarp(light.dx, light.dy, polar_tex_b, work8);
    smooth4(work8);
    // v_buffers[0] holds the shaded light and v_buffers[1] holds its sum with the background. In
    // the last phase buffer 0 is reused for the zoomed frame, since the sum no longer needs it.
    std::uint16_t* shade = v_buffers[0];
    std::uint16_t* out = v_buffers[1];
    light_shade(light.dx, light.dy, work8, light_logo_data.light_map, light_ramp, shade);
    sat_add16(shade, light_background, v_buffer_size, out);
    if (!last_phase) return out;
    zoom_rect = light_zoom_rect(s);
    zoom_rect16(out, shade);
    // Weight 63 - white goes to the zoomed frame and weight white goes to white_frame.
    fade16_mix(light_zoom_at(s).white, shade, white_frame, out);
    return out;
}

}  // namespace

std::uint8_t light_logo_run()
{
    std::memset(polar_tex_a, 0, polar_texels);
    std::memset(polar_tex_b, 0, polar_texels);
    // The light travels along fixed curves; u and v count whole milliseconds from the starts
    // of phases 2 and 4.
    std::uint32_t t2 = 0, t4 = 0;
    // u and v read t2 and t4 by reference when they are called, so each counts from the start of
    // its own phase. 0.00052454 turns milliseconds into the curves' angle.
    auto u_now = [&] { return static_cast<float>(static_cast<double>(demo_ms() - t2) * 0.00052454); };
    // The vertical curve is -35*cos 3u, which gives -35 at u = 0, the height phase 1 holds.
    auto dy_of = [](float u) { return trunc_i32(-35.0 * std::cos(3.0 * u)); };
    auto sweep = [&](float s, bool last) {
        const float u = u_now();
        const auto v = static_cast<float>(static_cast<double>(demo_ms() - t4) * 0.00052454);
        // 1.92139 is u after about 3663 ms, so at v = 0, dx = trunc(-150*cos 3.35845) = 146. Phase
        // 4 therefore picks up where phase 3 held the light.
        return light_frame(s, {trunc_i32(-150.0 * std::cos(double{v} + 1.92139 + 1.43706)), dy_of(u)}, last);
    };

    // A true result from scene_frame in any phase ends the scene with 1 and skips the remaining
    // phases.
    if (scene_frame(18.33f, [](float s) { return light_frame(s, {-20, -35}, false); })) return 1;
    t2 = demo_ms();
    if (scene_frame(22.0f, [&](float s) {
            const float u = u_now();
            // At u = 0 this gives dx = -150*cos 1.43706, about -20, so the light leaves phase 1's
            // (-20, -35) without a jump.
            return light_frame(s, {trunc_i32(-150.0 * std::cos(double{u} + 1.43706)), dy_of(u)}, false);
        }))
        return 1;
    // dx is held at 146, about where phase 2's curve stands after 3.66 s, while dy keeps following
    // u.
    if (scene_frame(24.0f, [&](float s) { return light_frame(s, {146, dy_of(u_now())}, false); })) return 1;
    t4 = demo_ms();
    if (scene_frame(29.83f, [&](float s) { return sweep(s, false); })) return 1;
    // The zoom and white fade run only in this phase, and light_zoom_at keeps them idle until 30
    // s.
    return scene_frame(31.0f, [&](float s) { return sweep(s, true); });
}
