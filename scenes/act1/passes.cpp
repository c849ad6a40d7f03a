/*
 * Table-driven frame passes: an 8-bit fade, a 16-bit fade and two-frame mix, and a zoom that
 * stretches a rectangle over the frame. The fade tables must be built before the passes run. The
 * 16-bit passes split each pixel into its high and low byte, look each up in the weight's row, and
 * add the two parts. On x86-64 an AVX2 path does the bulk eight pixels at a time and returns where
 * it stopped, and the scalar loop finishes the rest. The zoom reads its rectangle from the shared
 * zoom_rect, which the caller sets first.
 */
#include "scenes/act1/passes.h"

#include <algorithm>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "geometry/blend.h"
#include "resources/heap.h"

std::uint8_t* fade8_table = nullptr;
fade16_halves fade16_table;
zoom_rect_record zoom_rect;

void fade8_table_build()
{
    fade8_table = static_cast<std::uint8_t*>(h_alloc(64 * 256, 16));
    // Entry (k, l) = l*k/63, so row 63 leaves bytes unchanged and row 32 turns 200 into 101.
    for (int k = 0; k < 64; ++k)
        for (int l = 0; l < 256; ++l) fade8_table[k * 256 + l] = static_cast<std::uint8_t>(l * k / 63);
}

// The same weighted parts as the blend table's, with the low half kept as bytes.
void fade16_table_build()
{
    // Four bytes of slack after each half: the vector passes fetch 32 bits at every entry.
    fade16_table.high = static_cast<std::uint16_t*>(h_alloc(64 * 256 * sizeof(std::uint16_t) + 4, 17));
    fade16_table.low = static_cast<std::uint8_t*>(h_alloc(64 * 256 + 4, 16));
    for (int w = 0; w < 64; ++w)
        for (int v = 0; v < 256; ++v) {
            fade16_table.high[w * 256 + v] = blend_part_hi(w, v);
            fade16_table.low[w * 256 + v] = static_cast<std::uint8_t>(blend_part_lo(w, v));
        }
}

void fade8(int level, const std::uint8_t* src, std::uint8_t* dst)
{
    const std::uint8_t* const row = fade8_table + std::clamp(level, 0, 63) * 256;
    // The loop takes four pixels a step, so frame_pixels must be a multiple of 4.
    for (int i = 0; i < frame_pixels; i += 4) {
        dst[i] = row[src[i]];
        dst[i + 1] = row[src[i + 1]];
        dst[i + 2] = row[src[i + 2]];
        dst[i + 3] = row[src[i + 3]];
    }
}

namespace {

#if defined(__x86_64__)
#define FADE_AVX2 __attribute__((target("avx2")))

// The weighted value of eight pixels through the rows of one level, as 32-bit lanes.
struct fade_rows_avx2 {
    const int* high;
    const int* low;
    FADE_AVX2 __m256i operator()(__m256i p) const
    {
        // Scale 2 indexes 16-bit entries by the high byte, but each gather fetches 32 bits, the
        // entry and the next one, and the mask keeps only the entry. The low gather likewise keeps
        // just its byte.
        const __m256i h = _mm256_i32gather_epi32(high, _mm256_srli_epi32(p, 8), 2);
        const __m256i l = _mm256_i32gather_epi32(low, _mm256_and_si256(p, _mm256_set1_epi32(255)), 1);
        return _mm256_add_epi32(_mm256_and_si256(h, _mm256_set1_epi32(0xFFFF)), _mm256_and_si256(l, _mm256_set1_epi32(255)));
    }
};

FADE_AVX2 inline __m256i load8(const std::uint16_t* p)
{
    return _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Lanes hold values below 0x10000: pack them back to eight pixels in order.
FADE_AVX2 inline void store8(std::uint16_t* p, __m256i v)
{
    // packus works within each 128-bit half, leaving pixels 0-3 in quadword 0 and pixels 4-7 in
    // quadword 2. Permute 0x08 brings those two quadwords together in the low 128 bits.
    const __m256i packed = _mm256_packus_epi32(v, _mm256_setzero_si256());
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(_mm256_permute4x64_epi64(packed, 0x08)));
}

fade_rows_avx2 rows_avx2(int w)
{
    return {reinterpret_cast<const int*>(fade16_table.high + w * 256), reinterpret_cast<const int*>(fade16_table.low + w * 256)};
}

FADE_AVX2 int fade16_avx2(int w, const std::uint16_t* src, std::uint16_t* dst)
{
    const fade_rows_avx2 rows = rows_avx2(w);
    int i = 0;
    // The loop stops before a last partial group of eight, and the returned index is where the
    // scalar loop resumes.
    for (; i + 8 <= frame_pixels; i += 8) store8(dst + i, rows(load8(src + i)));
    return i;
}

FADE_AVX2 int fade16_mix_avx2(int w, const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* dst)
{
    // a gets weight 63 - w and b gets weight w, so the two weights always add to 63.
    const fade_rows_avx2 rows_a = rows_avx2(63 - w), rows_b = rows_avx2(w);
    int i = 0;
    for (; i + 8 <= frame_pixels; i += 8) store8(dst + i, _mm256_add_epi32(rows_a(load8(a + i)), rows_b(load8(b + i))));
    return i;
}

bool use_avx2() { return passes_simd && __builtin_cpu_supports("avx2"); }
#endif

}  // namespace

