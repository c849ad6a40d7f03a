#include "passes/fade_zoom.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "passes/blend.h"
#include "resources/heap.h"

std::uint8_t* fade8_table = nullptr;
fade16_halves fade16_table;
zoom_rect_record zoom_rect;

void fade8_table_build()
{
    fade8_table = static_cast<std::uint8_t*>(h_alloc(64 * 256, 16));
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
    for (; i + 8 <= frame_pixels; i += 8) store8(dst + i, rows(load8(src + i)));
    return i;
}

FADE_AVX2 int fade16_mix_avx2(int w, const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* dst)
{
    const fade_rows_avx2 rows_a = rows_avx2(63 - w), rows_b = rows_avx2(w);
    int i = 0;
    for (; i + 8 <= frame_pixels; i += 8) store8(dst + i, _mm256_add_epi32(rows_a(load8(a + i)), rows_b(load8(b + i))));
    return i;
}

bool use_avx2() { return passes_use(vector_paths::avx2); }

#define FADE_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

// One level's rows held in registers as three 256-byte tables, for 64 pixels at a time: the
// low and high bytes of the high half's entries and the low half's bytes. A byte table of 256
// entries is two 128-entry permutes chosen by the index's top bit.
struct fade_rows_vbmi {
    __m512i high_low[4], high_high[4], low[4];

    FADE_VBMI static __m512i lookup(const __m512i (&t)[4], __m512i index)
    {
        const __m512i below = _mm512_permutex2var_epi8(t[0], index, t[1]);
        const __m512i above = _mm512_permutex2var_epi8(t[2], index, t[3]);
        return _mm512_mask_blend_epi8(_mm512_movepi8_mask(index), below, above);
    }

    FADE_VBMI explicit fade_rows_vbmi(int w)
    {
        alignas(64) std::uint8_t hl[256], hh[256];
        const std::uint16_t* const high = fade16_table.high + w * 256;
        for (int v = 0; v < 256; ++v) {
            hl[v] = static_cast<std::uint8_t>(high[v]);
            hh[v] = static_cast<std::uint8_t>(high[v] >> 8);
        }
        for (int j = 0; j < 4; ++j) {
            high_low[j] = _mm512_load_si512(hl + 64 * j);
            high_high[j] = _mm512_load_si512(hh + 64 * j);
            low[j] = _mm512_loadu_si512(fade16_table.low + w * 256 + 64 * j);
        }
    }

    // Pixels 0..31 in `first`, 32..63 in `second`, weighted, in the same order.
    FADE_VBMI void apply(__m512i& first, __m512i& second) const
    {
        const __m512i even = _mm512_set_epi8(126, 124, 122, 120, 118, 116, 114, 112, 110, 108, 106, 104, 102, 100, 98, 96,
                                             94, 92, 90, 88, 86, 84, 82, 80, 78, 76, 74, 72, 70, 68, 66, 64, 62, 60, 58,
                                             56, 54, 52, 50, 48, 46, 44, 42, 40, 38, 36, 34, 32, 30, 28, 26, 24, 22, 20,
                                             18, 16, 14, 12, 10, 8, 6, 4, 2, 0);
        const __m512i odd = _mm512_add_epi8(even, _mm512_set1_epi8(1));
        const __m512i l = _mm512_permutex2var_epi8(first, even, second);
        const __m512i h = _mm512_permutex2var_epi8(first, odd, second);
        const __m512i part_low = lookup(high_low, h), part_high = lookup(high_high, h), part = lookup(low, l);
        // Back to 16-bit lanes: byte k of the high part's two bytes side by side, and the low
        // half's byte widened; the field sums never carry out of their fields.
        const __m512i zero = _mm512_setzero_si512();
        first = _mm512_add_epi16(_mm512_unpacklo_epi8(part_low, part_high), _mm512_unpacklo_epi8(part, zero));
        second = _mm512_add_epi16(_mm512_unpackhi_epi8(part_low, part_high), _mm512_unpackhi_epi8(part, zero));
        // unpack works within 128-bit lanes: put the eight 8-pixel pieces back in order.
        const __m512i order_first = _mm512_set_epi64(11, 10, 3, 2, 9, 8, 1, 0);
        const __m512i order_second = _mm512_set_epi64(15, 14, 7, 6, 13, 12, 5, 4);
        const __m512i a = _mm512_permutex2var_epi64(first, order_first, second);
        const __m512i b = _mm512_permutex2var_epi64(first, order_second, second);
        first = a;
        second = b;
    }
};

FADE_VBMI int fade16_vbmi(int w, const std::uint16_t* src, std::uint16_t* dst)
{
    const fade_rows_vbmi rows(w);
    int i = 0;
    for (; i + 64 <= frame_pixels; i += 64) {
        __m512i p0 = _mm512_loadu_si512(src + i), p1 = _mm512_loadu_si512(src + i + 32);
        rows.apply(p0, p1);
        _mm512_storeu_si512(dst + i, p0);
        _mm512_storeu_si512(dst + i + 32, p1);
    }
    return i;
}

FADE_VBMI int fade16_mix_vbmi(int w, const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* dst)
{
    const fade_rows_vbmi rows_a(63 - w), rows_b(w);
    int i = 0;
    for (; i + 64 <= frame_pixels; i += 64) {
        __m512i a0 = _mm512_loadu_si512(a + i), a1 = _mm512_loadu_si512(a + i + 32);
        __m512i b0 = _mm512_loadu_si512(b + i), b1 = _mm512_loadu_si512(b + i + 32);
        rows_a.apply(a0, a1);
        rows_b.apply(b0, b1);
        _mm512_storeu_si512(dst + i, _mm512_add_epi16(a0, b0));
        _mm512_storeu_si512(dst + i + 32, _mm512_add_epi16(a1, b1));
    }
    return i;
}

