/*
 * Rasterizes affinely textured triangles into the frame that tri_set_target describes, with
 * tri_state as the only state shared between the parts. tri_draw sorts the vertex slots, and
 * draw_flat_top or draw_general works out edge and attribute slopes in double precision. It stores
 * them as 16.16 values in tri_state.span and calls the current filler through run_filler once per
 * half. Each of the four span_* fillers takes the AVX-512 path when the processor has it, or a
 * plain per-pixel loop otherwise. Both paths run span_walk, which steps the edges row by row and
 * writes the advanced span back so that a second half can continue from it. tri_set_target, the
 * filler and its texture pointers must be set before tri_draw.
 */
#include "raster/tri.h"

#include <algorithm>
#include <bit>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "geometry/numeric.h"
#include "platform/table_avx512.h"
#include "platform/vector_path.h"
#include "resources/report.h"

tri_state_record tri_state;

void tri_set_target(void* frame, int width, int rows, int bytes_per_pixel)
{
    // The row table holds tri_max_rows (1024) pointers, so rows must be 1 to 1024.
    if (rows < 1 || rows > tri_max_rows) s_panic("tri_set_target: %d rows do not fit the row table.", rows);
    tri_state.rows = rows;
    // Width 320 gives 320 << 16, so spans end at pixel 319.
    tri_state.right_clip = width << fixed16_shift;
    tri_state.row_step = width * bytes_per_pixel;
    auto* row = static_cast<std::uint8_t*>(frame);
    // row_table[r] is frame + r * row_step, and tri_draw takes the first row's pointer from it.
    for (int r = 0; r < rows; ++r, row += tri_state.row_step) tri_state.row_table[r] = row;
}

std::int32_t ceil_pos(float f)
{
    const std::uint32_t bits = std::bit_cast<std::uint32_t>(f);
    const int exponent = static_cast<int>(bits >> 23);  // the sign bit makes it 256 or more
    if (exponent == 0 || exponent > 255) return 0;     // zero, denormal or negative
    if (exponent < 127) return 1;                       // 0 < f < 1
    // From 2^31 up the ceiling does not fit an int32.
    if (exponent >= 127 + 31) return 0x7FFFFFFF;
    const std::uint32_t mantissa = (bits & 0x7FFFFF) | 0x800000;
    const int fraction_bits = 23 - (exponent - 127);
    // From 2^23 up (exponent 150 or more) the value is already whole, so the mantissa shifts left
    // by at most 7 and stays below 2^31.
    if (fraction_bits <= 0) return static_cast<std::int32_t>(mantissa << -fraction_bits);
    // Adding 2^fraction_bits - 1 before the shift rounds up; 2.5 gives (0xA00000 + 0x3FFFFF) >> 22
    // = 3, while 3.0 stays 3.
    return static_cast<std::int32_t>((mantissa + (1u << fraction_bits) - 1) >> fraction_bits);
}

namespace {

// One shared row walker; fill(first pixel, count, u, v) is all that differs between the
// fillers and their paths. It works on copies of the span state so that pixel stores cannot
// force reloads of it.
template <typename Pixel, typename Fill>
[[gnu::always_inline]] inline void span_walk(Fill fill)
{
    // Copies of the span, clip and row step.
    tri_span s = tri_state.span;
    const fixed16 clip = tri_state.right_clip;
    const std::int32_t row_step = tri_state.row_step;
    do {
        // Ceilings are taken in 64 bits: a left edge just below 32768 pixels must not wrap
        // to a negative first pixel.
        std::int64_t first;
        std::int32_t prestep;
        // Left of pixel 0 the span starts at 0, and the prestep is the whole distance from the
        // edge to pixel 0.
        if (s.left_x < 0) {
            first = 0;
            prestep = static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(s.left_x));
        } else {
            // left_x 2.5 (0x28000) gives first pixel 3 and prestep 0x8000 (half a pixel); a whole
            // left_x gives prestep 0.
            first = (std::int64_t{s.left_x} + 0xFFFF) >> fixed16_shift;
            prestep = static_cast<std::int32_t>((0u - static_cast<std::uint32_t>(s.left_x)) & 0xFFFF);
        }
        // The span ends before ceil(min(right, clip)), so a clip of 320 << 16 gives an end of 320.
        const std::int64_t end = (std::int64_t{std::min(s.right_x, clip)} + 0xFFFF) >> fixed16_shift;
        // An empty or inverted row draws nothing, but its edges still step.
        if (end > first) {
            // Bits 16..47 of the 64-bit product: the attribute advanced to the first pixel.
            const std::uint32_t u = static_cast<std::uint32_t>(s.left_u) +
                                    static_cast<std::uint32_t>((std::int64_t{s.u_step} * prestep) >> 16);
            const std::uint32_t v = static_cast<std::uint32_t>(s.left_v) +
                                    static_cast<std::uint32_t>((std::int64_t{s.v_step} * prestep) >> 16);
            fill(reinterpret_cast<Pixel*>(s.row) + first, static_cast<int>(end - first), u, v);
        }
        s.row += row_step;
        // All stepping wraps as 16.16 sums.
        s.left_x = fixed16_add(s.left_x, s.left_x_step);
        s.right_x = fixed16_add(s.right_x, s.right_x_step);
        s.left_u = fixed16_add(s.left_u, s.left_u_step);
        s.left_v = fixed16_add(s.left_v, s.left_v_step);
    } while (--s.rows_left > 0);
    // The write-back lets draw_general's lower half keep whichever edge it does not reset.
    tri_state.span = s;
}

