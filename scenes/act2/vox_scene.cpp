/*
 * Plays the voxel scene at time t. Each frame copies the background, rebuilds the 512-row film
 * strip in work8 and work8b from the film picture, pastes the three object images or the caption
 * blocks into its frame windows, mixes the strip over the frame at half strength, and draws the
 * flying object on top. vox_scene_load must run first: it loads the pictures and the object,
 * renders the three frame images and reads the flight path. vox_scene_begin then resets vox_state
 * and points the triangle drawer at v_buffers[0]. vox_state carries angles, scale, scroll and the
 * last film step between frames, and the film steps count on t rising.
 */
#include "scenes/act2/vox_scene.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <utility>

#include "frame/loading.h"
#include "frame/scene_frame.h"
#include "frame/scenes.h"
#include "geometry/numeric.h"
#include "passes/blend.h"
#include "pictures/picture.h"
#include "pictures/sized.h"
#include "raster/tri.h"
#include "resources/heap.h"
#include "resources/report.h"
#include "scenes/shared_pictures.h"
#include "script/reader.h"

vox_scene_data vox_data;
vox_scene_state vox_state;

namespace {

constexpr int side = vox_image_side;
constexpr int path_max_records = 30;
constexpr float frame_start_scale = 0.8f;

// The part of an object image that a film frame shows, and the three frame windows in the
// strip: two in work8, the third at the top of work8b (strip row 259).
constexpr int still_offset = 64 * side + 54;
// still_offset is row 64, column 54 of an object image: block_copy256 splits it into x = 54, y =
// 64, and the 110 x 122 window taken from there is what each film frame shows.
constexpr int window_w = 110, window_h = 122;
// Captions are cut from voxels.gif from column 2, row 29, as wide and tall as caption_reveal says.
constexpr int caption_offset = 29 * side + 2;
struct strip_place {
    int half;  // 0: work8, 1: work8b
    int offset;
};
constexpr strip_place windows[3] = {{0, 3 * side + 20}, {0, 132 * side + 20}, {1, 3 * side + 20}};
// Each caption sits 30 rows below and 2 columns left of its window's top corner.
constexpr strip_place captions[3] = {{0, 33 * side + 18}, {0, 162 * side + 18}, {1, 33 * side + 18}};

std::uint8_t* strip_half(int half) { return half ? work8b : work8; }

// Image i goes to window i, so passing one image three times shows it in every window.
void paste_windows(const std::uint8_t* (&images)[3])
{
    for (int i = 0; i < 3; ++i)
        block_copy256(still_offset, windows[i].offset, images[i], strip_half(windows[i].half), window_w, window_h);
}

struct level_point {
    float t, value;
};

// Linear between points that ascend in t; t lies within them.
float piecewise(float t, const level_point* points, int count)
{
    // Interpolates, in double, from the point before the first one whose t exceeds the given t; at
    // or past the last point it returns the last value. Example with the pulse table: t = 115.65
    // lies between 0.8 and 0.9 and gives 0.85.
    for (int i = 1; i < count; ++i)
        if (t < points[i].t) {
            const level_point a = points[i - 1], b = points[i];
            return static_cast<float>(a.value + (double{t} - a.t) / (double{b.t} - a.t) * (double{b.value} - a.value));
        }
    return points[count - 1].value;
}

}  // namespace

// The x and y tracks share each record's bias and time, so both coordinates pass their keys
// together; no records at all is fatal, and at most 30 are asked for.
void vox_path_read()
{
    float records[path_max_records][4];
    const int count = script_records(&records[0][0], 4, path_max_records, "vox_hhh problem");
    if (count == 0) s_panic("voxhhh.scr: no keys");
    track_key xs[path_max_records] = {}, ys[path_max_records] = {};
    for (int k = 0; k < count; ++k) {
        xs[k].value = records[k][0];
        ys[k].value = records[k][1];
        xs[k].bias = ys[k].bias = records[k][2];
        xs[k].time = ys[k].time = records[k][3];
    }
    vox_data.path_x = track_from_keys(xs, count, 0);
    vox_data.path_y = track_from_keys(ys, count, 0);
    track_prepare(vox_data.path_x);
    track_prepare(vox_data.path_y);
}

