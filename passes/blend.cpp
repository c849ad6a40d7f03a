#include "passes/blend.h"

#include "platform/pixel_format.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "geometry/numeric.h"
#include "resources/heap.h"

std::uint16_t* blend_table = nullptr;
std::uint16_t* zoom_map = nullptr;

namespace {

// Component c scaled by w/63: (c * f) * w with f the float nearest 1/63, rounded to nearest.
// Both products are exact in double, so the only rounding is the final one.
int scaled(int c, int w)
{
    constexpr double f = static_cast<float>(1.0 / 63.0);
    return round_nearest_i32(c * f * w);
}

constexpr std::array<std::uint8_t, 256> make_lum_hi()
{
    std::array<std::uint8_t, 256> t{};
    for (int h = 0; h < 256; ++h) t[h] = static_cast<std::uint8_t>(std::min(31, 10 + (h >> 4) + 2 * (h & 7)));
    return t;
}
constexpr std::array<std::uint8_t, 256> make_lum_lo()
{
    std::array<std::uint8_t, 256> t{};
    for (int l = 0; l < 256; ++l) t[l] = static_cast<std::uint8_t>(10 + ((l & 31) >> 1));
    return t;
}
constexpr std::array<std::uint8_t, 192> make_wipe_ramp()
{
    std::array<std::uint8_t, 192> t{};
    for (int n = 0; n < 192; ++n) t[n] = static_cast<std::uint8_t>(std::clamp(n - 64, 0, 63));
    return t;
}

}  // namespace

const std::array<std::uint8_t, 256> lum_hi = make_lum_hi();
const std::array<std::uint8_t, 256> lum_lo = make_lum_lo();
const std::array<std::uint8_t, 192> wipe_ramp = make_wipe_ramp();

std::uint16_t blend_part_hi(int w, int h)
{
    return static_cast<std::uint16_t>(scaled(h >> 3, w) << 11 | scaled((h & 7) << 3, w) << 5);
}

std::uint16_t blend_part_lo(int w, int l) { return static_cast<std::uint16_t>(scaled(l >> 5, w) << 5 | scaled(l & 31, w)); }

void blend_table_build()
{
    // Four bytes of slack: the vector passes fetch 32 bits at every entry.
    blend_table = static_cast<std::uint16_t*>(h_alloc(2 * blend_half * sizeof(std::uint16_t) + 4, 16));
    for (int w = 0; w < 64; ++w)
        for (int v = 0; v < 256; ++v) {
            blend_table[w * 256 + v] = blend_part_hi(w, v);
            blend_table[blend_half + w * 256 + v] = blend_part_lo(w, v);
        }
}

std::uint16_t* zoom_map_build()
{
    if (zoom_map) return zoom_map;
    zoom_map = static_cast<std::uint16_t*>(h_alloc(frame_pixels * sizeof(std::uint16_t), 6));
    for (int y = 0; y < frame_height; ++y) {
        const double i = y - 100;
        for (int x = 0; x < frame_width; ++x) {
            const double j = x - 160;
            const int row = trunc_i32(100 + 0.8 * i * (0.8 + 0.2 * std::sin(0.043672 * j)));
            const int col = trunc_i32(160 + 0.8 * j * (0.9 + 0.1 * std::cos(0.009756 * i)));
            zoom_map[y * frame_width + x] = static_cast<std::uint16_t>(row * frame_width + col);
        }
    }
    return zoom_map;
}