// A pixel at a time: op(pixel, texel index).
template <typename Pixel, typename Op>
inline void span_walk_plain(Op op)
{
    const std::uint32_t du = static_cast<std::uint32_t>(tri_state.span.u_step);
    const std::uint32_t dv = static_cast<std::uint32_t>(tri_state.span.v_step);
    span_walk<Pixel>([=](Pixel* p, int count, std::uint32_t u, std::uint32_t v) {
        // The index puts the integer part of v in bits 8..15 and that of u in bits 0..7, so both
        // wrap at 256. For example, u 0x123456 and v 0x345678 give 0x3412.
        for (Pixel* const stop = p + count; p != stop; ++p, u += du, v += dv)
            op(*p, ((v >> 8) & 0xFF00) | ((u >> 16) & 0xFF));
    });
}

#if defined(__x86_64__)
// The target attribute lets only these functions use AVX-512; use_avx512 chooses them at run time.
#define TRI_AVX512 __attribute__((target("avx512f,avx512bw,avx512vl")))
AVX512_WARNINGS_OFF

// Sixteen pixels a step under a mask, so that the short rows of small triangles cost no branch
// on their length. op(pixels, texel indices, mask) handles one step; the indices are 32-bit lanes.
template <typename Pixel, typename Op>
[[gnu::always_inline]] TRI_AVX512 inline void span_walk_avx512(Op op)
{
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i du = _mm512_set1_epi32(tri_state.span.u_step), dv = _mm512_set1_epi32(tri_state.span.v_step);
    // Lane k starts at u + k * du, and each step of 16 lanes adds 16 * du.
    const __m512i lane_u = _mm512_mullo_epi32(lane, du), lane_v = _mm512_mullo_epi32(lane, dv);
    const __m512i step_u = _mm512_slli_epi32(du, 4), step_v = _mm512_slli_epi32(dv, 4);
    span_walk<Pixel>([&](Pixel* p, int count, std::uint32_t u, std::uint32_t v) TRI_AVX512 {
        __m512i us = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(u)), lane_u);
        __m512i vs = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(v)), lane_v);
        for (;; count -= 16, p += 16) {
            // A tail of 5 pixels gives mask 0x1F.
            const __mmask16 mask = count >= 16 ? 0xFFFF : static_cast<__mmask16>((1u << count) - 1);
            const __m512i index = _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi32(vs, 8), _mm512_set1_epi32(0xFF00)),
                                                  _mm512_and_si512(_mm512_srli_epi32(us, 16), _mm512_set1_epi32(0xFF)));
            op(p, index, mask);
            // Reached with count > 0, so a step that covers the remaining 16 or fewer pixels is
            // the last.
            if (count <= 16) return;
            us = _mm512_add_epi32(us, step_u);
            vs = _mm512_add_epi32(vs, step_v);
        }
    });
}

