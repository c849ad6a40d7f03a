#include "scenes/act2/planes.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "pictures/picture.h"
#include "pictures/sized.h"
#include "geometry/numeric.h"
#include "passes/blend.h"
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

inline std::uint32_t plane_dot(const plane_vec& a, int sx, int sy)
{
    return u32(a.x) * u32(sx) + u32(a.y) * u32(sy) + u32(a.z);
}

// The five dot products of one ray. Along a row they grow by the x components times the step,
// which wraps exactly as the products do.
struct plane_dots {
    std::uint32_t d, p1, q1, p2, q2;
};

inline plane_dots plane_dots_at(int sx, int sy)
{
    const plane_state_record& s = plane_state;
    return {plane_dot(s.n, sx, sy), plane_dot(s.p1, sx, sy), plane_dot(s.q1, sx, sy), plane_dot(s.p2, sx, sy),
            plane_dot(s.q2, sx, sy)};
}

// Cramer's rule on the plane the ray faces. u's numerator is negated in 32 bits like everything
// else (-(-2^31) is -2^31 again). The quotients are truncated toward zero: a double holds every
// 32-bit numerator exactly and its rounded quotient never crosses an integer. The one quotient
// beyond 32 bits, 2^31 (-2^31 / -1), wraps to -2^31 where a processor's division would fault.
inline plane_hit plane_resolve(const plane_dots& k, std::int32_t u0, std::int32_t v0)
{
    plane_state_record& s = plane_state;
    const std::int32_t d = s32(k.d);
    std::int32_t u = s.last_u, v = s.last_v;
    if (d != 0) {
        const bool floor = d > 0;
        const double divisor = static_cast<double>(d);
        u = trunc_i32(static_cast<double>(s32(0u - (floor ? k.p1 : k.p2))) / divisor);
        v = trunc_i32(static_cast<double>(s32(floor ? k.q1 : k.q2)) / divisor);
    }
    u = s32(u32(u) + u32(u0));
    v = s32(u32(v) + u32(v0));
    s.last_u = u;
    s.last_v = v;
    const std::uint32_t magnitude = d < 0 ? 0u - k.d : k.d;
    return {u, v, plane_levels[magnitude >> 18 & 255]};
}

// Two 8.8 values in one word: a in the upper half, b in the lower. Adding two packed words lets
// a carry out of b's half run into a's fraction.
inline std::uint32_t plane_pack(std::uint32_t a, std::uint32_t b) { return a << 16 | (b & 0xFFFFu); }

// One block of 16 pixels between two exact hits.
template <bool half>
inline void plane_span16(std::uint16_t* out, const std::uint8_t* tex, const std::uint16_t* shade, const plane_hit& left,
                         const plane_hit& right)
{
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
}

#if defined(__x86_64__)
#define PLANE_AVX2 __attribute__((target("avx2")))

