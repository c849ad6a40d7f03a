/*
 * Builds each frame of the julia scene in v_buffers[0]. Until 197 s, julia_draw splats the
 * rotating voxel object into an 8-bit image and blits it over two layers of planes. Until 183 s
 * v_buffers[1] keeps the planes alone, so the object can flash in and then be wiped in over them.
 * From 197 s the planes freeze and mix with the wave scene's frame, and particles are drawn.
 * text_overlays adds four texts between 188 and 191.5 s, using work8 and work8b as scratch.
 */
#include "scenes/act2/julia.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "frame/loading.h"
#include "frame/scene_frame.h"
#include "frame/scenes.h"
#include "geometry/numeric.h"
#include "passes/blend.h"
#include "passes/fade_zoom.h"
#include "pictures/picture.h"
#include "pictures/sized.h"
#include "platform/pixel_format.h"
#include "platform/window.h"
#include "resources/heap.h"
#include "scenes/act2/particles.h"
#include "scenes/act2/planes.h"
#include "scenes/late/wave.h"
#include "scenes/shared_pictures.h"

julia_data julia;

namespace {

constexpr int frame_pixels = 320 * 200;
constexpr std::size_t frame_bytes = frame_pixels * sizeof(std::uint16_t);
constexpr float julia_scale = 0.9f;
// The object's texture is read 180 texels on in both directions.
constexpr int julia_texture_shift = 180;

void or8(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out)
{
    for (int i = 0; i < frame_pixels; ++i) out[i] = a[i] | b[i];
}

plane_vec plane_axis(float x, float y, float z)
{
    // The plane axes are vox_rotation applied to two long opposite y vectors and 256-long z and x
    // vectors, rounded to integers.
    const vec3 r = vec_transform({x, y, z}, vox_rotation);
    return {round_current_i32(r.x), round_current_i32(r.y), round_current_i32(r.z)};
}

}  // namespace

void sprite8_blit(const std::uint8_t* src, int sx, int sy, int w, int h, const std::uint16_t* colours,
                  std::uint16_t* frame, int x, int y)
{
    // Rows and columns past the frame are cut, and the source origin moves by the same amount.
    // With julia_draw's call (x 32, y -28, 255 by 255), the bottom cut gives h = 228 and the top
    // cut then gives h = 200 from source row 28. The source has a 256-byte stride, and texel 0 is
    // transparent.
    if (y > 199 || y + h <= 0 || x > 319 || x + w <= 0) return;
    if (y + h > 200) h = 200 - y;
    if (x + w > 320) w = 320 - x;
    if (y < 0) h += y, sy -= y, y = 0;
    if (x < 0) w += x, sx -= x, x = 0;
    for (int r = 0; r < h; ++r) {
        const std::uint8_t* const in = src + (sy + r) * 256 + sx;
        std::uint16_t* const out = frame + (y + r) * 320 + x;
        int c = 0;
        // Most of a sprite is transparent: eight texels of 0 are passed over at once.
        for (; c + 8 <= w; c += 8) {
            std::uint64_t eight;
            std::memcpy(&eight, in + c, 8);
            if (!eight) continue;
            for (int k = c; k < c + 8; ++k)
                if (in[k]) out[k] = colours[in[k]];
        }
        for (; c < w; ++c)
            if (in[c]) out[c] = colours[in[c]];
    }
}

void julia_draw(float a, float b, float g, std::int32_t m, const vox_object& object, float s, std::uint16_t* frame,
                std::uint16_t* planes)
{
    vox_moves moves;
    vox_prepare(a, b, g, object, s, moves);
    plane_vectors = {plane_axis(0.0f, 35000.0f, 0.0f), plane_axis(0.0f, -35000.0f, 0.0f),
                     plane_axis(0.0f, 0.0f, 256.0f), plane_axis(256.0f, 0.0f, 0.0f)};
    std::uint8_t* const image = vox_frame_images[0];
    std::memset(image, 0, 65536);
    vox_splat(julia.texture, vox_depth, object, image, julia_texture_shift, julia_texture_shift, moves);
    plane_draw(m, 0, frame);
    plane_draw_half(4 * m, 127, frame);
    // The copy is taken before the sprite, so `planes` receives the planes without the object.
    if (planes) std::memcpy(planes, frame, frame_bytes);
    // Image rows 28..227 fill the screen rows; the object's centre lands on the screen's.
    sprite8_blit(image, 0, 0, 255, 255, julia.colours, frame, 32, -28);
}