namespace {

// Row offsets (w << 8) of the blend table for every map byte, weights beyond 63 held at 63.
using weight_rows = std::array<std::uint16_t, 256>;

constexpr weight_rows make_clamped_rows()
{
    weight_rows rows{};
    for (int z = 0; z < 256; ++z) rows[z] = static_cast<std::uint16_t>(std::min(z, 63) << 8);
    return rows;
}
constexpr weight_rows clamped_rows = make_clamped_rows();

// The shared cross-fade, two pixels per 32-bit word. row(i, a) gives the table row offset
// (w << 8) of pixel i, whose A value is a. Row 63 - w of either half lies as far below row 63
// as row w lies above row 0, so B's rows are one subtraction away.
template <typename Row>
inline void cross_fade(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* out, int n, Row row)
{
    const std::uint16_t* const hi = blend_table;
    const std::uint16_t* const mirror = blend_table + (63 << 8);
    constexpr std::size_t lo = blend_half;
    auto mix = [=](std::uint32_t pa, std::uint32_t pb, std::size_t offset) -> std::uint32_t {
        const std::uint16_t* const ra = hi + offset;
        const std::uint16_t* const rb = mirror - offset;
        return ra[pa >> 8] + ra[lo + (pa & 255)] + rb[pb >> 8] + rb[lo + (pb & 255)];
    };
    int i = 0;
    for (; i + 1 < n; i += 2) {
        const std::uint32_t wa = load_pair(a + i), wb = load_pair(b + i);
        const std::uint32_t a0 = wa & 0xFFFF, a1 = wa >> 16;
        const std::uint32_t first = mix(a0, wb & 0xFFFF, row(i, a0)) & 0xFFFF;
        const std::uint32_t second = mix(a1, wb >> 16, row(i + 1, a1));
        store_pair(out + i, first | second << 16);
    }
    if (i < n) out[i] = static_cast<std::uint16_t>(mix(a[i], b[i], row(i, a[i])));
}

#if defined(__x86_64__)
#define BLEND_AVX2 __attribute__((target("avx2")))

// The cross-fade sixteen pixels at a time, computed instead of looked up. Every table entry is
// round(c * w / 63) for a field value c (green in its two 3-bit parts); c * w / 63 never lies
// halfway between two integers, so rounding the float products of the table and rounding the
// exact quotient agree, and round(x / 63) = ((x + 32) * 1040) >> 16 for every product x that
// occurs (x <= 56 * 63). row(i, a) gives the row offsets (w << 8) of pixels i..i+7 from their A
// values, one per 32-bit lane. Returns how many pixels it did (a multiple of 16).
template <typename Rows>
BLEND_AVX2 int cross_fade_avx2(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* out, int n, Rows row)
{
    const __m256i bias = _mm256_set1_epi16(32);
    const __m256i by63 = _mm256_set1_epi16(1040);
    const __m256i three = _mm256_set1_epi16(7);
    const __m256i five = _mm256_set1_epi16(31);
    const __m256i top = _mm256_set1_epi16(63);
    auto scale = [&](__m256i c, __m256i w) BLEND_AVX2 {
        return _mm256_mulhi_epu16(_mm256_add_epi16(_mm256_mullo_epi16(c, w), bias), by63);
    };
    // One source's share: red, green (two parts, each rounded) and blue, weighted by w.
    struct share {
        __m256i red, green, blue;
    };
    auto weigh = [&](__m256i p, __m256i w) BLEND_AVX2 {
        const __m256i red = _mm256_srli_epi16(p, 11);
        const __m256i green_hi = _mm256_slli_epi16(_mm256_and_si256(_mm256_srli_epi16(p, 8), three), 3);
        const __m256i green_lo = _mm256_and_si256(_mm256_srli_epi16(p, 5), three);
        const __m256i blue = _mm256_and_si256(p, five);
        return share{scale(red, w), _mm256_add_epi16(scale(green_hi, w), scale(green_lo, w)), scale(blue, w)};
    };
    int i = 0;
    for (; i + 16 <= n; i += 16) {
        const __m256i pa = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i pb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        const __m256i r0 = row(i, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(pa)));
        const __m256i r1 = row(i + 8, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(pa, 1)));
        // Row offsets back to weights, sixteen 16-bit lanes in pixel order.
        const __m256i w = _mm256_permute4x64_epi64(
            _mm256_packus_epi32(_mm256_srli_epi32(r0, 8), _mm256_srli_epi32(r1, 8)), 0xD8);
        const share x = weigh(pa, w), y = weigh(pb, _mm256_sub_epi16(top, w));
        // The two shares never carry from one field into the next.
        const __m256i sum = _mm256_add_epi16(
            _mm256_add_epi16(_mm256_slli_epi16(_mm256_add_epi16(x.red, y.red), 11),
                             _mm256_slli_epi16(_mm256_add_epi16(x.green, y.green), 5)),
            _mm256_add_epi16(x.blue, y.blue));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), sum);
    }
    return i;
}

#define BLEND_AVX512 __attribute__((target("avx512f,avx512bw")))
AVX512_WARNINGS_OFF

