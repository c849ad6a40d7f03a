/*
 * Colour and easing helpers: a smoothstep between two edges, a clamped linear blend of two
 * colours, and an additive blend whose channels saturate at 0..255.
 */
#pragma once
// Small helpers shared by the tunnel and smoke generators.
#include <algorithm>
#include <cmath>

#include "tools/velmora/gen/image.h"

inline float act1b_smooth(float a, float b, float x)
{
    // The edges a and b must differ. For example, with a=0, b=4 and x=1, t is 0.25 and the result
    // is 0.15625.
    const float t = std::clamp((x - a) / (b - a), 0.0f, 1.0f);
    return t * t * (3.0f - 2.0f * t);
}

inline gen_rgb act1b_mix(gen_rgb a, gen_rgb b, float t)
{
    t = std::clamp(t, 0.0f, 1.0f);
    auto m = [t](int x, int y) { return static_cast<std::uint8_t>(std::lround(x + (y - x) * t)); };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}

inline gen_rgb act1b_add(gen_rgb a, gen_rgb b, float t)
{
    // t is not clamped here. For example, x=200, y=100 and t=0.8 give 280, which saturates to 255.
    auto m = [t](int x, int y) { return static_cast<std::uint8_t>(std::clamp<long>(std::lround(x + y * t), 0, 255)); };
    return {m(a.r, b.r), m(a.g, b.g), m(a.b, b.b)};
}
