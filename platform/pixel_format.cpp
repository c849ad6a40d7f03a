#include "platform/pixel_format.h"

#include <array>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/table_avx512.h"
#include "platform/vector_path.h"

namespace {

// Lookup layouts for the 32- and 24-bit rows: each channel's byte position in the output word.
struct lookup_layout {
    int red_shift, green_shift, blue_shift;
    std::uint32_t alpha;  // added to the high-byte entries only
};
constexpr lookup_layout layouts[4] = {
    {16, 8, 0, 0},             // XRGB
    {0, 8, 16, 0},             // XBGR
    {24, 16, 8, 0xFF},         // RGBA
    {8, 16, 24, 0xFF},         // BGRA
};

struct lookup_tables {
    std::array<std::uint32_t, 256> low, high;
};

// low[v]:  blue = trunc((v & 31) * 255 / 31), green part = trunc((v >> 5) * 255 / 63)
// high[v]: red = trunc((v >> 3) * 255 / 31), green part = trunc((v & 7) * 8 * 255 / 63)
// The green parts are truncated separately, so green 63 becomes 226 + 28 = 254.
constexpr lookup_tables build_lookup(const lookup_layout& l)
{
    lookup_tables t{};
    for (std::uint32_t v = 0; v < 256; ++v) {
        t.low[v] = ((v & 31) * 255 / 31) << l.blue_shift | ((v >> 5) * 255 / 63) << l.green_shift;
        t.high[v] = ((v >> 3) * 255 / 31) << l.red_shift | ((v & 7) * 8 * 255 / 63) << l.green_shift |
                    l.alpha;
    }
    return t;
}

constexpr std::array<lookup_tables, 4> lookups = {build_lookup(layouts[0]), build_lookup(layouts[1]),
                                                   build_lookup(layouts[2]), build_lookup(layouts[3])};

// Walks rows by pitch; the per-pixel operation is all that differs between converters.
template <typename Out, typename Op>
void convert_rows(const std::uint16_t* src, int src_bytes_per_line, int rows, void* dst, int pitch,
                  Op op)
{
    const int width = src_bytes_per_line / 2;
    auto* row = static_cast<std::uint8_t*>(dst);
    for (int y = 0; y < rows; ++y, row += pitch, src += width) {
        Out* out = reinterpret_cast<Out*>(row);
        for (int x = 0; x < width; ++x) out[x] = op(src[x]);
    }
}

template <int Layout>
void convert32(const std::uint16_t* s, int sbl, int rows, void* d, int pitch)
{
    const auto& t = lookups[Layout];
    convert_rows<std::uint32_t>(s, sbl, rows, d, pitch,
                                [&](std::uint16_t p) { return t.low[p & 0xFF] + t.high[p >> 8]; });
}

template <int Layout>
void convert24(const std::uint16_t* src, int sbl, int rows, void* dst, int pitch)
{
    const auto& t = lookups[Layout];
    const int width = sbl / 2;
    auto* row = static_cast<std::uint8_t*>(dst);
    for (int y = 0; y < rows; ++y, row += pitch, src += width) {
        std::uint8_t* out = row;
        for (int x = 0; x < width; ++x, out += 3) {
            const std::uint32_t v = t.low[src[x] & 0xFF] + t.high[src[x] >> 8];
            out[0] = static_cast<std::uint8_t>(v);
            out[1] = static_cast<std::uint8_t>(v >> 8);
            out[2] = static_cast<std::uint8_t>(v >> 16);
        }
    }
}

void convert_copy(const std::uint16_t* src, int sbl, int rows, void* dst, int pitch)
{
    auto* row = static_cast<std::uint8_t*>(dst);
    const auto* in = reinterpret_cast<const std::uint8_t*>(src);
    for (int y = 0; y < rows; ++y, row += pitch, in += sbl) std::memcpy(row, in, static_cast<std::size_t>(sbl));
}

void convert_swap(const std::uint16_t* s, int sbl, int rows, void* d, int pitch)
{
    convert_rows<std::uint16_t>(s, sbl, rows, d, pitch, [](std::uint16_t p) {
        return static_cast<std::uint16_t>((p & 0x07E0) + ((p & 0xF800) >> 11) + ((p & 0x001F) << 11));
    });
}

void convert_555(const std::uint16_t* s, int sbl, int rows, void* d, int pitch)
{
    convert_rows<std::uint16_t>(s, sbl, rows, d, pitch, [](std::uint16_t p) {
        return static_cast<std::uint16_t>((p & 0x001F) + ((p & 0xFFC0) >> 1));
    });
}

void convert_555_swap(const std::uint16_t* s, int sbl, int rows, void* d, int pitch)
{
    convert_rows<std::uint16_t>(s, sbl, rows, d, pitch, [](std::uint16_t p) {
        return static_cast<std::uint16_t>(((p >> 1) & 0x03E0) + ((p & 0xF800) >> 11) + ((p & 0x001F) << 10));
    });
}

}  // namespace

