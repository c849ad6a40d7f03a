/*
 * Composes each frame of the tunnel scene in v_buffers[0]. It builds a new wave row and wall
 * texture, then draws the tunnel at angles driven by the millisecond clock. Layers are then added
 * in time windows counted in seconds: the zooming intro until 59 s, a wipe picture from 69 s,
 * picture strips from 75 s and text bands from 77.9 s. v_buffers[1] and work8 are scratch shared
 * by these layers. The triangle drawer stays pointed at v_buffers[1] with the 16-bit filler,
 * except while text_bands borrows it for work8. tunnel_load must run before tunnel_run.
 */
#include "scenes/act1/tunnel_scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <span>

#include "frame/clock.h"
#include "frame/loading.h"
#include "frame/scene_frame.h"
#include "frame/scenes.h"
#include "passes/blend.h"
#include "geometry/numeric.h"
#include "pictures/picture.h"
#include "platform/pixel_format.h"
#include "platform/window.h"
#include "raster/tri.h"
#include "resources/heap.h"
#include "resources/report.h"
#include "scenes/shared_pictures.h"
#include "passes/light_rays.h"
#include "passes/fade_zoom.h"
#include "pictures/sized.h"
#include "scenes/act1/tunnel.h"

tunnel_data tunnel;

namespace {

constexpr std::size_t frame_bytes = frame_pixels * sizeof(std::uint16_t);
constexpr int band_top = 45;
// The strip band is 110 rows from band_top, rows 45..154, the same rows strip_draw's rectangles
// cover.
constexpr int band_pixels = 110 * frame_width;

// Until the credits scene's loader provides its pictures and palette, the scene draws with a
// plain grey ramp and without the closing picture.
const std::array<std::uint16_t, 256> grey_ramp = [] {
    std::array<std::uint16_t, 256> t{};
    // Red and blue take the top five bits of i and green its top six, so i = 255 gives 31, 63, 31,
    // which is white.
    for (int i = 0; i < 256; ++i) t[i] = static_cast<std::uint16_t>((i >> 3) << 11 | (i >> 2) << 5 | (i >> 3));
    return t;
}();
const std::uint16_t* text_palette() { return credits_palette ? credits_palette : grey_ramp.data(); }

struct level_point {
    float s;
    float level;
};

// Linear between the points, truncated; `points` ascend in s and s lies within them.
int piecewise(float s, std::span<const level_point> points)
{
    for (std::size_t i = 1; i < points.size(); ++i)
        if (s < points[i].s) {
            const level_point a = points[i - 1], b = points[i];
            return trunc_i32(a.level + (s - a.s) / (b.s - a.s) * (b.level - a.level));
        }
    return trunc_i32(points.back().level);
}

// Two triangles cover the axis-aligned rectangle, with u running along x and v along y. They use
// whatever target, filler and texture tri_state holds.
void rectangle(float x0, float y0, float x1, float y1, float u0, float u1, float v0, float v1)
{
    tri_state.slot[0] = {x0, y0, u0, v0};
    tri_state.slot[1] = {x1, y0, u1, v0};
    tri_state.slot[2] = {x0, y1, u0, v1};
    tri_draw();
    tri_state.slot[0] = {x1, y0, u1, v0};
    tri_state.slot[1] = {x1, y1, u1, v1};
    tri_state.slot[2] = {x0, y1, u0, v1};
    tri_draw();
}

void target_frame1()
{
    tri_set_target(v_buffers[1], frame_width, frame_height, 2);
    tri_state.filler = span_tex16;
}

// Each of the 256 entries sums three sinusoids over one turn of i, two of them scaled by slow sway
// and swell factors near 1. The sum is truncated and wrapped into a byte, so negative sums wrap
// round.
void make_wave(float e, std::uint8_t* wave)
{
    const double ed = e;
    const double sway = 1.0 + 0.1 * std::cos(0.002435 * ed + 1.2763);
    const double swell = 1.0 + 0.1 * std::cos(0.0085 * ed);
    for (int i = 0; i < 256; ++i) {
        const double q = i * 2.0 * std::numbers::pi / 256.0;
        const double w = (96.0 * std::sin(0.00344 * ed + q + std::numbers::pi / 2) - 86.0 * std::cos(0.00075 * ed + q + 1.573)) *
                             sway +
                         90.0 * std::sin(0.00275 * ed + q) * swell;
        wave[i] = static_cast<std::uint8_t>(trunc_i32(w) & 255);
    }
}

// work8 first holds the closing picture with light rays, which is added over the band picture (or
// black) into frame1. work8 is then overwritten by the zoomed intro_mask, which weights the blend
// into frame0, so the addition must come first.
void intro(float s, float e, std::uint16_t* frame0, std::uint16_t* frame1)
{
    std::memset(work8, 0, frame_pixels);
    if (closing_picture) {
        std::memcpy(work8, closing_picture, frame_pixels);
        const int n = trunc_i32(0.05246 * e + 6.3);
        light_rays(ray_time(n), 160, 100, 10, 10, work8);
    }
    // z is 1 up to 57 s and then shrinks by 0.4 a second. At 58.5 s z is 0.4, giving the rectangle
    // 96,60 to 224,140.
    const float z = std::min(1.0f, 1.0f - (s - 57.0f) * 0.5f * 0.8f);
    zoom_rect = {trunc_i32(160 - 160 * z), trunc_i32(100 - 100 * z), trunc_i32(160 + 160 * z), trunc_i32(100 + 100 * z)};
    std::memcpy(frame1, band_picture ? band_picture : tunnel.black_frame, frame_bytes);
    sat_add8(work8, frame_bytes, frame1, text_palette(), frame1);
    zoom_rect16(frame1, tunnel.zoom_frame);
    zoom_rect8(tunnel.intro_mask, work8);
    blend_by_map(tunnel.zoom_frame, frame0, work8, frame0);
}

// Six strips of the two pictures scroll into frame1 at 50 texels a second past 75 s, each column
// shifted 5 more than the last. Rows 45..154 are then merged into frame0 through strip_mask.
void strips(float s, std::uint16_t* frame0, std::uint16_t* frame1)
{
    const float f = (s - 75.0f) * 50.0f;
    static constexpr struct {
        int picture;
        float x0, x1, shift;
    } columns[] = {{0, 0, 110, 0}, {1, 110, 180, 5}, {1, 180, 205, 10}, {1, 205, 230, 15}, {1, 230, 255, 20}, {0, 255, 320, 25}};
    for (const auto& c : columns) strip_draw(tunnel.strips[c.picture], c.x0, c.x1, f + c.shift);
    std::uint16_t* const band0 = frame0 + band_top * frame_width;
    std::uint16_t* const band1 = frame1 + band_top * frame_width;
    // From 77.2 s, when strip_wipe_phase reaches 127, the masked strips blend straight in. Before
    // that they go through frame1's band and are wiped in over frame0 by strip_wipe.
    if (s >= 77.2f) {
        blend_by_map_n(band0, band1, tunnel.strip_mask, band0, band_pixels);
    } else {
        blend_by_map_n(band0, band1, tunnel.strip_mask, band1, band_pixels);
        blend_wipe_n(band1, band0, tunnel.strip_wipe, band0, strip_wipe_phase(s), band_pixels);
    }
}

}  // namespace

