#include "scenes/act2/planes.h"

#include <algorithm>
#include <cmath>

#include "pictures/picture.h"
#include "pictures/sized.h"
#include "raster/tri.h"
#include "resources/heap.h"

plane_vector_set plane_vectors{};
plane_state_record plane_state;
std::uint16_t* plane_shade_table = nullptr;
std::uint8_t* plane_texture = nullptr;

const std::array<std::uint8_t, 256> plane_levels = [] {
    std::array<std::uint8_t, 256> t{};
    for (int k = 0; k < 256; ++k) t[k] = static_cast<std::uint8_t>(std::clamp(k - 2, 0, plane_level_cap));
    return t;
}();

namespace {

// All ray arithmetic wraps in 32 bits: large plane vectors may overflow, and the result must be
// the same on every machine.
inline std::uint32_t u32(std::int32_t v) { return static_cast<std::uint32_t>(v); }
inline std::int32_t s32(std::uint32_t v) { return static_cast<std::int32_t>(v); }

// a x b with the z component times the focal value.
plane_vec plane_cross(const plane_vec& a, const plane_vec& b)
{
    const std::uint32_t x = u32(a.y) * u32(b.z) - u32(a.z) * u32(b.y);
    const std::uint32_t y = u32(a.z) * u32(b.x) - u32(a.x) * u32(b.z);
    const std::uint32_t z = u32(a.x) * u32(b.y) - u32(a.y) * u32(b.x);
    return {s32(x), s32(y), s32(z * u32(plane_focal))};
}

inline std::int32_t plane_dot(const plane_vec& a, int sx, int sy)
{
    return s32(u32(a.x) * u32(sx) + u32(a.y) * u32(sy) + u32(a.z));
}

// -n / d and n / d truncated toward zero, wrapped to 32 bits (d is never 0 here).
inline std::int32_t plane_div(std::int64_t n, std::int32_t d) { return s32(static_cast<std::uint32_t>(n / d)); }

// Two 8.8 values in one word: a in the upper half, b in the lower. Adding two packed words lets
// a carry out of b's half run into a's fraction.
inline std::uint32_t plane_pack(std::uint32_t a, std::uint32_t b) { return a << 16 | (b & 0xFFFFu); }

template <bool half>
void plane_fill(std::int32_t u0, std::int32_t v0, std::uint16_t* frame)
{
    plane_setup();
    const std::uint8_t* const tex = plane_texture;
    const std::uint16_t* const shade = plane_shade_table;
    for (int sy = -100; sy < 100; ++sy) {
        std::uint16_t* out = frame + (sy + 100) * 320;
        plane_hit left = plane_ray(-160, sy, u0, v0);
        for (int sx = -160; sx < 160; sx += 16) {
            const plane_hit right = plane_ray(sx + 16, sy, u0, v0);
            std::uint32_t uv = plane_pack(u32(left.u) << 8, u32(left.v) << 8);
            const std::uint32_t uv_step = plane_pack((u32(right.u) - u32(left.u)) << 4, (u32(right.v) - u32(left.v)) << 4);
            std::int32_t level = left.level << 8;
            const std::int32_t level_step = (right.level - left.level) * 16;
            for (int i = 0; i < 16; ++i) {
                const std::uint8_t texel = tex[(uv & 0xFF00u) | uv >> 24];
                const std::uint16_t c = shade[(level >> 8) << 8 | texel];
                out[i] = half ? half_mix(c, out[i]) : c;
                uv += uv_step;
                level += level_step;
            }
            out += 16;
            left = right;
        }
    }
}

}  // namespace

void plane_shade_table_build(const std::uint8_t* palette6, std::uint16_t* table)
{
    for (int i = 0; i < 64; ++i) {
        const double k = i / 64.0;
        // 300 k^15 as 2^(15 log2 k); at k = 0 that would be 2^-inf, and level 0 is plain black.
        const double fog = i == 0 ? 0.0 : 300.0 * std::exp2(15.0 * std::log2(k));
        for (int c = 0; c < 256; ++c) {
            const auto lit = [&](int component) {
                return std::min(63, static_cast<int>(std::trunc(component * k + fog)));
            };
            const int r = lit(palette6[c * 3]), g = lit(palette6[c * 3 + 1]), b = lit(palette6[c * 3 + 2]);
            table[i * 256 + c] = static_cast<std::uint16_t>((r >> 1) << 11 | g << 5 | (b >> 1));
        }
    }
}

void plane_load()
{
    plane_texture = load_picture8("plane_load", "planetex.gif", 16, 256, 256);
    std::uint8_t palette[768];
    l_palette6(palette);
    plane_shade_table = static_cast<std::uint16_t*>(h_alloc(64 * 256 * sizeof(std::uint16_t), 16));
    plane_shade_table_build(palette, plane_shade_table);
}

void plane_setup()
{
    const plane_vector_set& p = plane_vectors;
    plane_state.n = plane_cross(p.u, p.v);
    plane_state.p1 = plane_cross(p.o1, p.v);
    plane_state.q1 = plane_cross(p.o1, p.u);
    plane_state.p2 = plane_cross(p.o2, p.v);
    plane_state.q2 = plane_cross(p.o2, p.u);
}

plane_hit plane_ray(int sx, int sy, std::int32_t u0, std::int32_t v0)
{
    plane_state_record& s = plane_state;
    const std::int32_t d = plane_dot(s.n, sx, sy);
    std::int32_t u = s.last_u, v = s.last_v;
    if (d >= 1) {
        u = plane_div(-std::int64_t{plane_dot(s.p1, sx, sy)}, d);
        v = plane_div(plane_dot(s.q1, sx, sy), d);
    } else if (d <= -1) {
        u = plane_div(-std::int64_t{plane_dot(s.p2, sx, sy)}, d);
        v = plane_div(plane_dot(s.q2, sx, sy), d);
    }
    u = s32(u32(u) + u32(u0));
    v = s32(u32(v) + u32(v0));
    s.last_u = u;
    s.last_v = v;
    const std::uint32_t magnitude = d < 0 ? 0u - u32(d) : u32(d);
    return {u, v, plane_levels[magnitude >> 18 & 255]};
}

void plane_draw(std::int32_t u0, std::int32_t v0, std::uint16_t* frame) { plane_fill<false>(u0, v0, frame); }
void plane_draw_half(std::int32_t u0, std::int32_t v0, std::uint16_t* frame) { plane_fill<true>(u0, v0, frame); }