const converter_row converter_table[converter_count] = {
    {engine_layout, {32, 0xFF0000, 0xFF00, 0xFF, 0}, convert32<0>},
    {engine_layout, {32, 0xFF, 0xFF00, 0xFF0000, 0}, convert32<1>},
    {engine_layout, {32, 0xFF000000u, 0xFF0000, 0xFF00, 0xFF}, convert32<2>},
    {engine_layout, {32, 0xFF00, 0xFF0000, 0xFF000000u, 0xFF}, convert32<3>},
    {engine_layout, {24, 0xFF0000, 0xFF00, 0xFF, 0}, convert24<0>},
    {engine_layout, {24, 0xFF, 0xFF00, 0xFF0000, 0}, convert24<1>},
    {engine_layout, {16, 0xF800, 0x07E0, 0x001F, 0}, convert_copy},
    {engine_layout, {16, 0x001F, 0x07E0, 0xF800, 0}, convert_swap},
    {engine_layout, {16, 0x7C00, 0x03E0, 0x001F, 0}, convert_555},
    {engine_layout, {16, 0x001F, 0x03E0, 0x7C00, 0}, convert_555_swap},
};

pixel_converter dx_findconverter(const pixel_layout& engine, const pixel_layout& display)
{
    for (const auto& row : converter_table)
        if (row.engine == engine && row.display == display) return row.convert;
    return nullptr;
}

std::uint32_t convert_lookup_pixel(int layout_row, std::uint16_t p)
{
    const auto& t = lookups[static_cast<std::size_t>(layout_row)];
    return t.low[p & 0xFF] + t.high[p >> 8];
}

namespace {

#if defined(__x86_64__)
#define PIXEL_AVX2 __attribute__((target("avx2")))

// sat_add_pair on a vector of words; GCC's vector types let one body serve every width.
// Masking w to the carries into bits 5, 16, 21 (the tops of five-bit fields) and 11, 27
// (six-bit fields), c - (c >> width) turns each carry bit into the all-ones mask of the field
// below it; the fields are disjoint, so the masks simply add.
// (References rather than values: a vector passed by value would change the calling
// convention of a function built without the wider instructions.)
template <typename Words>
[[gnu::always_inline]] inline void sat_add_words(const Words& a, const Words& b, Words& sum)
{
    const Words s = a + b;
    const Words w = a ^ b ^ s;
    const Words carry_out = ((a & b) | ((a | b) & ~s)) >> 31;
    const Words five = w & 0x00210020u, six = w & 0x08000800u;
    sum = s | ((five - (five >> 5)) + (six - (six >> 6))) | ((0u - carry_out) & 0xF8000000u);
}
using words8 = std::uint32_t __attribute__((vector_size(32)));
using words16 = std::uint32_t __attribute__((vector_size(64)));

PIXEL_AVX2 inline __m256i sat_add_pairs(__m256i a, __m256i b)
{
    words8 sum;
    sat_add_words(reinterpret_cast<words8>(a), reinterpret_cast<words8>(b), sum);
    return reinterpret_cast<__m256i>(sum);
}

// Returns the pixels done, a multiple of 16.
PIXEL_AVX2 std::size_t sat_add16_avx2(const std::uint16_t* a, const std::uint16_t* b, std::size_t pixels,
                                      std::uint16_t* dst)
{
    std::size_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
        const __m256i pa = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a + i));
        const __m256i pb = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), sat_add_pairs(pa, pb));
    }
    return i;
}

// The colours are gathered from a copy of the table widened to 32-bit entries, so no fetch
// reaches past the table's last entry: one gather for the first pixel of every pair, one for
// the second.
PIXEL_AVX2 std::size_t sat_add8_avx2(const std::uint8_t* src, std::size_t pixels, const std::uint16_t* addend,
                                     const std::uint16_t* colortable, std::uint16_t* dst)
{
    alignas(32) std::int32_t wide[256];
    for (int i = 0; i < 256; ++i) wide[i] = colortable[i];
    const __m256i low_byte = _mm256_set1_epi32(0xFF);
    std::size_t i = 0;
    for (; i + 16 <= pixels; i += 16) {
        const __m256i pairs = _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i)));
        const __m256i first = _mm256_i32gather_epi32(wide, _mm256_and_si256(pairs, low_byte), 4);
        const __m256i second = _mm256_i32gather_epi32(wide, _mm256_srli_epi32(pairs, 8), 4);
        const __m256i colours = _mm256_or_si256(first, _mm256_slli_epi32(second, 16));
        const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(addend + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i), sat_add_pairs(colours, p));
    }
    return i;
}

