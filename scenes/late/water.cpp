/*
 * Fills a 64-level by 256-colour lookup: each 6-bit palette component is scaled by level/64,
 * raised by a steep highlight term, capped at 63, and packed as one 5:6:5 pixel.
 */
#include "scenes/late/water.h"

#include <algorithm>

#include "geometry/numeric.h"

void shade_table_build(const std::uint8_t* palette6, std::uint16_t* table)
{
    for (int k = 0; k < 64; ++k) {
        const float s = static_cast<float>(k) / 64.0f;
        // e = 300 * s^15, single precision: about 237 at the top level, nothing below the middle.
        float p = 1.0f;
        for (int i = 0; i < 15; ++i) p *= s;
        const float e = 300.0f * p;
        for (int i = 0; i < 256; ++i) {
            const auto lit = [&](int c) { return std::min(63, trunc_i32(static_cast<float>(c) * s + e)); };
            const int r = lit(palette6[i * 3]), g = lit(palette6[i * 3 + 1]), b = lit(palette6[i * 3 + 2]);
            // Red and blue lose their lowest bit to fit five bits; green keeps all six.
            table[k * 256 + i] = static_cast<std::uint16_t>((r >> 1) << 11 | g << 5 | (b >> 1));
        }
    }
}
