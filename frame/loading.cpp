#include "frame/loading.h"

#include <algorithm>

#include "frame/clock.h"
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
    static constexpr float progress[] = {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.45f, 0.5f,
                                         0.6f, 0.7f, 0.75f, 0.8f, 0.9f};
    for (float p : progress) loading_frame(p);
    music_setup();
    loading_frame(1.0f);
}
