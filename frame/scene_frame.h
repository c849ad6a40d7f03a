#pragma once
// The frame protocol every scene follows: read the clock, draw, present, look at ESC, test the
// end time on the same clock. Scenes never wait between frames.
#include <cmath>
#include <cstdint>

#include "frame/clock.h"
#include "platform/window.h"

// draw(t) draws the frame for demo time t and returns the 16-bit frame to present.
// Returns quit_flag: 1 when ESC was seen.
template <typename Draw>
std::uint8_t scene_frame(float end_seconds, Draw&& draw)
{
    const auto end_ms = static_cast<std::uint32_t>(std::lround(static_cast<double>(end_seconds) * 1000.0));
    std::uint8_t quit_flag = 0;
    for (;;) {
        const float t = demo_time();
        const std::uint16_t* frame = draw(t);
        v_present(frame, v_buffer_size);
        if (s_keys[vk_escape]) quit_flag = 1;
        if (quit_flag || scene_end_reached(end_seconds, end_ms)) return quit_flag;
    }
}

// The same protocol for scenes that test their end on demo_time in seconds with either clock.
template <typename Draw>
std::uint8_t scene_frame_seconds(float end_seconds, Draw&& draw)
{
    std::uint8_t quit_flag = 0;
    for (;;) {
        const float t = demo_time();
        const std::uint16_t* frame = draw(t);
        v_present(frame, v_buffer_size);
        if (s_keys[vk_escape]) quit_flag = 1;
        if (quit_flag || demo_time() >= end_seconds) return quit_flag;
    }
}