// A row of 20 blocks, eight pixels a vector: texels and colours gathered, each read as the
// aligned word that holds it, so no read goes past the texture or the shade table.
template <bool half>
PLANE_AVX2 void plane_row_avx2(std::uint16_t* out, const std::uint8_t* tex, const std::uint16_t* shade,
                               const plane_hit* hits)
{
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i v_bits = _mm256_set1_epi32(0xFF00), word_of = _mm256_set1_epi32(~3), byte = _mm256_set1_epi32(0xFF);
    const __m256i colour_bits = _mm256_set1_epi32(0xFFFF), level_row = _mm256_set1_epi32(~0xFF);
    const __m256i half_mask = _mm256_set1_epi16(0x7BEF);
    const auto colours = [&](__m256i uv, __m256i level) PLANE_AVX2 {
        const __m256i index = _mm256_or_si256(_mm256_and_si256(uv, v_bits), _mm256_srli_epi32(uv, 24));
        const __m256i words =
            _mm256_i32gather_epi32(reinterpret_cast<const int*>(tex), _mm256_and_si256(index, word_of), 1);
        const __m256i shift = _mm256_slli_epi32(_mm256_andnot_si256(word_of, index), 3);
        const __m256i texel = _mm256_and_si256(_mm256_srlv_epi32(words, shift), byte);
        const __m256i entry = _mm256_or_si256(_mm256_and_si256(level, level_row), texel);
        // The colour too comes from the aligned word that holds it: the table's last entry has
        // no two bytes after it.
        const __m256i pair =
            _mm256_i32gather_epi32(reinterpret_cast<const int*>(shade), _mm256_srli_epi32(entry, 1), 4);
        const __m256i which = _mm256_slli_epi32(_mm256_and_si256(entry, _mm256_set1_epi32(1)), 4);
        return _mm256_and_si256(_mm256_srlv_epi32(pair, which), colour_bits);
    };
    for (int block = 0; block < 20; ++block) {
        const plane_hit& left = hits[block];
        const plane_hit& right = hits[block + 1];
        const std::uint32_t uv0 = plane_pack(u32(left.u) << 8, u32(left.v) << 8);
        const std::uint32_t uv_step = plane_pack((u32(right.u) - u32(left.u)) << 4, (u32(right.v) - u32(left.v)) << 4);
        const std::int32_t level_step = (right.level - left.level) * 16;
        const __m256i uv = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(uv0)),
                                            _mm256_mullo_epi32(lane, _mm256_set1_epi32(static_cast<int>(uv_step))));
        const __m256i level = _mm256_add_epi32(_mm256_set1_epi32(left.level << 8),
                                               _mm256_mullo_epi32(lane, _mm256_set1_epi32(level_step)));
        const __m256i c0 = colours(uv, level);
        const __m256i c1 = colours(_mm256_add_epi32(uv, _mm256_set1_epi32(static_cast<int>(uv_step * 8))),
                                   _mm256_add_epi32(level, _mm256_set1_epi32(level_step * 8)));
        __m256i c = _mm256_permute4x64_epi64(_mm256_packus_epi32(c0, c1), 0xD8);
        auto* const at = reinterpret_cast<__m256i*>(out + block * 16);
        if (half)
            c = _mm256_add_epi16(_mm256_and_si256(_mm256_srli_epi16(c, 1), half_mask),
                                 _mm256_and_si256(_mm256_srli_epi16(_mm256_loadu_si256(at), 1), half_mask));
        _mm256_storeu_si256(at, c);
    }
}

bool plane_use_avx2() { return passes_vector >= vector_paths::avx2 && __builtin_cpu_supports("avx2"); }
#else
bool plane_use_avx2() { return false; }
template <bool half>
void plane_row_avx2(std::uint16_t*, const std::uint8_t*, const std::uint16_t*, const plane_hit*)
{
}
#endif

template <bool half>
void plane_fill(std::int32_t u0, std::int32_t v0, std::uint16_t* frame)
{
    plane_setup();
    const std::uint8_t* const tex = plane_texture;
    const std::uint16_t* const shade = plane_shade_table;
    const plane_state_record& s = plane_state;
    const plane_dots step = {u32(s.n.x) * 16u, u32(s.p1.x) * 16u, u32(s.q1.x) * 16u, u32(s.p2.x) * 16u,
                             u32(s.q2.x) * 16u};
    std::array<plane_hit, 21> hits;
    const bool vector = plane_use_avx2();
    for (int sy = -100; sy < 100; ++sy) {
        // The exact hits at the block ends first, then the pixels between them.
        plane_dots k = plane_dots_at(-160, sy);
        hits[0] = plane_resolve(k, u0, v0);
        for (int block = 1; block <= 20; ++block) {
            k = {k.d + step.d, k.p1 + step.p1, k.q1 + step.q1, k.p2 + step.p2, k.q2 + step.q2};
            hits[block] = plane_resolve(k, u0, v0);
        }
        std::uint16_t* const out = frame + (sy + 100) * 320;
        if (vector) {
            plane_row_avx2<half>(out, tex, shade, hits.data());
            continue;
        }
        for (int block = 0; block < 20; ++block)
            plane_span16<half>(out + block * 16, tex, shade, hits[block], hits[block + 1]);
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
    return plane_resolve(plane_dots_at(sx, sy), u0, v0);
}

bool plane_draw_depends_on_last()
{
    plane_setup();
    return plane_dots_at(-160, -100).d == 0;
}

void plane_draw(std::int32_t u0, std::int32_t v0, std::uint16_t* frame) { plane_fill<false>(u0, v0, frame); }
void plane_draw_half(std::int32_t u0, std::int32_t v0, std::uint16_t* frame) { plane_fill<true>(u0, v0, frame); }