// The same sums 32 pixels at a time. weights(i, a) gives the weights of pixels i..i+31 as
// 16-bit lanes, from their A values.
template <typename Weights>
BLEND_AVX512 int cross_fade_avx512(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* out, int n,
                                   Weights weights)
{
    const __m512i bias = _mm512_set1_epi16(32), by63 = _mm512_set1_epi16(1040);
    const __m512i three = _mm512_set1_epi16(7), five = _mm512_set1_epi16(31), top = _mm512_set1_epi16(63);
    auto scale = [&](__m512i c, __m512i w) BLEND_AVX512 {
        return _mm512_mulhi_epu16(_mm512_add_epi16(_mm512_mullo_epi16(c, w), bias), by63);
    };
    // One source's share of the sum: red, green (two parts, each rounded) and blue, weighted
    // by w and put back in their places.
    auto share = [&](__m512i p, __m512i w) BLEND_AVX512 {
        const __m512i red = scale(_mm512_srli_epi16(p, 11), w);
        const __m512i green =
            _mm512_add_epi16(scale(_mm512_slli_epi16(_mm512_and_si512(_mm512_srli_epi16(p, 8), three), 3), w),
                             scale(_mm512_and_si512(_mm512_srli_epi16(p, 5), three), w));
        const __m512i blue = scale(_mm512_and_si512(p, five), w);
        return _mm512_add_epi16(_mm512_add_epi16(_mm512_slli_epi16(red, 11), _mm512_slli_epi16(green, 5)), blue);
    };
    int i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m512i pa = _mm512_loadu_si512(a + i), pb = _mm512_loadu_si512(b + i);
        const __m512i w = weights(i, pa);
        // The two shares never carry from one field into the next.
        _mm512_storeu_si512(out + i, _mm512_add_epi16(share(pa, w), share(pb, _mm512_sub_epi16(top, w))));
    }
    return i;
}

BLEND_AVX512 inline __m512i load_map16(const std::uint8_t* z)
{
    return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(z)));
}

AVX512_WARNINGS_ON

bool use_avx512() { return vector_avx512bw(); }

BLEND_AVX2 inline __m256i load_map8(const std::uint8_t* z)
{
    return _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(z)));
}

bool use_avx2() { return vector_avx2(); }
#endif

// The feedback mix of pixel p with the fetched q: p / 2^S + q - q / 2^S per field.
template <int S, unsigned M1, unsigned M2>
inline std::uint16_t feedback_mix(unsigned p, unsigned q)
{
    return static_cast<std::uint16_t>(((p & M1) >> S) + q - ((q >> S) & M2));
}

#if defined(__x86_64__)
// Sixteen neighbouring pixels of one sweep at once, when none of them fetches another of the
// sixteen: their fetches then see the same values in any order. Returns false, leaving the
// pixels alone, when one does (or when a fetch is the frame's last pixel, whose 32-bit gather
// would read past the frame).
template <int S, unsigned M1, unsigned M2>
BLEND_AVX2 bool feedback_chunk_avx2(std::uint16_t* frame, const std::uint16_t* map, int base)
{
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(map + base));
    const __m256i rel = _mm256_sub_epi16(d, _mm256_set1_epi16(static_cast<short>(base)));
    const __m256i own = _mm256_setr_epi16(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m256i inside = _mm256_cmpeq_epi16(_mm256_min_epu16(rel, _mm256_set1_epi16(15)), rel);
    const __m256i limit = _mm256_set1_epi16(static_cast<short>(frame_pixels - 2));
    const __m256i below_last = _mm256_cmpeq_epi16(_mm256_min_epu16(d, limit), d);
    const __m256i clash = _mm256_or_si256(_mm256_andnot_si256(_mm256_cmpeq_epi16(rel, own), inside),
                                          _mm256_xor_si256(below_last, _mm256_set1_epi16(-1)));
    if (!_mm256_testz_si256(clash, clash)) return false;
    const int* const table = reinterpret_cast<const int*>(frame);
    const __m256i low_half = _mm256_set1_epi32(0xFFFF);
    const __m256i q0 = _mm256_and_si256(
        _mm256_i32gather_epi32(table, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(d)), 2), low_half);
    const __m256i q1 = _mm256_and_si256(
        _mm256_i32gather_epi32(table, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(d, 1)), 2), low_half);
    const __m256i q = _mm256_permute4x64_epi64(_mm256_packus_epi32(q0, q1), 0xD8);
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(frame + base));
    const __m256i kept = _mm256_srli_epi16(_mm256_and_si256(p, _mm256_set1_epi16(static_cast<short>(M1))), S);
    const __m256i lost = _mm256_and_si256(_mm256_srli_epi16(q, S), _mm256_set1_epi16(static_cast<short>(M2)));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(frame + base), _mm256_sub_epi16(_mm256_add_epi16(kept, q), lost));
    return true;
}
#endif

