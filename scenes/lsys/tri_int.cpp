#include "scenes/lsys/tri_int.h"

#include <algorithm>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/pixel_format.h"
#include "platform/table_avx512.h"
#include "platform/vector_path.h"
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

// One row, a pixel at a time: each pixel becomes half of itself (per field, rounded down) plus
// its texel's halved colour; the sum never carries out of a field. Rows are mostly a few pixels
// long, so the loop is kept to one exit.
struct plain_rows {
    const std::uint8_t* texture;
    const std::uint16_t* colours;
    std::uint32_t du, dv;

    void fill(std::uint16_t* row, int xl, int xr, std::uint32_t u, std::uint32_t v) const
    {
        std::uint16_t* p = row + xl;
        std::uint16_t* const end = row + xr;
        do {
            *p = static_cast<std::uint16_t>(((*p >> 1) & 0x7BEF) + colours[texture[(v & 0xFF00) | ((u >> 8) & 0xFF)]]);
            u += du;
            v += dv;
        } while (++p != end);
    }
};

#if defined(__x86_64__)
#define TRI_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl")))
AVX512_WARNINGS_OFF

// Sixteen pixels a step under a mask, so a row of any length up to 16 is one pass without a
// branch on its length. Texels are gathered as the aligned 32-bit word holding them (never past
// the texture's end) and shifted down; the colour table sits in registers.
struct avx512_rows {
    const std::uint8_t* texture;
    __m512i lane_u, lane_v, step_u, step_v;
    table256_avx512 colours;

    TRI_AVX512 avx512_rows(const std::uint8_t* t, const std::uint16_t* c, std::uint32_t du, std::uint32_t dv)
        : texture(t), colours(c)
    {
        const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
        lane_u = _mm512_mullo_epi32(lane, _mm512_set1_epi32(static_cast<int>(du)));
        lane_v = _mm512_mullo_epi32(lane, _mm512_set1_epi32(static_cast<int>(dv)));
        step_u = _mm512_set1_epi32(static_cast<int>(du * 16));
        step_v = _mm512_set1_epi32(static_cast<int>(dv * 16));
    }

    TRI_AVX512 void fill(std::uint16_t* row, int xl, int xr, std::uint32_t u, std::uint32_t v) const
    {
        __m512i us = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(u)), lane_u);
        __m512i vs = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(v)), lane_v);
        std::uint16_t* p = row + xl;
        for (int left = xr - xl;; left -= 16) {
            const __mmask16 mask = left >= 16 ? 0xFFFF : static_cast<__mmask16>((1u << left) - 1);
            const __m512i at = _mm512_or_si512(_mm512_and_si512(vs, _mm512_set1_epi32(0xFF00)),
                                               _mm512_and_si512(_mm512_srli_epi32(us, 8), _mm512_set1_epi32(0xFF)));
            const __m512i word = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), mask,
                                                             _mm512_andnot_si512(_mm512_set1_epi32(3), at), texture, 1);
            const __m512i texel = _mm512_and_si512(
                _mm512_srlv_epi32(word, _mm512_slli_epi32(_mm512_and_si512(at, _mm512_set1_epi32(3)), 3)),
                _mm512_set1_epi32(0xFF));
            const __m256i colour =
                _mm512_castsi512_si256(colours.lookup(_mm512_zextsi256_si512(_mm512_cvtepi32_epi16(texel))));
            const __m256i old = _mm256_maskz_loadu_epi16(mask, p);
            const __m256i half = _mm256_and_si256(_mm256_srli_epi16(old, 1), _mm256_set1_epi16(0x7BEF));
            _mm256_mask_storeu_epi16(p, mask, _mm256_add_epi16(half, colour));
            if (left <= 16) return;
            p += 16;
            us = _mm512_add_epi32(us, step_u);
            vs = _mm512_add_epi32(vs, step_v);
        }
    }
};
#endif