bool use_vbmi() { return passes_use(vector_paths::avx512); }
#endif

}  // namespace

void fade16(int w, const std::uint16_t* src, std::uint16_t* dst)
{
    w = std::clamp(w, 0, 63);  // callers keep to 0..63; a stray level must not leave the table
    int i = 0;
#if defined(__x86_64__)
    if (use_vbmi())
        i = fade16_vbmi(w, src, dst);
    else if (use_avx2())
        i = fade16_avx2(w, src, dst);
#endif
    const std::uint16_t* const high = fade16_table.high + w * 256;
    const std::uint8_t* const low = fade16_table.low + w * 256;
    for (; i < frame_pixels; ++i) {
        const unsigned p = src[i];
        dst[i] = static_cast<std::uint16_t>(high[p >> 8] + low[p & 255]);
    }
}

void fade16_mix(int w, const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* dst)
{
    w = std::clamp(w, 0, 63);
    int i = 0;
#if defined(__x86_64__)
    if (use_vbmi())
        i = fade16_mix_vbmi(w, a, b, dst);
    else if (use_avx2())
        i = fade16_mix_avx2(w, a, b, dst);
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

#if defined(__x86_64__)
// One destination row of 16-bit pixels from source columns `cols`, sixteen at a time. Every
// 32-bit fetch stays inside the frame unless the row is the frame's last, which the caller keeps.
FADE_AVX2 void zoom_row_avx2(const std::uint16_t* row, const std::int32_t* cols, std::uint16_t* dst)
{
    const int* const base = reinterpret_cast<const int*>(row);
    const __m256i low_half = _mm256_set1_epi32(0xFFFF);
    for (int x = 0; x < frame_width; x += 16) {
        const __m256i a = _mm256_i32gather_epi32(base, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cols + x)), 2);
        const __m256i b = _mm256_i32gather_epi32(base, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cols + x + 8)), 2);
        const __m256i packed = _mm256_packus_epi32(_mm256_and_si256(a, low_half), _mm256_and_si256(b, low_half));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x), _mm256_permute4x64_epi64(packed, 0xD8));
    }
}

// The same for bytes, 32 at a time.
FADE_AVX2 void zoom_row_avx2(const std::uint8_t* row, const std::int32_t* cols, std::uint8_t* dst)
{
    const int* const base = reinterpret_cast<const int*>(row);
    const __m256i low_byte = _mm256_set1_epi32(255);
    for (int x = 0; x < frame_width; x += 32) {
        __m256i part[4];
        for (int j = 0; j < 4; ++j)
            part[j] = _mm256_and_si256(
                _mm256_i32gather_epi32(base, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(cols + x + 8 * j)), 1),
                low_byte);
        const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(part[0], part[1]), 0xD8);
        const __m256i words2 = _mm256_permute4x64_epi64(_mm256_packus_epi32(part[2], part[3]), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + x),
                            _mm256_permute4x64_epi64(_mm256_packus_epi16(words, words2), 0xD8));
    }
}
#endif

template <typename Pixel>
void zoom_rect_pass(const Pixel* src, Pixel* dst)
{
    // Callers keep the rectangle inside the frame; one outside is pulled in, and its first
    // column and row are kept inside the frame, rather than read outside the source.
    zoom_rect_record r = zoom_rect;
    r.x0 = std::clamp(r.x0, 0, frame_width - 1);
    r.x1 = std::clamp(r.x1, r.x0, frame_width);
    r.y0 = std::clamp(r.y0, 0, frame_height - 1);
    r.y1 = std::clamp(r.y1, r.y0, frame_height);
    const std::int32_t du = ((r.x1 - r.x0) << 16) / frame_width;
    const std::int32_t dv = ((r.y1 - r.y0) << 16) / frame_height;
    // Every row takes the same columns.
    alignas(32) std::array<std::int32_t, frame_width> cols;
    std::int32_t u = r.x0 << 16;
    for (int x = 0; x < frame_width; ++x, u += du) cols[x] = u >> 16;
#if defined(__x86_64__)
    const bool vector = use_avx2();
#endif
    std::int32_t v = r.y0 << 16;
    const Pixel* previous = nullptr;
    for (int y = 0; y < frame_height; ++y, v += dv, dst += frame_width) {
        const int source_row = v >> 16;
        const Pixel* const row = src + source_row * frame_width;
        if (row == previous) {
            // Zoomed in, rows repeat: the row above is this row already.
            std::memcpy(dst, dst - frame_width, frame_width * sizeof(Pixel));
            continue;
        }
        previous = row;
#if defined(__x86_64__)
        if (vector && source_row < frame_height - 1) {
            zoom_row_avx2(row, cols.data(), dst);
            continue;
        }
#endif
        for (int x = 0; x < frame_width; ++x) dst[x] = row[cols[x]];
    }
}

}  // namespace

void zoom_rect16(const std::uint16_t* src, std::uint16_t* dst) { zoom_rect_pass(src, dst); }
void zoom_rect8(const std::uint8_t* src, std::uint8_t* dst) { zoom_rect_pass(src, dst); }