// Rows 100 up to 0, then 101 down to 199; in each row columns 160 left to 0, then 161 right to
// 319. Every fetch sees the frame as it stands, so visited pixels show their new values.
template <int S, unsigned M1, unsigned M2>
void feedback(std::uint16_t* frame, const std::uint16_t* map, [[maybe_unused]] bool vector)
{
    auto visit = [frame, map](int i) { frame[i] = feedback_mix<S, M1, M2>(frame[i], frame[map[i]]); };
    auto chunk = [&]([[maybe_unused]] int base) {
#if defined(__x86_64__)
        return vector && feedback_chunk_avx2<S, M1, M2>(frame, map, base);
#else
        return false;
#endif
    };
    auto visit_row = [&](int y) {
        const int row = y * frame_width;
        int x = frame_width / 2;
        for (; x >= 15; x -= 16)
            if (!chunk(row + x - 15))
                for (int k = x; k > x - 16; --k) visit(row + k);
        for (; x >= 0; --x) visit(row + x);
        x = frame_width / 2 + 1;
        for (; x + 16 <= frame_width; x += 16)
            if (!chunk(row + x))
                for (int k = x; k < x + 16; ++k) visit(row + k);
        for (; x < frame_width; ++x) visit(row + x);
    };
    for (int y = frame_height / 2; y >= 0; --y) visit_row(y);
    for (int y = frame_height / 2 + 1; y < frame_height; ++y) visit_row(y);
}

}  // namespace

void zoom_feedback(std::uint16_t* frame, const std::uint16_t* map, int selector)
{
#if defined(__x86_64__)
    const bool vector = use_avx2();
#else
    const bool vector = false;
#endif
    if (selector == 0)
        feedback<1, 0xF7DE, 0x7BEF>(frame, map, vector);
    else
        feedback<2, 0xE79C, 0x39E7>(frame, map, vector);
}

void blend_by_map_n(const std::uint16_t* a, const std::uint16_t* b, const std::uint8_t* z, std::uint16_t* out,
                    int n)
{
    int done = 0;
#if defined(__x86_64__)
    if (use_avx512()) {
        done = cross_fade_avx512(a, b, out, n, [z](int i, __m512i) BLEND_AVX512 {
            return _mm512_min_epu16(load_map16(z + i), _mm512_set1_epi16(63));
        });
    } else if (use_avx2()) {
        done = cross_fade_avx2(a, b, out, n, [z](int i, __m256i) BLEND_AVX2 {
            return _mm256_slli_epi32(_mm256_min_epu32(load_map8(z + i), _mm256_set1_epi32(63)), 8);
        });
    }
#endif
    const std::uint16_t* const rows = clamped_rows.data();
    cross_fade(a + done, b + done, out + done, n - done,
               [=](int i, std::uint32_t) -> std::size_t { return rows[z[done + i]]; });
}

void blend_by_map(const std::uint16_t* a, const std::uint16_t* b, const std::uint8_t* z, std::uint16_t* out)
{
    blend_by_map_n(a, b, z, out, frame_pixels);
}

