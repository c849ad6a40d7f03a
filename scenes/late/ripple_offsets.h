#pragma once
// The four texture offsets of the water in the hidden show and the wave scene: each angle swings
// a sine or cosine and drifts linearly, so the offsets wander and never repeat exactly.
#include <cmath>

#include "geometry/numeric.h"

struct ripple_offsets {
    int o1, o2, o3, o4;  // each 0..255
};

// Angles in double, as the products that make them are formed; each offset is the low byte of
// its truncated sum.
inline ripple_offsets ripple_offsets_from(double a1, double a2, double a3, double a4)
{
    const auto wrap = [](double v) { return trunc_i32(v) & 255; };
    return {wrap(256.0 * std::sin(a1) + 128.0 * a1 + 79.0), wrap(256.0 * std::cos(a2) + 128.0 * a2 + 27.0),
            wrap(256.0 * std::sin(a3) + 128.0 * a3), wrap(256.0 * std::cos(a4) + 128.0 * a4)};
}
