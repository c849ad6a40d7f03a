#include "scenes/lsys/tri_int.h"

#include <algorithm>
#include <utility>

#include "platform/pixel_format.h"
#include "resources/report.h"

tri_int_state_record tri_int_state;

namespace {

constexpr std::uint32_t half_pixel = 0x8000;  // 0.5 in 16.16
constexpr std::uint32_t half_texel = 0x80;  // 0.5 in 8.8

// Differences and quotients are taken in 64 bits and kept to 32, so vertices far off the
// screen give wrapped steps but never an overflow or a division fault.
inline std::int64_t diff(std::int32_t a, std::int32_t b) { return std::int64_t{a} - b; }
// a / h truncating, kept to 32 bits; a 32-bit division (the usual case) where both fit.
inline std::int64_t quotient(std::int64_t a, std::int64_t h)
{
    if (a == static_cast<std::int32_t>(a) && h == static_cast<std::int32_t>(h) && h != -1)
        return static_cast<std::int32_t>(a) / static_cast<std::int32_t>(h);
    return a / h;
}
// (a << 16) / h, truncating; h > 0.
inline std::int32_t slope(std::int64_t a, std::int64_t h) { return static_cast<std::int32_t>(quotient(a * 65536, h)); }
// a * 256 / h, truncating (8.8 steps); h != 0.
inline std::uint32_t step8(std::int64_t a, std::int64_t h) { return static_cast<std::uint32_t>(quotient(a * 256, h)); }
// A 16.16 step rounded to 8.8: a >> 8 (unsigned) plus bit 7 of a.
inline std::uint32_t r8(std::int32_t a)
{
    const auto b = static_cast<std::uint32_t>(a);
    return (b >> 8) + ((b >> 7) & 1);
}
// A per-pixel step from the difference of two per-row slopes: 64-bit dividend, truncating.
inline std::uint32_t pixel_step(std::int32_t long_slope, std::int32_t short_slope, std::int64_t width_slope)
{
    return static_cast<std::uint32_t>(quotient((std::int64_t{long_slope} - short_slope) * 256, width_slope));
}

struct int_edge {
    std::uint32_t x = 0, x_step = 0;  // 16.16
    std::uint32_t u = 0, u_step = 0;  // 8.8, used by the left edge only
    std::uint32_t v = 0, v_step = 0;
    void advance(std::uint32_t rows)
    {
        x += x_step * rows;
        u += u_step * rows;
        v += v_step * rows;
    }
};

inline std::uint32_t fixed_x(std::int32_t x) { return (static_cast<std::uint32_t>(x) << 16) + half_pixel; }
inline std::uint32_t fixed_tex(std::int32_t t) { return (static_cast<std::uint32_t>(t) << 8) + half_texel; }

// One row, two pixels a word where it can: each pixel becomes half of itself (per field,
// rounded down) plus its texel's halved colour; the sum never carries out of a field.
void fill_row(std::uint16_t* row, int xl, int xr, std::uint32_t u, std::uint32_t v)
{
    const std::uint8_t* const texture = tri_int_state.texture;
    const std::uint16_t* const colours = tri_int_state.colours;
    const std::uint32_t du = tri_int_state.du, dv = tri_int_state.dv;
    const auto texel = [&] {
        const std::uint16_t c = colours[texture[(v & 0xFF00) | ((u >> 8) & 0xFF)]];
        u += du;
        v += dv;
        return c;
    };
    std::uint16_t* p = row + xl;
    std::uint16_t* const end = row + xr;
    if (xl & 1) {
        *p = static_cast<std::uint16_t>(((*p >> 1) & 0x7BEF) + texel());
        ++p;
    }
    for (; end - p >= 2; p += 2) {
        const std::uint32_t c = texel();
        const std::uint32_t pair = c | std::uint32_t{texel()} << 16;
        store_pair(p, ((load_pair(p) >> 1) & 0x7BEF7BEFu) + pair);
    }
    if (p != end) *p = static_cast<std::uint16_t>(((*p >> 1) & 0x7BEF) + texel());
}

// Rows y_first .. y_last of one half. Returns false once a row reaches the bottom of the
// target, which ends the triangle.
bool walk(int_edge& left_edge, int_edge& right_edge, std::int32_t y_first, std::int32_t y_last)
{
    const tri_int_state_record& s = tri_int_state;
    // Local copies, so the edges stay in registers across the rows.
    int_edge left = left_edge, right = right_edge;
    const std::int32_t rows = s.rows, right_limit = s.right_limit;
    const std::uint32_t du = s.du, dv = s.dv;
    std::int32_t y = y_first;
    if (y < 0) {
        // Rows above the target only move the edges on.
        const std::int64_t skipped = std::min<std::int64_t>(std::int64_t{y_last} + 1, 0) - y;
        left.advance(static_cast<std::uint32_t>(skipped));
        right.advance(static_cast<std::uint32_t>(skipped));
        y = static_cast<std::int32_t>(y + skipped);
    }
    bool inside = true;
    for (; y <= y_last; ++y) {
        if (y >= rows) {
            inside = false;
            break;
        }
        std::int32_t xl = static_cast<std::int32_t>(left.x) >> 16;
        std::int32_t xr = static_cast<std::int32_t>(right.x) >> 16;
        if (xr >= 0 && xl < right_limit) {
            xr = std::min(xr, right_limit - 1);
            std::uint32_t u = left.u, v = left.v;
            if (xl < 0) {
                const auto hidden = static_cast<std::uint32_t>(-std::int64_t{xl});
                u += du * hidden;
                v += dv * hidden;
                xl = 0;
            }
            if (xl < xr) fill_row(s.row_table[y], xl, xr, u, v);
        }
        left.advance(1);
        right.x += right.x_step;
    }
    left_edge = left;
    right_edge = right;
    return inside;
}

}  // namespace