namespace {

// The named script_file lives until the function returns, which covers the whole of vox_path_read.
void path_load()
{
    const script_file text("voxhhh.scr");
    vox_path_read();
}

// The flying object: image 1 as an axis-aligned quad of W x H centred on (X + 128, Y + 128).
void draw_quad(float x, float y, float w, float h)
{
    // Example: w = h = 255 at x = y = 0 puts the corners at 0.5 and 255.5, with texture
    // coordinates 0 to 255 across.
    const float x0 = x + 128.0f - w / 2.0f, y0 = y + 128.0f - h / 2.0f;
    tri_state.tex8 = vox_frame_images[0];
    tri_state.colour_table = vox_data.object_colours;
    tri_state.filler = span_tex8_key;
    // The first triangle is top-left, top-right, bottom-right; the second is top-left,
    // bottom-left, bottom-right.
    tri_state.slot[2] = {x0, y0, 0.0f, 0.0f};
    tri_state.slot[1] = {x0 + w, y0, 255.0f, 0.0f};
    tri_state.slot[0] = {x0 + w, y0 + h, 255.0f, 255.0f};
    tri_draw();
    // The second half reuses the slots as the first call left them.
    tri_state.slot[1] = {x0, y0 + h, 0.0f, 255.0f};
    tri_draw();
}

void flying_object(float t)
{
    std::uint8_t* const image = vox_frame_images[0];
    const vox_scene_state& s = vox_state;
    // From 126.5 s the image is no longer rendered, so the last render stays while the quad
    // flattens.
    if (t < 126.5f) vox_render(s.a1, s.a2, s.a3, vox_data.object, s.scale, image, vox_data.object_texture);
    const float x = track_eval(vox_data.path_x, t), y = track_eval(vox_data.path_y, t);
    float w = 255.0f, h = 255.0f;
    if (t >= 126.9f) {
        // Switched off: the picture becomes one bright line that dims and shrinks.
        const double left = (127.8 - double{t}) / 0.9;
        // t = 126.9 gives left = 1, every texel 255 and a width of 655; at 127.8 left is 0, the
        // texel is 137 and the width is 1.
        std::memset(image, trunc_i32(left * 118.0 + 137.0) & 255, side * side);
        w = static_cast<float>(left * 654.0 + 1.0);
        h = 1.0f;
    } else if (t >= 126.5f) {
        // Across 126.5 to 126.9 s the width grows from 255 to 555 while the height falls from 255
        // to 1.
        w = static_cast<float>(255.0 + 750.0 * (double{t} - 126.5));
        h = static_cast<float>(1.0 + 635.0 * (126.9 - double{t}));
    }
    draw_quad(x, y, w, h);
}

}  // namespace

void block_copy256(int src_offset, int dst_offset, const std::uint8_t* src, std::uint8_t* dst, int w, int h)
{
    // Each row is copied with memcpy when neither span crosses column 255, otherwise texel by
    // texel with both columns wrapped. w is clamped to 0..256 but h is not, so rows wrap. Example:
    // still_offset gives sx = 54, sy = 64.
    const int sx = src_offset & 255, sy = src_offset >> 8 & 255;
    const int dx = dst_offset & 255, dy = dst_offset >> 8 & 255;
    w = std::clamp(w, 0, side);
    for (int r = 0; r < h; ++r) {
        const std::uint8_t* s = src + ((sy + r) & 255) * side;
        std::uint8_t* d = dst + ((dy + r) & 255) * side;
        if (sx + w <= side && dx + w <= side) {
            std::memcpy(d + dx, s + sx, static_cast<std::size_t>(w));
        } else {
            for (int k = 0; k < w; ++k) d[(dx + k) & 255] = s[(sx + k) & 255];
        }
    }
}

void film_overlay(std::uint32_t scroll, int n, const std::uint16_t* colours, std::uint16_t* target)
{
    const std::uint8_t* const strip = work8;  // 256 columns, 512 rows: work8 then work8b
    const std::uint32_t b = scroll & 255, p = scroll >> 8 & 255;
    std::uint16_t* row = target + 64;
    // b and p reach 255 and i reaches 199, so strip rows up to 454 are read; this is why work8b
    // must follow work8.
    for (int i = 0; i < n; ++i, row += 320) {
        const std::uint8_t* sprockets = strip + (b + static_cast<std::uint32_t>(i)) * side;
        const std::uint8_t* picture = strip + (p + static_cast<std::uint32_t>(i)) * side;
        auto keyed = [&](int from, int to) {
            for (int c = from; c < to; ++c)
                if (const std::uint8_t texel = sprockets[c]) row[c] = half_mix(colours[texel], row[c]);
        };
        keyed(0, 18);
        // The picture area has no key, so texel 0 there is mixed in too.
        for (int c = 18; c < 132; ++c) row[c] = half_mix(colours[picture[c]], row[c]);
        keyed(132, 150);
    }
}