// Texels of the lanes under the mask, each read as the aligned 32-bit word that holds it, so no
// read reaches past the texture's end.
TRI_AVX512 inline __m512i texels16(const std::uint16_t* tex, __m512i index, __mmask16 mask)
{
    // Each lane gathers the 32-bit word at texel index / 2 and shifts right by 16 for an odd
    // index. Lanes outside the mask read nothing and come out 0.
    const __m512i word = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), mask, _mm512_srli_epi32(index, 1), tex, 4);
    return _mm512_and_si512(
        _mm512_srlv_epi32(word, _mm512_slli_epi32(_mm512_and_si512(index, _mm512_set1_epi32(1)), 4)),
        _mm512_set1_epi32(0xFFFF));
}
TRI_AVX512 inline __m512i texels8(const std::uint8_t* tex, __m512i index, __mmask16 mask)
{
    // The same with four texels to a word: word index / 4, shifted by 8 * (index & 3).
    const __m512i word = _mm512_mask_i32gather_epi32(_mm512_setzero_si512(), mask, _mm512_srli_epi32(index, 2), tex, 4);
    return _mm512_and_si512(
        _mm512_srlv_epi32(word, _mm512_slli_epi32(_mm512_and_si512(index, _mm512_set1_epi32(3)), 3)),
        _mm512_set1_epi32(0xFF));
}

TRI_AVX512 void span_tex8_key_avx512()
{
    const std::uint8_t* const tex = tri_state.tex8;
    const table256_avx512 colours(tri_state.colour_table);
    span_walk_avx512<std::uint16_t>([&](std::uint16_t* p, __m512i index, __mmask16 mask) TRI_AVX512 {
        const __m512i t = texels8(tex, index, mask);
        // The texels are narrowed to 16-bit lanes for the colour lookup, and only the low 16
        // results are kept.
        const __m256i colour = _mm512_castsi512_si256(colours.lookup(_mm512_zextsi256_si512(_mm512_cvtepi32_epi16(t))));
        // Texel 0 leaves the pixel.
        _mm256_mask_storeu_epi16(p, _mm512_mask_test_epi32_mask(mask, t, t), colour);
    });
}

TRI_AVX512 void span_tex16_avx512()
{
    const std::uint16_t* const tex = tri_state.tex16;
    span_walk_avx512<std::uint16_t>([&](std::uint16_t* p, __m512i index, __mmask16 mask) TRI_AVX512 {
        _mm256_mask_storeu_epi16(p, mask, _mm512_cvtepi32_epi16(texels16(tex, index, mask)));
    });
}

TRI_AVX512 void span_tex16_half_avx512()
{
    const std::uint16_t* const tex = tri_state.tex16;
    span_walk_avx512<std::uint16_t>([&](std::uint16_t* p, __m512i index, __mmask16 mask) TRI_AVX512 {
        const __m256i t = _mm512_cvtepi32_epi16(texels16(tex, index, mask));
        // The masked load reads no pixel past the span's end.
        const __m256i old = _mm256_maskz_loadu_epi16(mask, p);
        // Clearing each field's top bit after the shift stops bits from spilling into the next
        // field, as half_mix does.
        const __m256i fields = _mm256_set1_epi16(0x7BEF);
        const __m256i mixed = _mm256_add_epi16(_mm256_and_si256(_mm256_srli_epi16(t, 1), fields),
                                               _mm256_and_si256(_mm256_srli_epi16(old, 1), fields));
        _mm256_mask_storeu_epi16(p, mask, mixed);
    });
}

TRI_AVX512 void span_tex8_add_avx512()
{
    const std::uint8_t* const tex = tri_state.tex8;
    span_walk_avx512<std::uint8_t>([&](std::uint8_t* p, __m512i index, __mmask16 mask) TRI_AVX512 {
        const __m128i t = _mm512_cvtepi32_epi8(texels8(tex, index, mask));
        // The saturating byte add gives min(255, pixel + texel), as the plain loop does.
        _mm_mask_storeu_epi8(p, mask, _mm_adds_epu8(_mm_maskz_loadu_epi8(mask, p), t));
    });
}

AVX512_WARNINGS_ON

bool use_avx512() { return vector_avx512bw() && __builtin_cpu_supports("avx512vl"); }
#endif

}  // namespace

