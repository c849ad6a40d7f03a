#pragma once
// Drawing helpers shared by the first act's generators: anti-aliased shapes by distance, a
// seamless 3D noise for the sky, and the scripts' plain-text files.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include "tools/velmora/gen/image.h"
#include "tools/velmora/gen/registry.h"
#include "tools/velmora/gen/text.h"

namespace act1_kit {

// Coverage of a soft edge: 1 inside (d < 0), 0 beyond half a pixel.
inline float cover(float d) { return std::clamp(0.5f - d, 0.0f, 1.0f); }

// Adds max-coverage of a thick segment from (ax, ay) to (bx, by).
inline void line(gen_field& f, float ax, float ay, float bx, float by, float half_width, float level = 1.0f)
{
    const int x0 = std::max(0, static_cast<int>(std::min(ax, bx) - half_width - 2));
    const int x1 = std::min(f.width - 1, static_cast<int>(std::max(ax, bx) + half_width + 2));
    const int y0 = std::max(0, static_cast<int>(std::min(ay, by) - half_width - 2));
    const int y1 = std::min(f.height - 1, static_cast<int>(std::max(ay, by) + half_width + 2));
    const float vx = bx - ax, vy = by - ay, len2 = std::max(vx * vx + vy * vy, 1e-6f);
    for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x) {
            const float px = x + 0.5f - ax, py = y + 0.5f - ay;
            const float t = std::clamp((px * vx + py * vy) / len2, 0.0f, 1.0f);
            const float d = std::hypot(px - t * vx, py - t * vy) - half_width;
            f.at(x, y) = std::max(f.at(x, y), cover(d) * level);
        }
}

// A ring of radius r and half width w (w >= r gives a disc), from angle a0 to a1 (radians).
inline void ring(gen_field& f, float cx, float cy, float r, float w, float level = 1.0f, float a0 = -10.0f,
                 float a1 = 10.0f)
{
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const float px = x + 0.5f - cx, py = y + 0.5f - cy;
            const float d = std::fabs(std::hypot(px, py) - r) - w;
            if (d > 1.0f) continue;
            const float a = std::atan2(py, px);
            if (a < a0 || a > a1) continue;
            f.at(x, y) = std::max(f.at(x, y), cover(d) * level);
        }
}

// Value noise on a 3D lattice with smooth steps; seamless on any surface it is sampled on.
inline float lattice(int x, int y, int z, std::uint32_t seed)
{
    std::uint32_t h = seed ^ static_cast<std::uint32_t>(x) * 0x8DA6B343u ^ static_cast<std::uint32_t>(y) * 0xD8163841u ^
                      static_cast<std::uint32_t>(z) * 0xCB1AB31Fu;
    h ^= h >> 13;
    h *= 0x5BD1E995u;
    h ^= h >> 15;
    return static_cast<float>(h & 0xFFFFFF) / 16777215.0f;
}

inline float noise3(float x, float y, float z, std::uint32_t seed)
{
    const int xi = static_cast<int>(std::floor(x)), yi = static_cast<int>(std::floor(y)), zi = static_cast<int>(std::floor(z));
    auto smooth = [](float t) { return t * t * (3 - 2 * t); };
    const float fx = smooth(x - xi), fy = smooth(y - yi), fz = smooth(z - zi);
    auto lerp = [](float a, float b, float t) { return a + (b - a) * t; };
    float c[2][2];
    for (int j = 0; j < 2; ++j)
        for (int k = 0; k < 2; ++k)
            c[j][k] = lerp(lattice(xi, yi + j, zi + k, seed), lattice(xi + 1, yi + j, zi + k, seed), fx);
    return lerp(lerp(c[0][0], c[1][0], fy), lerp(c[0][1], c[1][1], fy), fz);
}

inline float fbm3(float x, float y, float z, int octaves, std::uint32_t seed)
{
    float sum = 0, amp = 0.5f, norm = 0;
    for (int o = 0; o < octaves; ++o) {
        sum += amp * noise3(x, y, z, seed + static_cast<std::uint32_t>(o) * 977u);
        norm += amp;
        x *= 2.03f, y *= 2.03f, z *= 2.03f;
        amp *= 0.5f;
    }
    return sum / norm;
}

inline gen_text_style text_style(const char* font, int pixels, float tracking)
{
    gen_text_style style;
    style.font = font;
    style.pixels = pixels;
    style.tracking = tracking;
    return style;
}

// Nudges a palette's rounding so that no entry is darker than the one before it.
inline gen_palette rising(gen_palette p)
{
    for (int i = 1; i < 256; ++i)
        while (gen_brightness(p[i]) < gen_brightness(p[i - 1]) && p[i].g < 255) ++p[i].g;
    return p;
}

inline gen_bytes text_file(const std::string& text) { return gen_bytes(text.begin(), text.end()); }

inline gen_rgb rgb_clamp(float r, float g, float b)
{
    auto c = [](float v) { return static_cast<std::uint8_t>(std::clamp(static_cast<int>(std::lround(v)), 0, 255)); };
    return {c(r), c(g), c(b)};
}

}  // namespace act1_kit