void tri_int_set_target(std::uint16_t* frame, int width, int rows)
{
    if (rows < 1 || rows > tri_max_rows) s_panic("tri_int_set_target: %d rows do not fit the row table.", rows);
    tri_int_state.rows = rows;
    tri_int_state.right_limit = width + 1;
    tri_int_state.row_bytes = width * 2;
    for (int r = 0; r < rows; ++r) tri_int_state.row_table[r] = frame + r * width;
}

void tri_int_half()
{
    tri_int_state_record& s = tri_int_state;
    tri_int_vertex v0 = s.vertex[0], v1 = s.vertex[1], v2 = s.vertex[2];
    // Ascending y; equal values keep their order.
    if (v1.y < v0.y) std::swap(v0, v1);
    if (v2.y < v1.y) std::swap(v1, v2);
    if (v1.y < v0.y) std::swap(v0, v1);
    if (v2.y == v0.y) return;
    const std::int64_t h02 = diff(v2.y, v0.y);

    int_edge left, right;
    if (v1.y == v0.y) {
        // Flat top: vertex 0 on the left, both edges running down to vertex 2.
        if (v1.x == v0.x) return;
        if (v0.x > v1.x) std::swap(v0, v1);
        left.x = fixed_x(v0.x);
        left.x_step = static_cast<std::uint32_t>(slope(diff(v2.x, v0.x), h02));
        right.x = fixed_x(v1.x);
        right.x_step = static_cast<std::uint32_t>(slope(diff(v2.x, v1.x), h02));
        left.u = fixed_tex(v0.u);
        left.v = fixed_tex(v0.v);
        left.u_step = r8(slope(diff(v2.u, v0.u), h02));
        left.v_step = r8(slope(diff(v2.v, v0.v), h02));
        s.du = step8(diff(v1.u, v0.u), diff(v1.x, v0.x));
        s.dv = step8(diff(v1.v, v0.v), diff(v1.x, v0.x));
        walk(left, right, v0.y, v2.y);
        return;
    }

    const std::int64_t h01 = diff(v1.y, v0.y);
    const std::int32_t s02 = slope(diff(v2.x, v0.x), h02);
    const std::int32_t s01 = slope(diff(v1.x, v0.x), h01);
    if (s01 == s02) return;
    const std::int32_t u_long = slope(diff(v2.u, v0.u), h02), v_long = slope(diff(v2.v, v0.v), h02);
    const std::int32_t u_short = slope(diff(v1.u, v0.u), h01), v_short = slope(diff(v1.v, v0.v), h01);
    const std::int64_t width_slope = std::int64_t{s02} - s01;
    s.du = pixel_step(u_long, u_short, width_slope);
    s.dv = pixel_step(v_long, v_short, width_slope);

    // The edge with the smaller slope is the left one.
    const bool long_left = s02 < s01;
    left.x = right.x = fixed_x(v0.x);
    left.x_step = static_cast<std::uint32_t>(long_left ? s02 : s01);
    right.x_step = static_cast<std::uint32_t>(long_left ? s01 : s02);
    left.u = fixed_tex(v0.u);
    left.v = fixed_tex(v0.v);
    left.u_step = r8(long_left ? u_long : u_short);
    left.v_step = r8(long_left ? v_long : v_short);
    if (!walk(left, right, v0.y, v1.y - 1)) return;
    if (v1.y == v2.y) return;

    // The short edge goes on from vertex 1 to vertex 2; u and v carry on along the left edge.
    const std::int64_t h12 = diff(v2.y, v1.y);
    int_edge& lower = long_left ? right : left;
    lower.x = fixed_x(v1.x);
    lower.x_step = static_cast<std::uint32_t>(slope(diff(v2.x, v1.x), h12));
    if (!long_left) {
        left.u_step = step8(diff(v2.u, v1.u), h12);
        left.v_step = step8(diff(v2.v, v1.v), h12);
    }
    walk(left, right, v1.y, v2.y);
}