// The level climbs from 0 at 77.9 s to 63 at 79.8 s, then pulses down to 23 and 13. It restarts at
// 10 at 81.7 s, climbs to 60 by 82.5 s, then holds 63.
int text_band_level(float s)
{
    if (s < 79.8f) return trunc_i32((s - 77.9f) / (79.8f - 77.9f) * 63.0f);
    static constexpr level_point pulse[] = {{79.8f, 63}, {80.2f, 63}, {80.8f, 23}, {81.3f, 63}, {81.7f, 13}};
    static constexpr level_point rise[] = {{81.7f, 10}, {82.5f, 60}};
    if (s < 81.7f) return piecewise(s, pulse);
    if (s < 82.5f) return piecewise(s, rise);
    return 63;
}

int strip_wipe_phase(float s)
{
    static constexpr level_point wipe[] = {{75.0f, 0},  {75.6f, 20},  {76.2f, 43},  {76.4f, 63},
                                           {76.6f, 83}, {77.0f, 103}, {77.2f, 127}};
    // Times before 75 s read as 75 s, so the phase starts at 0; it reaches 127 at 77.2 s and holds
    // there.
    return piecewise(std::max(s, 75.0f), wipe);
}

void strip_draw(const std::uint16_t* texture, float x0, float x1, float offset)
{
    tri_state.tex16 = texture;
    // Target rows 45..155 sample texture rows 0..110; the offset slides u so the picture scrolls
    // sideways.
    rectangle(x0, 45.0f, x1, 155.0f, x0 + offset, x1 + offset, 0.0f, 110.0f);
}

void text_bands(float s)
{
    static constexpr struct {
        float top, bottom, v_top, v_bottom, speed, shift;
    } bands[] = {
        {15, 79, 0, 54, 50, 0},      {35, 99, 60, 74, 60, 0},       {85, 99, 60, 74, 63, 0},   {70, 134, 64, 128, 55, 15},
        {80, 144, 128, 192, 65, 93}, {100, 164, 192, 256, 59, -17}, {55, 183, 0, 128, 79, 33}, {105, 149, 60, 74, 70, 0},
    };
    // The additive 8-bit filler makes overlapping bands sum. Each band spans the screen width with
    // 255 texels of u, starting at speed times s plus shift.
    std::memset(work8, 0, frame_pixels);
    tri_set_target(work8, frame_width, frame_height, 1);
    tri_state.filler = span_tex8_add;
    tri_state.tex8 = tunnel.text;
    for (const auto& b : bands) {
        const float u0 = b.speed * s + b.shift;
        rectangle(0.0f, b.top, 320.0f, b.bottom, u0, u0 + 255.0f, b.v_top, b.v_bottom);
    }
    // The next frame's strips expect the drawer on frame 1 again.
    target_frame1();
}

