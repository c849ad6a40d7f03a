/*
 * Loads the start scene's 16-bit background and three 8-bit pictures, then plays the scene: each
 * frame reveals one picture through a slit whose width swings with time, adds it onto the
 * background through the colour table, and from 3 s fades toward the light logo's background.
 * Scene time alone picks the picture and slit shift, so frames need no state between them.
 */
#include "frame/start.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "frame/loading.h"
#include "frame/scene_frame.h"
#include "frame/scenes.h"
#include "passes/blend.h"
#include "geometry/numeric.h"
#include "pictures/picture.h"
#include "platform/pixel_format.h"
#include "pictures/sized.h"
#include "scenes/act1/light_logo.h"
#include "passes/fade_zoom.h"

start_pictures start_data;

void start_load()
{
    start_data.background = load_picture16("start_load", "startbck.jpg", 2, 320, 200);
    start_data.pictures[0] = load_picture8("start_load", "start0.gif", 2, 320, 200);
    start_data.pictures[1] = load_picture8("start_load", "start1.gif", 2, 320, 200);
    start_data.pictures[2] = load_picture8("start_load", "start2.gif", 2, 320, 200);
    std::uint8_t palette[768];
    l_palette6(palette);
    colortable_build(palette, &start_data.colortable, 9);
}

void start_reveal(const std::uint8_t* picture, int shift)
{
    // Clearing first keeps every column outside the slit at zero, so only the slit adds anything
    // onto the background.
    v_clear(work8, frame_pixels);
    // The edge line must stay inside the row.
    shift = std::clamp(shift, -start_slit_column, frame_width - 1 - start_slit_column);
    if (shift == 0) return;
    // For example, shift -30 gives first 170 and width 30, so columns 170..199 are copied and the
    // edge is drawn at column 170.
    const int first = shift > 0 ? start_slit_column : start_slit_column + shift;
    const int width = shift > 0 ? shift : -shift;
    const int edge = start_slit_column + shift;
    for (int y = 0; y < frame_height; ++y) {
        const int row = y * frame_width;
        std::memcpy(work8 + row + first, picture + row + first, static_cast<std::size_t>(width));
        work8[row + edge] = start_slit_edge;
    }
}

start_slit start_slit_at(float t)
{
    // Each swing is half a sine period over its stretch: the slit opens and closes again.
    constexpr double pi = std::numbers::pi;
    const double s = t;
    // For example, t = 0.25 gives sin(pi/2) * 55 = 55: picture 0 with a shift of 55.
    if (t < 0.5f) return {0, trunc_i32(std::sin(s * pi * 2) * 55)};
    if (s < 1.2) return {0, trunc_i32(-std::sin((s - 0.5) * pi * 1.4285714285714286) * 100)};
    if (s < 1.8) return {1, trunc_i32(std::sin((s - 1.2) * pi * 1.6666666666666663) * 100)};
    if (t < 2.5f) return {1, trunc_i32(-std::sin((s - 1.8) * pi * 1.4285714285714286) * 150)};
    if (s < 3.3) return {2, trunc_i32(std::sin((s - 2.5) * pi * 1.25) * 80)};
    return {-1, 0};
}

std::uint8_t start_scene()
{
    return scene_frame(5.0f, [](float t) {
        const start_slit slit = start_slit_at(t);
        // After 3.3 s no picture is shown, and the cleared work8 leaves the background alone.
        if (slit.picture < 0)
            v_clear(work8, frame_pixels);
        else
            start_reveal(start_data.pictures[slit.picture], slit.shift);
        std::uint16_t* frame = v_buffers[0];
        std::memcpy(frame, start_data.background, v_buffer_size);
        sat_add8(work8, v_buffer_size, frame, start_data.colortable, frame);
        // For example, t = 4 gives a fade level of trunc(1 * 0.5 * 63) = 31, about halfway to 63.
        if (t >= 3.0f && t < 5.0f)
            fade16_mix(trunc_i32((double{t} - 3.0) * 0.5 * 63), frame, light_background, frame);
        return frame;
    });
}