void blend_by_map_lum(const std::uint16_t* a, const std::uint16_t* b, const std::uint8_t* z, std::uint16_t* out)
{
    int done = 0;
#if defined(__x86_64__)
    if (use_avx512()) {
        // The brightness tables' own formulas, lane by lane; the product stays below 2^14.
        done = cross_fade_avx512(a, b, out, frame_pixels, [z](int i, __m512i pa) BLEND_AVX512 {
            const __m512i h = _mm512_srli_epi16(pa, 8);
            const __m512i hi =
                _mm512_min_epu16(_mm512_add_epi16(_mm512_add_epi16(_mm512_set1_epi16(10), _mm512_srli_epi16(h, 4)),
                                                  _mm512_slli_epi16(_mm512_and_si512(h, _mm512_set1_epi16(7)), 1)),
                                 _mm512_set1_epi16(31));
            const __m512i lo = _mm512_add_epi16(_mm512_set1_epi16(10),
                                                _mm512_srli_epi16(_mm512_and_si512(pa, _mm512_set1_epi16(31)), 1));
            const __m512i w = _mm512_srli_epi16(_mm512_mullo_epi16(_mm512_add_epi16(hi, lo), load_map16(z + i)), 6);
            return _mm512_min_epu16(w, _mm512_set1_epi16(63));
        });
    } else if (use_avx2()) {
        // The brightness tables' own formulas, lane by lane.
        done = cross_fade_avx2(a, b, out, frame_pixels, [z](int i, __m256i pa) BLEND_AVX2 {
            const __m256i h = _mm256_srli_epi32(pa, 8);
            const __m256i hi = _mm256_min_epu32(
                _mm256_add_epi32(_mm256_add_epi32(_mm256_set1_epi32(10), _mm256_srli_epi32(h, 4)),
                                 _mm256_slli_epi32(_mm256_and_si256(h, _mm256_set1_epi32(7)), 1)),
                _mm256_set1_epi32(31));
            const __m256i lo = _mm256_add_epi32(_mm256_set1_epi32(10),
                                                _mm256_srli_epi32(_mm256_and_si256(pa, _mm256_set1_epi32(31)), 1));
            const __m256i w = _mm256_srli_epi32(_mm256_mullo_epi16(_mm256_add_epi32(hi, lo), load_map8(z + i)), 6);
            return _mm256_slli_epi32(_mm256_min_epu32(w, _mm256_set1_epi32(63)), 8);
        });
    }
#endif
    const std::uint8_t* const lh = lum_hi.data();
    const std::uint8_t* const ll = lum_lo.data();
    const std::uint16_t* const rows = clamped_rows.data();
    cross_fade(a + done, b + done, out + done, frame_pixels - done, [=](int i, std::uint32_t pa) -> std::size_t {
        const unsigned brightness = (lh[pa >> 8] + ll[pa & 255]) & 255;
        return rows[((brightness * z[done + i]) >> 6) & 255];
    });
}

void blend_wipe_n(const std::uint16_t* a, const std::uint16_t* b, const std::uint8_t* z, std::uint16_t* out,
                  int phase, int n)
{
    // The row of every map value for this phase; sums past the ramp's end stay at 63.
    const int k = phase & 127;
    int done = 0;
#if defined(__x86_64__)
    // wipe_ramp[min(v + k, 191)] is clamp(v + k - 64, 0, 63).
    if (use_avx512()) {
        done = cross_fade_avx512(a, b, out, n, [z, k](int i, __m512i) BLEND_AVX512 {
            const __m512i w = _mm512_sub_epi16(
                _mm512_add_epi16(load_map16(z + i), _mm512_set1_epi16(static_cast<short>(k))), _mm512_set1_epi16(64));
            return _mm512_min_epi16(_mm512_max_epi16(w, _mm512_setzero_si512()), _mm512_set1_epi16(63));
        });
    } else if (use_avx2()) {
        done = cross_fade_avx2(a, b, out, n, [z, k](int i, __m256i) BLEND_AVX2 {
            const __m256i w = _mm256_sub_epi32(_mm256_add_epi32(load_map8(z + i), _mm256_set1_epi32(k)), _mm256_set1_epi32(64));
            return _mm256_slli_epi32(_mm256_min_epi32(_mm256_max_epi32(w, _mm256_setzero_si256()), _mm256_set1_epi32(63)), 8);
        });
    }
#endif
    weight_rows rows;
    for (int v = 0; v < 256; ++v) rows[v] = static_cast<std::uint16_t>(wipe_ramp[std::min(v + k, 191)] << 8);
    const std::uint16_t* const r = rows.data();
    cross_fade(a + done, b + done, out + done, n - done, [=](int i, std::uint32_t) -> std::size_t { return r[z[done + i]]; });
}

void blend_wipe(const std::uint16_t* a, const std::uint16_t* b, const std::uint8_t* z, std::uint16_t* out, int phase)
{
    blend_wipe_n(a, b, z, out, phase, frame_pixels);
}