std::uint32_t film_scroll_word(float f1, float f2)
{
    // round(F2) is not masked, so its bits above the low byte add into F1's byte. Example: F1 =
    // 90, F2 = 300 gives 300 + 23040 = 23340; film_overlay reads b = 44, p = 91.
    const auto low = static_cast<std::uint32_t>(round_current_i32(f2));
    const auto high = static_cast<std::uint32_t>(round_current_i32(f1)) & 127;
    return low + (high << 8);
}

film_span film_rows(float t)
{
    // Until 104 s the film rises from the bottom with rows 200k³. Example: t = 102 gives k = 0.5,
    // 25 rows from row 175; before 100 s k is negative and clamps to none.
    if (t < 104.0f) {
        const double k = (double{t} - 100.0) / 4.0;
        const int n = std::clamp(trunc_i32(200.0 * k * k * k), 0, 200);
        return {n, 200 - n};
    }
    if (t < 127.8f) return {200, 0};
    // The last 0.2 s roll the film up from the top: t = 127.9 leaves 100 rows.
    if (t < 128.0f) return {std::clamp(trunc_i32((128.0 - double{t}) * 200.0 / 0.2), 0, 200), 0};
    return {0, 0};
}

float vox_pulse_scale(float t)
{
    static constexpr level_point pulse[] = {{115.5f, 0.8f}, {115.8f, 0.9f}, {116.1f, 0.4f},
                                            {116.4f, 0.5f}, {116.7f, 0.3f}, {117.0f, 0.5f}};
    // Past the table the scale grows by 0.2 per second from the table's last value, 0.5;
    // vox_render keeps it at most 1, reached at 119.5 s.
    if (t < 115.5f) return 0.8f;
    if (t < 117.0f) return piecewise(t, pulse, 6);
    return static_cast<float>(0.5 + 0.2 * (double{t} - 117.0));
}

caption_block caption_reveal(float t)
{
    static constexpr struct {
        float from;
        caption_block block;
    } steps[] = {{126.34f, {104, 44}}, {126.18f, {88, 19}}, {126.01f, {72, 19}}, {125.84f, {56, 19}}, {125.67f, {41, 19}}};
    // Steps run from latest to earliest, so the first one at or below t wins: t = 125.9 reveals 56
    // x 19.
    for (const auto& s : steps)
        if (t >= s.from) return s.block;
    return {25, 19};
}

void vox_scene_load()
{
    static constexpr const char* who = "vox_scene_load";
    // The background first: the heap has always held it at this place.
    vox_background = load_picture16(who, "constan0.jpg", 2, 320, 200);
    vox_data.object = vox_load("hhh.vox");
    for (auto& image : vox_frame_images) image = static_cast<std::uint8_t*>(h_alloc(side * side, 16));
    std::uint8_t palette[768];
    vox_data.film = load_picture8(who, "film256.gif", 16, side, side);
    l_palette6(palette);
    colortable_build(palette, &vox_data.film_colours, 9);
    vox_data.frame_texture = load_picture8(who, "hhhenvg.gif", 16, side, side);
    vox_data.caption = load_picture8(who, "voxels.gif", 16, side, side);
    vox_data.object_texture = load_picture8(who, "hhhenv.gif", 16, side, side);
    l_palette6(palette);
    colortable_build(palette, &vox_data.object_colours, 9);
    // Both must be set before the renders below: every render clears vox_depth, and frame_texture
    // renders start from image 80.
    vox_depth_alloc();
    vox_filled_texture = vox_data.frame_texture;
    // film_overlay reads the two work buffers as one 512-row strip.
    if (work8b != work8 + 65536) s_panic("vox_scene_load: work8b does not follow work8");

    std::memset(v_buffers[1], 0, v_buffer_size);
    // All three frame images start as the same still, at angles 0 and the starting scale.
    for (std::uint8_t* image : vox_frame_images)
        vox_render(0, 0, 0, vox_data.object, frame_start_scale, image, vox_data.frame_texture);
    path_load();
    tri_state.right_clip = 320 << fixed16_shift;
    tri_state.row_step = 640;
    tri_state.rows = 200;
}

