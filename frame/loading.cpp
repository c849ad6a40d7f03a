#include "frame/loading.h"

#include <cstring>

#include "frame/clock.h"
#include "frame/scenes.h"
#include "frame/start.h"
#include "geometry/numeric.h"
#include "platform/pixel_format.h"
#include "platform/window.h"
#include "resources/heap.h"
#include "pictures/sized.h"
#include "passes/fade_zoom.h"

std::uint8_t* work8 = nullptr;
std::uint8_t* work8b = nullptr;

void loading_frame(float progress)
{
    // The loading picture, darker with every step, added onto the start background.
    std::uint16_t* frame = v_buffers[0];
    std::memcpy(frame, start_data.background, v_buffer_size);
    fade8(trunc_i32((1.0f - progress) * 63.0f), start_data.loading, work8);
    sat_add8(work8, v_buffer_size, frame, start_data.colortable, frame);
    v_present(frame, v_buffer_size);
}

void loading_begin()
{
    start_data.loading = load_picture8("demo_load", "loading.gif", 2, 320, 200);
    work8 = static_cast<std::uint8_t*>(h_alloc(65536, 16));
    work8b = static_cast<std::uint8_t*>(h_alloc(65536, 16));
}

void demo_load()
{
    loading_begin();
    start_load();
    // Each loader, then the loading frame that shows how far loading has come. The skybox
    // loader comes first: it builds the fade table the loading frames darken with.
    static constexpr struct {
        void (*load)();
        float progress;
    } steps[] = {
        {skybox_load, 0.0f}, {light_logo_load, 0.1f}, {tunnel_load, 0.2f}, {smoke_load, 0.3f},
        {vox_scene_load, 0.4f}, {blob_load, 0.45f}, {lsys_scene_load, 0.5f}, {fog_load, 0.6f},
        {ribbon_load, 0.7f}, {julia_load, 0.75f}, {wave_load, 0.8f}, {end_load, 0.9f},
    };
    for (const auto& step : steps) {
        step.load();
        loading_frame(step.progress);
    }
    music_setup();
    loading_frame(1.0f);
}