#define PIXEL_AVX512 __attribute__((target("avx512f,avx512bw")))
AVX512_WARNINGS_OFF

// The colour table held in registers, 32 pixels at a time.
PIXEL_AVX512 std::size_t sat_add8_avx512(const std::uint8_t* src, std::size_t pixels, const std::uint16_t* addend,
                                         const std::uint16_t* colortable, std::uint16_t* dst)
{
    const table256_avx512 table(colortable);
    std::size_t i = 0;
    for (; i + 32 <= pixels; i += 32) {
        const __m512i index = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(src + i)));
        const __m512i colours = table.lookup(index);
        const __m512i p = _mm512_loadu_si512(addend + i);
        words16 sum;
        sat_add_words(reinterpret_cast<words16>(colours), reinterpret_cast<words16>(p), sum);
        _mm512_storeu_si512(dst + i, reinterpret_cast<__m512i>(sum));
    }
    return i;
}

AVX512_WARNINGS_ON

// Rows 1..198, sixteen pixels at a time; the last block of a row starts at column 303 and
// overlaps the one before, which is harmless because source and destination differ.
PIXEL_AVX2 void smooth16_avx2(const std::uint16_t* src, std::uint16_t* dst)
{
    constexpr int w = 320;
    const __m256i fields = _mm256_set1_epi16(0x39E7);
    auto q = [fields](const std::uint16_t* p) PIXEL_AVX2 {
        return _mm256_and_si256(_mm256_srli_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)), 2), fields);
    };
    for (int y = 1; y < 199; ++y) {
        const std::uint16_t* const row = src + y * w;
        std::uint16_t* const out = dst + y * w;
        for (int x = 1;; x += 16) {
            if (x > w - 17) x = w - 17;
            const __m256i sum = _mm256_add_epi16(_mm256_add_epi16(q(row + x), q(row + x + w)),
                                                 _mm256_add_epi16(q(row + x - 1), q(row + x + 1)));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + x), sum);
            if (x == w - 17) break;
        }
    }
}
#endif

}  // namespace

void sat_add8(const std::uint8_t* src, std::size_t frame_bytes, const std::uint16_t* addend,
              const std::uint16_t* colortable, std::uint16_t* dst)
{
    const std::size_t pixels = frame_bytes / 2;
    std::size_t i = 0;
#if defined(__x86_64__)
    if (vector_avx512bw())
        i = sat_add8_avx512(src, pixels, addend, colortable, dst);
    else if (vector_avx2())
        i = sat_add8_avx2(src, pixels, addend, colortable, dst);
#endif
    for (; i < pixels; i += 2) {
        const std::uint32_t a = colortable[src[i]] | std::uint32_t{colortable[src[i + 1]]} << 16;
        store_pair(dst + i, sat_add_pair(a, load_pair(addend + i)));
    }
}

void sat_add16(const std::uint16_t* a, const std::uint16_t* b, std::size_t frame_bytes, std::uint16_t* dst)
{
    const std::size_t pixels = frame_bytes / 2;
    std::size_t i = 0;
#if defined(__x86_64__)
    if (vector_avx2()) i = sat_add16_avx2(a, b, pixels, dst);
#endif
    for (; i < pixels; i += 2) store_pair(dst + i, sat_add_pair(load_pair(a + i), load_pair(b + i)));
}

void or16(const std::uint16_t* a, const std::uint16_t* b, std::size_t frame_bytes, std::uint16_t* dst)
{
    const std::size_t pixels = frame_bytes / 2;
    for (std::size_t i = 0; i < pixels; i += 2) store_pair(dst + i, load_pair(a + i) | load_pair(b + i));
}

void smooth16(const std::uint16_t* src, std::uint16_t* dst)
{
#if defined(__x86_64__)
    const auto from = reinterpret_cast<std::uintptr_t>(src), to = reinterpret_cast<std::uintptr_t>(dst);
    if (vector_avx2() && (to + 128000 <= from || from + 128000 <= to)) {
        smooth16_avx2(src, dst);
        return;
    }
#endif
    constexpr int w = 320;
    // Each field divided by 4 first, so the four-term sum never carries between fields.
    auto q = [](std::uint16_t p) { return static_cast<std::uint16_t>((p >> 2) & 0x39E7); };
    for (int y = 1; y < 199; ++y) {
        const std::uint16_t* row = src + y * w;
        const std::uint16_t* below = row + w;
        std::uint16_t* out = dst + y * w;
        for (int x = 1; x < w - 1; ++x)
            out[x] = static_cast<std::uint16_t>(q(row[x]) + q(below[x]) + q(row[x - 1]) + q(row[x + 1]));
    }
}
