#include "frame/loading.h"

#include <algorithm>

#include "frame/clock.h"
#include "frame/scenes.h"
#include "platform/window.h"
#include "resources/heap.h"

std::uint8_t* work8 = nullptr;
std::uint8_t* work8b = nullptr;

void loading_frame(float progress)
{
    // A plain progress bar until the loading picture arrives.
    std::uint16_t* frame = v_buffers[0];
    std::fill(frame, frame + 320 * 200, std::uint16_t{0});
    const int filled = static_cast<int>(std::clamp(progress, 0.0f, 1.0f) * 256.0f);
    for (int y = 97; y < 103; ++y)
        for (int x = 0; x < 256; ++x) frame[y * 320 + 32 + x] = x < filled ? 0xFFFF : 0x2104;
    v_present(frame, v_buffer_size);
}

void demo_load()
{
    work8 = static_cast<std::uint8_t*>(h_alloc(65536, 16));
    work8b = static_cast<std::uint8_t*>(h_alloc(65536, 16));
    start_load();
    // Each loader, then the loading frame that shows how far loading has come.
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
