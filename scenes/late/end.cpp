/*
 * Shows the closing picture. end_load makes three copies of whisper.jpg with glow strengths 1 to
 * 3, and each frame blends neighbours on that ring of four pictures by a pulse of the time since
 * the scene began. From 251 s the result also fades.
 */
#include "scenes/late/end.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame/clock.h"
#include "frame/scene_frame.h"
#include "frame/scenes.h"
#include "geometry/numeric.h"
#include "passes/fade_zoom.h"
#include "pictures/sized.h"
#include "platform/pixel_format.h"
#include "platform/window.h"
#include "resources/heap.h"
#include "scenes/shared_pictures.h"

namespace {
constexpr int frame_pixels = 320 * 200;
constexpr std::size_t frame_bytes = frame_pixels * sizeof(std::uint16_t);
}  // namespace

void glow(int strength, std::uint16_t* frame)
{
    if (strength <= 0) return;
    // Strength 5 shifts by 1 and strength 1 by 5, so stronger glow adds more of the pixels above
    // and to the left. Working in place, each pixel adds already glowed neighbours, so light
    // trails down and right.
    const int s = 6 - strength;
    const std::uint16_t mask = glow_mask[s];
    for (int n = 321; n < frame_pixels; ++n) {
        const std::uint32_t a = ((frame[n - 320] >> s) & mask) + ((frame[n - 1] >> s) & mask);
        // One pixel in the low half: the saturated sum of its fields, carries beyond bit 15 dropped.
        frame[n] = static_cast<std::uint16_t>(sat_add_pair(frame[n], a));
    }
}

void end_load()
{
    end_frames[0] = load_picture16("end_load", "whisper.jpg", 2, 320, 200);
    for (int i = 1; i < 4; ++i) {
        end_frames[i] = static_cast<std::uint16_t*>(h_alloc(frame_bytes, 2));
        std::memcpy(end_frames[i], end_frames[0], frame_bytes);
        glow(i, end_frames[i]);
    }
}

int end_pulse(float u) { return round_current_i32(256.0 * std::sin(3.0 * u) * std::cos(5.3465346 * u + 1.234)); }

void end_blend(int h, std::uint16_t* dst)
{
    // h = 64k + level: consecutive ranges of h blend around the ring 0, 1, 2, 3, 0.
    const int k = h >> 6, level = h & 63;
    // h >> 6 floors negative h: h = -1 gives k = -1 and level 63, blending frames 3 and 0.
    fade16_mix(level, end_frames[k & 3], end_frames[(k + 1) & 3], dst);
}

// 0.2040816 is 1 / 4.9, so level 63 at 251 s falls to 0 at 255.9 s.
int end_fade_level(float t) { return std::clamp(trunc_i32(63.0 - 63.0 * 0.20408163265306095 * (t - 251.0)), 0, 63); }

std::uint16_t* end_frame(float t, float t0)
{
    std::uint16_t* const frame = v_buffers[0];
    end_blend(end_pulse(t - t0), frame);
    if (t >= 251.0f) fade16(end_fade_level(t), frame, frame);
    return frame;
}

std::uint8_t end_scene()
{
    const float t0 = static_cast<float>(trunc_i32(demo_time()));
    return scene_frame(256.0f, [t0](float t) { return end_frame(t, t0); });
}