// Rows y_first .. y_last of one half. Returns false once a row reaches the bottom of the
// target, which ends the triangle.
template <typename Rows>
[[gnu::always_inline]] inline bool walk(const Rows& rows_out, int_edge& left_edge, int_edge& right_edge,
                                        std::int32_t y_first, std::int32_t y_last)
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
            if (xl < xr) rows_out.fill(s.row_table[y], xl, xr, u, v);
        }
        left.advance(1);
        right.x += right.x_step;
    }
    left_edge = left;
    right_edge = right;
    return inside;
}

// A triangle's edges and steps, worked out before any row is drawn.
struct int_plan {
    int_edge left, right;
    std::int32_t y0, y1, y2;
    bool flat_top, long_left;
    // From vertex 1 on: the short edge's x and step, and the left edge's texture steps when
    // the short edge is the left one.
    std::uint32_t lower_x, lower_x_step, lower_u_step, lower_v_step;
};

template <typename Rows>
[[gnu::always_inline]] inline void draw(const int_plan& plan, const Rows& rows)
{
    int_edge left = plan.left, right = plan.right;
    if (plan.flat_top) {
        walk(rows, left, right, plan.y0, plan.y2);
        return;
    }
    if (!walk(rows, left, right, plan.y0, plan.y1 - 1)) return;
    if (plan.y1 == plan.y2) return;
    // The short edge goes on from vertex 1 to vertex 2; u and v carry on along the left edge.
    int_edge& lower = plan.long_left ? right : left;
    lower.x = plan.lower_x;
    lower.x_step = plan.lower_x_step;
    if (!plan.long_left) {
        left.u_step = plan.lower_u_step;
        left.v_step = plan.lower_v_step;
    }
    walk(rows, left, right, plan.y1, plan.y2);
}

void draw_plain(const int_plan& plan)
{
    const tri_int_state_record& s = tri_int_state;
    draw(plan, plain_rows{s.texture, s.colours, s.du, s.dv});
}

#if defined(__x86_64__)
TRI_AVX512 void draw_avx512(const int_plan& plan)
{
    const tri_int_state_record& s = tri_int_state;
    draw(plan, avx512_rows(s.texture, s.colours, s.du, s.dv));
}

AVX512_WARNINGS_ON

bool use_avx512() { return vector_avx512bw() && __builtin_cpu_supports("avx512vl"); }
#endif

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

    int_plan plan{};
    int_edge& left = plan.left;
    int_edge& right = plan.right;
    if (v1.y == v0.y) {
        // Flat top: vertex 0 on the left, both edges running down to vertex 2.
        if (v1.x == v0.x) return;
        if (v0.x > v1.x) std::swap(v0, v1);
        plan.flat_top = true;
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
    } else {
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
        plan.long_left = s02 < s01;
        left.x = right.x = fixed_x(v0.x);
        left.x_step = static_cast<std::uint32_t>(plan.long_left ? s02 : s01);
        right.x_step = static_cast<std::uint32_t>(plan.long_left ? s01 : s02);
        left.u = fixed_tex(v0.u);
        left.v = fixed_tex(v0.v);
        left.u_step = r8(plan.long_left ? u_long : u_short);
        left.v_step = r8(plan.long_left ? v_long : v_short);
        if (v1.y != v2.y) {
            const std::int64_t h12 = diff(v2.y, v1.y);
            plan.lower_x = fixed_x(v1.x);
            plan.lower_x_step = static_cast<std::uint32_t>(slope(diff(v2.x, v1.x), h12));
            if (!plan.long_left) {
                plan.lower_u_step = step8(diff(v2.u, v1.u), h12);
                plan.lower_v_step = step8(diff(v2.v, v1.v), h12);
            }
        }
    }
    plan.y0 = v0.y;
    plan.y1 = v1.y;
    plan.y2 = v2.y;
#if defined(__x86_64__)
    if (use_avx512()) return draw_avx512(plan);
#endif
    draw_plain(plan);
}