void fade16(int w, const std::uint16_t* src, std::uint16_t* dst)
{
    int i = 0;
#if defined(__x86_64__)
    if (use_avx2()) i = fade16_avx2(w, src, dst);
#endif
    // w must lie in 0..63 because it picks table rows directly, and unlike fade8's level it is not
    // clamped.
    const std::uint16_t* const high = fade16_table.high + w * 256;
    const std::uint8_t* const low = fade16_table.low + w * 256;
    for (; i < frame_pixels; ++i) {
        const unsigned p = src[i];
        dst[i] = static_cast<std::uint16_t>(high[p >> 8] + low[p & 255]);
    }
}

void fade16_mix(int w, const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* dst)
{
    int i = 0;
#if defined(__x86_64__)
    if (use_avx2()) i = fade16_mix_avx2(w, a, b, dst);
#endif
    const std::uint16_t* const high_a = fade16_table.high + (63 - w) * 256;
    const std::uint8_t* const low_a = fade16_table.low + (63 - w) * 256;
    const std::uint16_t* const high_b = fade16_table.high + w * 256;
    const std::uint8_t* const low_b = fade16_table.low + w * 256;
    for (; i < frame_pixels; ++i) {
        const unsigned pa = a[i], pb = b[i];
        dst[i] = static_cast<std::uint16_t>(high_a[pa >> 8] + low_a[pa & 255] + high_b[pb >> 8] + low_b[pb & 255]);
    }
}

namespace {

template <typename Pixel>
void zoom_rect_pass(const Pixel* src, Pixel* dst)
{
    const zoom_rect_record r = zoom_rect;
    // Steps are 16.16 fixed point. With the rectangle (32, 20, 288, 180), du = (256 << 16) / 320 =
    // 52428, or 0.8 source pixels per screen pixel, and row y reads about source row 20 + 0.8y.
    const std::int32_t du = ((r.x1 - r.x0) << 16) / frame_width;
    const std::int32_t dv = ((r.y1 - r.y0) << 16) / frame_height;
    std::int32_t v = r.y0 << 16;
    for (int y = 0; y < frame_height; ++y, v += dv, dst += frame_width) {
        const Pixel* const row = src + (v >> 16) * frame_width;
        std::int32_t u = r.x0 << 16;
        // src and dst must be different frames, because source rows are read while dst is being
        // written.
        for (int x = 0; x < frame_width; ++x, u += du) dst[x] = row[u >> 16];
    }
}

}  // namespace

void zoom_rect16(const std::uint16_t* src, std::uint16_t* dst) { zoom_rect_pass(src, dst); }
void zoom_rect8(const std::uint8_t* src, std::uint8_t* dst) { zoom_rect_pass(src, dst); }