void vox_scene_begin()
{
    // A fresh state has last_step 0, so the first frame from 104 s steps the film.
    vox_state = {};
    tri_set_target(v_buffers[0], 320, 200, 2);
    tri_state.filler = span_tex8_key;
    tri_state.colour_table = vox_data.object_colours;
}

std::uint16_t* vox_scene_frame(float t)
{
    std::uint16_t* const frame = v_buffers[0];
    vox_scene_state& s = vox_state;
    std::memcpy(frame, vox_background, v_buffer_size);
    // Both halves are restored every frame because windows and captions are pasted over them.
    std::memcpy(work8, vox_data.film, side * side);
    std::memcpy(work8b, vox_data.film, side * side);
    const std::uint8_t* images[3] = {vox_frame_images[0], vox_frame_images[1], vox_frame_images[2]};

    if (t < 104.0f) {
        paste_windows(images);
        s.f1 = s.f2 = 0.0f;
    } else if (t < 114.0f) {
        // The film runs faster and faster; each new frame shows the object turned a little further.
        const double k = 1.6 * (double{t} - 100.0);
        s.f2 = static_cast<float>(k * k * k);
        const std::int32_t n = round_current_i32(s.f2) >> 7;
        // At most one new frame is rendered per call, however far n jumps. Example: t = 105 gives
        // k = 8, f2 = 512, n = 4.
        if (n > s.last_step) {
            s.last_step = n;
            // The oldest image moves from index 0 to index 2 and is rendered over, so windows 0
            // and 1 show the two previous frames and window 2 the newest.
            std::rotate(vox_frame_images, vox_frame_images + 1, vox_frame_images + 3);
            s.a1 += 0.05327f;
            s.a2 += 0.08231f;
            s.a3 -= 0.06935f;
            vox_render(s.a1, s.a2, s.a3, vox_data.object, s.scale, vox_frame_images[2], vox_data.frame_texture);
            for (int i = 0; i < 3; ++i) images[i] = vox_frame_images[i];
        }
        paste_windows(images);
        // F1 follows F2, so both bytes of the scroll word come from the same growing value.
        s.f1 = s.f2;
    } else {
        const double u = double{t} - 114.0;
        s.a1 = static_cast<float>(0.9327 * u + 1.65137);
        s.a2 = static_cast<float>(0.9231 * u + 2.55161);
        s.a3 = static_cast<float>(-0.7935 * u - 2.14985);
        s.f1 = static_cast<float>(90.0 + 10.0 * std::sin(u));
        s.f2 = static_cast<float>(30.0 * u);
        s.scale = vox_pulse_scale(t);
        if (t < 117.0f) {
            vox_render(s.a1, s.a2, s.a3, vox_data.object, s.scale, vox_frame_images[0], vox_data.frame_texture);
            // Until 117 s every window shows the same live render; from 117 to 125.5 s nothing is
            // pasted and the windows show the film picture itself.
            const std::uint8_t* live[3] = {vox_frame_images[0], vox_frame_images[0], vox_frame_images[0]};
            paste_windows(live);
        } else if (t >= 125.5f) {
            const caption_block c = caption_reveal(t);
            for (const strip_place& place : captions)
                block_copy256(caption_offset, place.offset, vox_data.caption, strip_half(place.half), c.w, c.h);
        }
    }

    // The film: it rises, runs, and at the end rolls up with its sprockets jumping.
    if (t >= 127.8f && t < 128.0f) s.f2 *= s.f2;
    // F2 is recomputed every frame from 114 s on, so the squaring acts on a fresh value: t = 127.9
    // squares 417 to 173889.
    const film_span film = film_rows(t);
    if (film.rows > 0) film_overlay(film_scroll_word(s.f1, s.f2), film.rows, vox_data.film_colours, frame + film.top * 320);

    // Drawn after the film, so the object lies over it.
    if (t >= 117.0f && t < 127.8f) flying_object(t);
    return frame;
}

std::uint8_t vox_scene()
{
    // vox_scene_begin must come first so the state and the triangle target are reset before any
    // frame.
    vox_scene_begin();
    return scene_frame(129.0f, vox_scene_frame);
}
