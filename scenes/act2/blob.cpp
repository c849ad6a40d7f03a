/*
 * Drives the blob scene from t alone. For each t, blob_frame redraws the voxel background, places
 * the screen centre and samples the iso field at an animation position. It then polygonizes the
 * field whole, or split into even and odd cells with opposite zooms, and adds the caption.
 * blob_begin sets the shared triangle and iso state first.
 */
#include "scenes/act2/blob.h"

#include <cmath>
#include <cstring>
#include <numbers>

#include "frame/loading.h"
#include "frame/scene_frame.h"
#include "frame/scenes.h"
#include "geometry/numeric.h"
#include "passes/fade_zoom.h"
#include "pictures/sized.h"
#include "platform/pixel_format.h"
#include "raster/iso.h"
#include "raster/tri.h"
#include "scenes/shared_pictures.h"

blob_data blob;

namespace {
constexpr std::int16_t blob_threshold = 90;
constexpr float swing = 0.9f;

// Even and odd cells zoom in opposite directions by up to 0.9 and sum to 2; at a = pi/2 they are
// 0.1 and 1.9.
void set_zooms(double a)
{
    const double s = std::sin(a);
    iso_view.zoom_even = static_cast<float>(1.0 - swing * s);
    iso_view.zoom_odd = static_cast<float>(1.0 + swing * s);
}
}  // namespace

void blob_load()
{
    static constexpr const char* who = "blob_load";
    iso_load("isoanim.dat");
    blob.environment = load_picture16(who, "ogcenv.jpg", 17, 256, 256);
    blob.caption = load_picture8(who, "blobtext.gif", 2, 320, 200);
}

std::uint32_t blob_position(float t)
{
    const double d = t;
    // Positions advance 250 a second from 129 s and 600 a second from 140 s. At 140 s the first
    // formula would give 2750 and the second gives 2745.
    const std::int32_t p = t < 140.0f ? round_current_i32((d - 129.0) * 250.0) : round_current_i32((d - 140.0) * 600.0) + 2745;
    return static_cast<std::uint32_t>(p) % iso_positions;
}

blob_centre blob_centre_at(float t)
{
    const double d = t;
    if (t < 129.0f) return {160.0f, -80.0f};
    // y slides down 60 pixels a second from -80 to 100; at 130.5 s it is 10.
    if (t < 132.0f) return {160.0f, static_cast<float>((d - 129.0) * 180.0 / 3.0 - 80.0)};
    if (t < 139.5f || t >= 140.0f) return {160.0f, 100.0f};
    // The shake dies away linearly over half a second.
    const double s = 50.0 * (140.0 - d);
    const double r1 = demo_rand() / 32767.0;
    const double r2 = demo_rand() / 32767.0;
    // Each axis moves by (r - 0.5) times s, with r a demo_rand value divided by 32767, and s is 25
    // at 139.5 s.
    return {static_cast<float>(160.0 + (r1 - 0.5) * s), static_cast<float>(100.0 + (r2 - 0.5) * s)};
}

int blob_caption_level(float t)
{
    const double d = t;
    if (t > 129.0f && t < 132.0f) return trunc_i32((d - 129.0) * 63.0 / 3.0);
    if (t >= 132.0f && t < 134.0f) return 63;
    // The caption fades from 63 to 0 over two seconds; at 135 s it is 31.
    if (t >= 134.0f && t < 136.0f) return trunc_i32((136.0 - d) * 63.0 * 0.5);
    return -1;
}

void blob_begin()
{
    tri_set_target(v_buffers[0], 320, 200, 2);
    tri_state.filler = span_tex16_half;
    tri_state.tex16 = blob.environment;
    iso_view.centre_x = 160.0f;
}

std::uint16_t* blob_frame(float t)
{
    std::uint16_t* const frame = v_buffers[0];
    // The blob is drawn half-transparently, so the background must be laid down fresh each frame.
    std::memcpy(frame, vox_background, v_buffer_size);
    const blob_centre centre = blob_centre_at(t);
    iso_view.centre_x = centre.x;
    iso_view.centre_y = centre.y;
    iso_sample(static_cast<int>(blob_position(t)));

    const double d = t;
    if (t < 143.8f || (t >= 145.5f && t < 150.0f)) {
        iso_polygonize(blob_threshold, iso_grid);
    } else {
        if (t < 145.5f) {
            set_zooms((d - 143.8) * 2.0 * std::numbers::pi / 1.7);  // one full swing
        } else if (t < 151.7f) {
            // At 151.7 s the angle is 1.5 pi, leaving even cells at 1.9 and odd cells at 0.1, next
            // to the fixed 1.9 and 0 that follow.
            set_zooms((d - 150.0) * (1.5 * std::numbers::pi) / 1.7);  // three quarters of a swing
        } else {
            // The even cells at the end of the swing, the odd ones collapsed onto the centre.
            iso_view.zoom_even = 1.9f;
            iso_view.zoom_odd = 0.0f;
        }
        iso_polygonize_split(blob_threshold, iso_grid);
    }

    const int level = blob_caption_level(t);
    if (level >= 0) {
        if (level == 63)
            std::memcpy(work8, blob.caption, 320 * 200);
        else
            fade8(level, blob.caption, work8);
        sat_add8(work8, v_buffer_size, frame, credits_palette, frame);
    }
    return frame;
}

std::uint8_t blob_scene()
{
    blob_begin();
    return scene_frame(152.2f, blob_frame);
}