void span_tex8_key()
{
#if defined(__x86_64__)
    // The path is chosen on every call, so both paths give the same pixels.
    if (use_avx512()) return span_tex8_key_avx512();
#endif
    const std::uint8_t* const tex = tri_state.tex8;
    const std::uint16_t* const colours = tri_state.colour_table;
    span_walk_plain<std::uint16_t>([=](std::uint16_t& px, std::uint32_t i) {
        // A zero texel keeps the pixel; other texels go through colour_table.
        if (const std::uint8_t t = tex[i]) px = colours[t];
    });
}

void span_tex16()
{
#if defined(__x86_64__)
    if (use_avx512()) return span_tex16_avx512();
#endif
    const std::uint16_t* const tex = tri_state.tex16;
    span_walk_plain<std::uint16_t>([=](std::uint16_t& px, std::uint32_t i) { px = tex[i]; });
}

void span_tex16_half()
{
#if defined(__x86_64__)
    if (use_avx512()) return span_tex16_half_avx512();
#endif
    const std::uint16_t* const tex = tri_state.tex16;
    span_walk_plain<std::uint16_t>([=](std::uint16_t& px, std::uint32_t i) { px = half_mix(tex[i], px); });
}

void span_tex8_add()
{
#if defined(__x86_64__)
    if (use_avx512()) return span_tex8_add_avx512();
#endif
    const std::uint8_t* const tex = tri_state.tex8;
    span_walk_plain<std::uint8_t>([=](std::uint8_t& px, std::uint32_t i) {
        // The sum is at most 510 before the clamp.
        px = static_cast<std::uint8_t>(std::min(unsigned{px} + tex[i], 255u));
    });
}