void text_overlays(float t, std::uint16_t* frame)
{
    if (t < 188.0f || t > 191.5f) return;
    const auto& text = julia.texts;
    // The level rises from 0 to 63 over span seconds after from. Each new text fades in while the
    // earlier ones, ORed in at full strength, stay shown.
    const auto level = [t](float from, float span) { return trunc_i32((t - from) * 63.0 / span); };
    const std::uint8_t* shown = work8;
    if (t < 188.6f) {
        fade8(level(188.0f, 0.6f), text[0], work8);
    } else if (t < 189.2f) {
        fade8(level(188.6f, 0.6f), text[1], work8);
        or8(work8, text[0], work8);
    } else if (t < 190.0f) {
        or8(text[0], text[1], work8b);
        fade8(level(189.2f, 0.8f), text[2], work8);
        or8(work8, work8b, work8);
    } else if (t < 190.5f) {
        or8(text[0], text[1], work8b);
        or8(work8b, text[2], work8b);
        fade8(level(190.0f, 0.5f), text[3], work8);
        or8(work8, work8b, work8);
    } else {
        or8(text[0], text[1], work8b);
        or8(work8b, text[2], work8b);
        or8(work8b, text[3], work8b);
        // Over 190.5..191.5 s the combined texts fade from 63 to 0. z drops from 1 to 0.2,
        // shrinking the rectangle to 128,80..192,120.
        fade8(std::clamp(trunc_i32((191.5 - t) * 63.0), 0, 63), work8b, work8);
        const double z = std::min(1.0, 1.0 - 0.8 * (t - 190.5));
        zoom_rect = {trunc_i32(160.0 - 160.0 * z), trunc_i32(100.0 - 100.0 * z), trunc_i32(160.0 + 160.0 * z),
                     trunc_i32(100.0 + 100.0 * z)};
        zoom_rect8(work8, work8b);
        shown = work8b;
    }
    sat_add8(shown, frame_bytes, frame, credits_palette, frame);
}

int julia_flash_weight(float t)
{
    if (t <= 181.0f) return 0;
    // Before 181.5 s the sine is negative and clamps to 0. It peaks at 63 at 181.9 s and is back
    // to 0 at 182.3 s, where the wipe takes over.
    const float phase = (t - 181.5f) * std::numbers::pi_v<float> * 1.25f;
    return std::clamp(round_current_i32(63.0f * static_cast<float>(std::sin(static_cast<double>(phase)))), 0, 63);
}

// The phase is 0 at 182.3 s and would reach 127 at 183.5 s. The flash branch ends at 183 s, when
// the phase is 74.
int julia_wipe_phase(float t) { return std::min(trunc_i32((t - 182.3) / 1.2 * 127.0), 127); }

std::uint16_t* julia_frame(float t)
{
    std::uint16_t* const frame0 = v_buffers[0];
    std::uint16_t* const frame1 = v_buffers[1];
    const float h = t - 178.0f;
    if (t < 197.0f) {
        // m advances 63.467 a second from 178 s, and the half layer runs at four times that.
        const std::int32_t m = trunc_i32(63.467 * h);
        const bool flash = t < 183.0f;
        julia_draw(0.4027f * h, 0.4231f * h, -0.3935f * h, m, julia.object, julia_scale, frame0,
                   flash ? frame1 : nullptr);
        if (flash) {
            // The planes alone, to flash the object in and to wipe it in over: drawn again
            // they would come out as the copy julia_draw kept, unless the first ray depends on
            // the draw before.
            if (plane_draw_depends_on_last()) {
                plane_draw(m, 0, frame1);
                plane_draw_half(4 * m, 127, frame1);
            }
            if (t < 182.3f)
                fade16_mix(julia_flash_weight(t), frame1, frame0, frame0);
            else
                blend_wipe(frame0, frame1, julia.wipe, frame0, julia_wipe_phase(t));
        }
    } else {
        wave_frame_at(t, frame1);
        // 1205 is trunc(63.467 * 19), m at 197 s, so the planes freeze where they stood.
        plane_draw(1205, 0, frame0);
        plane_draw_half(4820, 127, frame0);
        // The mix weight climbs from 0 at 197 s to 63 at 199.5 s and then holds.
        fade16_mix(std::clamp(trunc_i32((t - 197.0) * 0.4 * 63.0), 0, 63), frame0, frame1, frame0);
        particle_step(t, frame0);
    }
    text_overlays(t, frame0);
    return frame0;
}

void julia_load()
{
    static constexpr const char* who = "julia_load";
    julia.object = vox_load("julia.vox");
    julia.texture = load_picture8(who, "julienv.gif", 16, 256, 256);
    std::uint8_t palette[768];
    l_palette6(palette);
    colortable_build(palette, &julia.colours, 9);
    plane_load();
    particle_load();
    static constexpr const char* names[] = {"julitxt1.gif", "julitxt2.gif", "julitxt3.gif", "julitxt4.gif"};
    for (int i = 0; i < 4; ++i) julia.texts[i] = load_picture8(who, names[i], 2, 320, 200);
    julia.wipe = load_picture8(who, "julifade.gif", 2, 320, 200);
    // The image and depth buffer are the voxel scene's, made here when that scene has not made them.
    vox_depth_alloc();
    if (!vox_frame_images[0]) vox_frame_images[0] = static_cast<std::uint8_t*>(h_alloc(65536, 16));
}

std::uint8_t julia_scene() { return scene_frame(200.0f, julia_frame); }