void tunnel_load()
{
    static constexpr const char* who = "tunnel_load";
    tunnel.black_frame = static_cast<std::uint16_t*>(h_alloc(frame_bytes, 4));
    std::memset(tunnel.black_frame, 0, frame_bytes);
    tunnel.zoom_frame = static_cast<std::uint16_t*>(h_alloc(frame_bytes, 4));
    tunnel.intro_mask = load_picture8(who, "bandai.gif", 2, frame_width, frame_height);
    tunnel.wipe_map = load_picture8(who, "fadetor.gif", 2, frame_width, frame_height);
    tunnel.wall = static_cast<std::uint8_t*>(h_alloc(65536, 16));
    tunnel_tables_alloc();
    tunnel.wave = static_cast<std::uint8_t*>(h_alloc(256, 8));
    tunnel.wipe_picture = load_picture16(who, "constan1.jpg", 2, frame_width, frame_height);
    tunnel.heights = load_picture8(who, "vt_hmap.gif", 16, 256, 256);
    const std::uint8_t* colours = load_picture8(who, "vt_text.gif", 16, 256, 256);
    // terrain_texture reads the colour picture at heights + 65536, so the two pictures must load
    // back to back on the heap.
    if (colours != tunnel.heights + 65536) s_panic("tunnel_load: vt_text.gif does not follow vt_hmap.gif");
    std::array<std::uint8_t, 768> palette{};
    l_palette8(palette.data());
    // tunnel_ramp is one of the blocks tunnel_tables_alloc took above, so the ramp can only be
    // built after that call.
    tunnel_ramp_build(palette.data(), tunnel_ramp);
    tunnel.strips[0] = load_picture16(who, "live0.jpg", 17, 256, 256);
    tunnel.strips[1] = load_picture16(who, "live1.jpg", 17, 256, 256);
    tunnel.strip_mask = load_picture8(who, "livemap.gif", 2, frame_width, 110, true);
    tunnel.strip_wipe = load_picture8(who, "livefade.gif", 2, frame_width, 110, true);
    tunnel.text = load_picture8(who, "livetext.gif", 16, 256, 256);
    tunnel_tables_build();
}

void tunnel_begin()
{
    target_frame1();
    std::memset(tunnel.wall, 0, 65536);
}

std::uint16_t* tunnel_frame(float s, std::uint32_t m)
{
    std::uint16_t* const frame0 = v_buffers[0];
    std::uint16_t* const frame1 = v_buffers[1];
    // e counts milliseconds from 57 s as a signed value.
    const auto e = static_cast<float>(static_cast<std::int32_t>(m) - 57000);

    make_wave(e, tunnel.wave);
    // The terrain scroll advances about 9.2 steps a second and wraps at 256.
    terrain_texture(trunc_i32(0.00919 * e) & 255, tunnel.wave, tunnel.heights, ring_table, tunnel.wall);
    // At 59000 ms e is 2000, and 190 - |110 sin 2| is about 89.98, which truncates to 89. That
    // equals 89 cos 0, so a1 has no jump when the formula switches.
    const int a1 = m < 59000 ? trunc_i32(190.0 - std::fabs(110.0 * std::sin(0.001 * e)))
                             : trunc_i32(89.0 * std::cos(0.00124 * static_cast<double>(m - 59000)));
    const int a2 = trunc_i32(40.0 * std::sin(0.00324 * e + 1.235));
    const int a3 = trunc_i32(0.242 * e);
    // The offset holds at -30, which & 255 makes 226, until 64000 ms. It then grows by 0.139 per
    // ms, wrapping in 0..255.
    const int offset = (m >= 64000 ? trunc_i32(0.139 * static_cast<double>(m - 64000) - 30.0) : -30) & 255;
    tunnel_draw(a1, a2, a3, offset, tunnel.wall, frame0);

    if (s < 59.0f) intro(s, e, frame0, frame1);
    if (s >= 69.0f) {
        if (s < 71.0f) {
            // The phase goes from 0 at 69 s to 127 at 71 s; frame1 only serves as scratch for the
            // wiped picture.
            const int phase = std::min(127, trunc_i32((s - 69.0f) * 0.5f * 127.0f));
            blend_wipe(tunnel.wipe_picture, tunnel.black_frame, tunnel.wipe_map, frame1, phase);
            sat_add16(frame0, frame1, frame_bytes, frame0);
        } else {
            sat_add16(frame0, tunnel.wipe_picture, frame_bytes, frame0);
        }
    }
    if (s > 75.0f) strips(s, frame0, frame1);
    if (s > 77.9f) {
        text_bands(s);
        fade8(text_band_level(s), work8, work8);
        sat_add8(work8, frame_bytes, frame0, text_palette(), frame0);
    }
    return frame0;
}

std::uint8_t tunnel_run()
{
    tunnel_begin();
    // s drives the layer timing, while demo_ms drives the motion.
    return scene_frame(88.4f, [](float s) { return tunnel_frame(s, demo_ms()); });
}