namespace {

// A value handed to the span state: times 65536 in the current rounding mode, wrapping.
fixed16 to_fixed(double x) { return round_current_i32(x * fixed16_one); }

// The span state of an edge or attribute: its value at the first row and its step per row.
struct stepped {
    double start, step;
};
// The value is advanced from the vertex by prestep rows. A top at y 10.25 drawn from row 11 has
// prestep 0.75, so x 100 with step 2 starts at 101.5.
stepped from_vertex(double value, double step, double prestep) { return {value + prestep * step, step}; }

void run_filler(std::int32_t rows)
{
    // Besides skipping empty halves, this keeps span_walk's do-while from running a row that
    // should not be drawn.
    if (rows <= 0) return;
    tri_state.span.rows_left = rows;
    tri_state.filler();
}

// Rows of a half from `first`, cut so that row Rows - 1 is never reached.
std::int32_t half_rows(std::int32_t first, std::int32_t end)
{
    // With Rows 200, first 190 and end 250, this gives 9 rows (190 to 198).
    return end >= tri_state.rows ? tri_state.rows - 1 - first : end - first;
}

void set_left(stepped x, stepped u, stepped v)
{
    tri_span& s = tri_state.span;
    s.left_x = to_fixed(x.start);
    s.left_x_step = to_fixed(x.step);
    s.left_u = to_fixed(u.start);
    s.left_u_step = to_fixed(u.step);
    s.left_v = to_fixed(v.start);
    s.left_v_step = to_fixed(v.step);
}

void set_right(stepped x)
{
    tri_state.span.right_x = to_fixed(x.start);
    tri_state.span.right_x_step = to_fixed(x.step);
}

void draw_flat_top(const tri_vertex& t, const tri_vertex& m, const tri_vertex& b, std::int32_t start)
{
    const std::int32_t end = ceil_pos(b.y);
    // t is the left and m the right top vertex, and both edges meet at b; p is the distance from
    // the top to the first row.
    const double h = double{b.y} - t.y, p = start - double{t.y};
    set_left(from_vertex(t.x, (double{b.x} - t.x) / h, p), from_vertex(t.u, (double{b.u} - t.u) / h, p),
             from_vertex(t.v, (double{b.v} - t.v) / h, p));
    set_right(from_vertex(m.x, (double{b.x} - m.x) / h, p));
    // The gradient across a row is constant, so the top row's width and u, v differences give it
    // once.
    const double width = double{m.x} - t.x;
    tri_state.span.u_step = to_fixed((double{m.u} - t.u) / width);
    tri_state.span.v_step = to_fixed((double{m.v} - t.v) / width);
    run_filler(half_rows(start, end));
}

void draw_general(const tri_vertex& t, const tri_vertex& m, const tri_vertex& b, std::int32_t start)
{
    // The first row of the lower half.
    const std::int32_t mid = ceil_pos(m.y);
    const double long_h = double{b.y} - t.y, short_h = double{m.y} - t.y;
    const double long_x = (double{b.x} - t.x) / long_h, short_x = (double{m.x} - t.x) / short_h;
    const double long_u = (double{b.u} - t.u) / long_h, short_u = (double{m.u} - t.u) / short_h;
    const double long_v = (double{b.v} - t.v) / long_h, short_v = (double{m.v} - t.v) / short_h;
    // Both edges start at t, so at depth y the row is d * y wide and its u difference is (short_u
    // - long_u) * y; the ratio is the constant per-pixel step.
    const double d = short_x - long_x;
    tri_state.span.u_step = to_fixed((short_u - long_u) / d);
    tri_state.span.v_step = to_fixed((short_v - long_v) / d);

    const double p = start - double{t.y};
    // d >= 0 puts the short edge to the right of the long one.
    const bool long_is_left = d >= 0;
    if (long_is_left) {
        set_left(from_vertex(t.x, long_x, p), from_vertex(t.u, long_u, p), from_vertex(t.v, long_v, p));
        set_right(from_vertex(t.x, short_x, p));
    } else {
        set_left(from_vertex(t.x, short_x, p), from_vertex(t.u, short_u, p), from_vertex(t.v, short_v, p));
        set_right(from_vertex(t.x, long_x, p));
    }

    // When the middle row is at or past the last drawn row, the upper half reaches the cut at Rows
    // - 1 and there is no lower half.
    if (mid >= tri_state.rows) {
        run_filler(tri_state.rows - 1 - start);
        return;
    }
    // No rows when t.y and m.y round up to the same row.
    run_filler(mid - start);

    // The lower half: the short edge now runs from M to B; the long edge continues.
    const std::int32_t end = ceil_pos(b.y);
    const std::int32_t rows = half_rows(mid, end);
    if (rows <= 0) return;
    // q is the prestep from m.y down to the middle row.
    const double lower_h = double{b.y} - m.y, q = mid - double{m.y};
    // When the long edge is on the left, span_walk has already carried it and its u, v to row mid,
    // so only the right edge restarts at m.
    if (long_is_left) {
        set_right(from_vertex(m.x, (double{b.x} - m.x) / lower_h, q));
    } else {
        set_left(from_vertex(m.x, (double{b.x} - m.x) / lower_h, q), from_vertex(m.u, (double{b.u} - m.u) / lower_h, q),
                 from_vertex(m.v, (double{b.v} - m.v) / lower_h, q));
    }
    run_filler(rows);
}

}  // namespace

void tri_draw()
{
    tri_vertex* s = tri_state.slot;
    // Each test is the sign of the difference as a float; equal values never swap.
    auto above = [](const tri_vertex& a, const tri_vertex& b) { return a.y - b.y < 0.0f; };
    // Each y difference is compared with 0, and the order ends with slot 0 holding the largest y
    // (bottom) and slot 2 the smallest (top).
    if (above(s[1], s[2])) std::swap(s[1], s[2]);
    if (above(s[0], s[1])) {
        std::swap(s[0], s[1]);
        if (above(s[1], s[2])) std::swap(s[1], s[2]);
    }
    const bool flat_top = std::bit_cast<std::uint32_t>(s[2].y) == std::bit_cast<std::uint32_t>(s[1].y);
    // For a flat top the swap puts the smaller x in slot 2, which draw_flat_top takes as its left
    // vertex.
    if (flat_top && s[1].x < s[2].x) std::swap(s[1], s[2]);

    // ceil_pos gives 0 for a negative top, and from_vertex's prestep then covers the rows above
    // the target.
    const std::int32_t start = ceil_pos(s[2].y);
    // A triangle that starts at or below the last row draws nothing.
    if (start >= tri_state.rows) return;
    tri_state.span.row = tri_state.row_table[start];
    if (flat_top)
        draw_flat_top(s[2], s[1], s[0], start);
    else
        draw_general(s[2], s[1], s[0], start);
}
