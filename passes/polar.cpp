/*
 * Builds the polar kit's lookup tables and runs its three passes over them. polar_tables_build
 * must run before any pass, because every pass reads the maps, division tables and textures it
 * allocates. A frame goes from a picture through polar_sample, which reads polar_inverse_map
 * shifted by the centre, into a texture. polar_blur then forms a running box sum per radius,
 * divided through box_div_tables, into a second texture, and polar_unwarp reads a window of
 * polar_map to put it back on the screen. Each pass takes an AVX2 path when use_avx2 allows it,
 * and otherwise a scalar loop computing the same formula.
 */
#include "passes/polar.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "passes/blend.h"
#include "geometry/numeric.h"
#include "resources/heap.h"
#include "passes/fade_zoom.h"

std::uint16_t* polar_map = nullptr;
std::uint16_t* polar_inverse_map = nullptr;
std::uint8_t* box_div_tables = nullptr;
std::uint8_t* polar_tex_a = nullptr;
std::uint8_t* polar_tex_b = nullptr;

namespace {

constexpr double pi = std::numbers::pi;
// 189: the distance from the centre to a corner of the 320x200 screen, rounded up.
constexpr double corner = 189.0;

void build_polar_map()
{
    constexpr float half_pi = static_cast<float>(pi / 2);
    for (int row = 0; row < polar_map_height; ++row) {
        const int j = row - polar_map_height / 2;
        for (int col = 0; col < polar_map_width; ++col) {
            const int k = col - polar_map_width / 2;
            const float theta = k == 0 ? (j >= 0 ? half_pi : -half_pi) : static_cast<float>(std::atan2(j, k));
            // Distances past the corner are held at radius 127: offset (189, 0) gives trunc(189 *
            // 128 / 189) = 128, which is kept to 127.
            const int r = std::min(trunc_i32(std::sqrt(double(j * j + k * k)) * 128 / corner), polar_radii - 1);
            const float turned = static_cast<float>(theta + pi);
            // The float turn can land exactly on 2pi: offset (-1, 0) has atan2 = pi, so the index
            // would be 512, and it is held at 511.
            const int a = std::min(trunc_i32(turned / (2 * pi) * polar_angles), polar_angles - 1);
            polar_map[row * polar_map_width + col] = static_cast<std::uint16_t>(a * polar_radii + r);
        }
    }
}

void build_polar_inverse_map()
{
    for (int a = 0; a < polar_angles; ++a) {
        // Adding pi here differs from the turn by pi in build_polar_map by a whole revolution, so
        // index a names the same direction in both maps.
        const double theta = a * 2 * pi / polar_angles + pi;
        for (int r = 0; r < polar_radii; ++r) {
            const double len = r * corner / 128;
            // The clamps keep every texel on a pixel of the 320x200 picture; radius 0 lands on the
            // centre for every angle, at offset 100 * 320 + 160 = 32160.
            const int x = std::clamp(trunc_i32(len * std::cos(theta)), -160, 159);
            const int y = std::clamp(trunc_i32(len * std::sin(theta)), -100, 99);
            polar_inverse_map[a * polar_radii + r] =
                static_cast<std::uint16_t>((y + frame_height / 2) * frame_width + x + frame_width / 2);
        }
    }
}

void build_box_div_tables()
{
    // Table r - 1 holds truncated quotients by r; for example, entry 100 of the r = 3 table is 33.
    for (int r = 1; r <= 63; ++r)
        for (int s = 0; s < box_div_size; ++s)
            box_div_tables[(r - 1) * box_div_size + s] = static_cast<std::uint8_t>(s / r);
}

}  // namespace

void polar_tables_build()
{
    polar_inverse_map = static_cast<std::uint16_t*>(h_alloc(polar_texels * sizeof(std::uint16_t), 6));
    polar_map = static_cast<std::uint16_t*>(h_alloc(polar_map_width * polar_map_height * sizeof(std::uint16_t), 6));
    polar_tex_a = static_cast<std::uint8_t*>(h_alloc(polar_texels, 16));
    polar_tex_b = static_cast<std::uint8_t*>(h_alloc(polar_texels, 16));
    std::memset(polar_tex_a, 0, polar_texels);
    std::memset(polar_tex_b, 0, polar_texels);
    box_div_tables = static_cast<std::uint8_t*>(h_alloc(63 * box_div_size, 6));
    build_polar_map();
    build_polar_inverse_map();
    build_box_div_tables();
    fade8_table_build();
}

namespace {

#if defined(__x86_64__)
// AVX2 code generation is enabled per function, so the rest of the file needs no AVX2 build flag;
// every call into these functions is guarded by use_avx2.
#define POLAR_AVX2 __attribute__((target("avx2")))

// dst[i] = block[(index[i] + add) mod 65536] for i < n (a multiple of 32), from a 65,536-byte
// block, 32 bytes at a time. A gather fetches 32 bits at each index, so a group with an index
// among the block's last three bytes is done one byte at a time instead.
POLAR_AVX2 void gather_block_avx2(const std::uint8_t* block, const std::uint16_t* index, std::uint16_t add,
                                  std::uint8_t* dst, int n)
{
    // Gathers use byte offsets (scale 1) into an int view of the block, so each fetch reads four
    // bytes starting at the indexed one, and low_byte keeps that one.
    const int* const base = reinterpret_cast<const int*>(block);
    const __m256i shift = _mm256_set1_epi16(static_cast<short>(add));
    const __m256i last_safe = _mm256_set1_epi16(static_cast<short>(65532));
    const __m256i low_byte = _mm256_set1_epi32(255);
    for (int i = 0; i < n; i += 32) {
        const __m256i i0 = _mm256_add_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + i)), shift);
        const __m256i i1 = _mm256_add_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + i + 16)), shift);
        const __m256i top = _mm256_max_epu16(i0, i1);
        // min(top, 65532) differs from top only in a lane above 65532, whose four-byte fetch would
        // run past the block.
        if (!_mm256_testz_si256(_mm256_xor_si256(_mm256_min_epu16(top, last_safe), top), _mm256_set1_epi16(-1))) {
            for (int k = i; k < i + 32; ++k) dst[k] = block[static_cast<std::uint16_t>(index[k] + add)];
            continue;
        }
        auto part = [base, low_byte](__m128i idx) POLAR_AVX2 {
            return _mm256_and_si256(_mm256_i32gather_epi32(base, _mm256_cvtepu16_epi32(idx), 1), low_byte);
        };
        // Packing works inside 128-bit halves, so each pack is followed by a 0xD8 permute that
        // puts the 64-bit quarters back in index order; byte values 0..255 pass the unsigned
        // saturation unchanged.
        const __m256i words0 = _mm256_permute4x64_epi64(
            _mm256_packus_epi32(part(_mm256_castsi256_si128(i0)), part(_mm256_extracti128_si256(i0, 1))), 0xD8);
        const __m256i words1 = _mm256_permute4x64_epi64(
            _mm256_packus_epi32(part(_mm256_castsi256_si128(i1)), part(_mm256_extracti128_si256(i1, 1))), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                            _mm256_permute4x64_epi64(_mm256_packus_epi16(words0, words1), 0xD8));
    }
}

bool use_avx2() { return passes_use(vector_paths::avx2); }

// Sixteen prefix sums of 16-bit lanes, each lane plus all before it in the vector.
POLAR_AVX2 inline __m256i prefix16(__m256i v)
{
    // Shifts stay inside each 128-bit half, so these three steps give prefix sums per half:
    // sixteen ones become 1..8 in each half, and the high half then gains the low half's 8, giving
    // 1..16.
    v = _mm256_add_epi16(v, _mm256_slli_si256(v, 2));
    v = _mm256_add_epi16(v, _mm256_slli_si256(v, 4));
    v = _mm256_add_epi16(v, _mm256_slli_si256(v, 8));
    // The low half's total, word 7, carried into every word of the high half.
    const __m256i low_in_high = _mm256_permute2x128_si256(v, v, 0x08);
    const __m256i last = _mm256_shufflehi_epi16(low_in_high, 0xFF);
    return _mm256_add_epi16(v, _mm256_unpackhi_epi64(last, last));
}

// The radial box blur of whole rows: with P the running sum of a row (P of negative texels 0),
// D[i] = quotient[P[min(i, 127 - r)] - P[i - r]], the quotients gathered eight at a time. Sums
// stay below 16,065, so every 32-bit fetch lies inside the division tables.
POLAR_AVX2 void polar_blur_avx2(int r, const std::uint8_t* src, std::uint8_t* dst, const std::uint8_t* quotient)
{
    // The 64 leading zeros stand for P of negative texels, so p + c - r stays inside the array for
    // r up to 63; p sits 64 words in, which keeps the aligned loads at every c on 32-byte
    // boundaries.
    alignas(32) std::uint16_t sums[64 + polar_radii] = {};  // sums[64 + k] = P[k]
    std::uint16_t* const p = sums + 64;
    const int* const base = reinterpret_cast<const int*>(quotient);
    const __m256i low_byte = _mm256_set1_epi32(255);
    for (int a = 0; a < polar_angles; ++a, src += polar_radii, dst += polar_radii) {
        __m256i carry = _mm256_setzero_si256();
        for (int c = 0; c < polar_radii; c += 16) {
            const __m256i v = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + c)));
            const __m256i sum = _mm256_add_epi16(prefix16(v), carry);
            _mm256_store_si256(reinterpret_cast<__m256i*>(p + c), sum);
            // carry becomes the row's running total so far (P of texel c + 15) in every lane,
            // ready for the next sixteen texels.
            carry = _mm256_permutevar8x32_epi32(_mm256_shufflehi_epi16(sum, 0xFF), _mm256_set1_epi32(7));
        }
        // The window stops growing at texel 127 - r: the last r texels are never added.
        for (int k = polar_radii - r; k < polar_radii; ++k) p[k] = p[polar_radii - 1 - r];
        for (int c = 0; c < polar_radii; c += 16) {
            // The subtracted P[i - r] reads indexes only up to 127 - r, never the entries just
            // overwritten, and P never falls as i grows, so each difference is a window sum of
            // 0..16065.
            const __m256i s = _mm256_sub_epi16(_mm256_load_si256(reinterpret_cast<const __m256i*>(p + c)),
                                               _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + c - r)));
            const __m256i q0 = _mm256_and_si256(
                _mm256_i32gather_epi32(base, _mm256_cvtepu16_epi32(_mm256_castsi256_si128(s)), 1), low_byte);
            const __m256i q1 = _mm256_and_si256(
                _mm256_i32gather_epi32(base, _mm256_cvtepu16_epi32(_mm256_extracti128_si256(s, 1)), 1), low_byte);
            const __m256i words = _mm256_permute4x64_epi64(_mm256_packus_epi32(q0, q1), 0xD8);
            const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(words), _mm256_extracti128_si256(words, 1));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + c), bytes);
        }
    }
}
#endif

}  // namespace

void polar_sample(int dx, int dy, const std::uint8_t* picture, std::uint8_t* tex)
{
    // Wrapping, as the 16-bit index does: a centre far outside the frame is no overflow.
    const auto shift = static_cast<std::uint16_t>(static_cast<std::uint32_t>(dx) + frame_width * static_cast<std::uint32_t>(dy));
    const std::uint16_t* const map = polar_inverse_map;
#if defined(__x86_64__)
    if (use_avx2()) {
        gather_block_avx2(picture, map, shift, tex, polar_texels);
        return;
    }
#endif
    for (int i = 0; i < polar_texels; ++i) tex[i] = picture[static_cast<std::uint16_t>(map[i] + shift)];
}

void polar_unwarp(int dx, int dy, const std::uint8_t* tex, std::uint8_t* dst)
{
    dx = std::clamp(dx, -160, 160);
    dy = std::clamp(dy, -100, 100);
    // The window's top-left is map position (160 - dx, 100 - dy). With dx = dy = 0, screen (160,
    // 100) reads map (320, 200), the zero offset; the clamps keep the 320x200 window within
    // 640x400.
    const std::uint16_t* row = polar_map + (frame_height / 2 - dy) * polar_map_width + frame_width / 2 - dx;
#if defined(__x86_64__)
    if (use_avx2()) {
        for (int y = 0; y < frame_height; ++y, row += polar_map_width, dst += frame_width)
            gather_block_avx2(tex, row, 0, dst, frame_width);
        return;
    }
#endif
    for (int y = 0; y < frame_height; ++y, row += polar_map_width, dst += frame_width)
        for (int x = 0; x < frame_width; ++x) dst[x] = tex[row[x]];
}

void polar_blur(int r, const std::uint8_t* src, std::uint8_t* dst)
{
    // Keeping r within 1..63 selects an existing division table, keeps window sums below 16,384
    // and leaves room for all three phases in a row of 128.
    r = std::clamp(r, 1, 63);
    const std::uint8_t* const quotient = box_div_tables + (r - 1) * box_div_size;
#if defined(__x86_64__)
    if (use_avx2()) {
        polar_blur_avx2(r, src, dst, quotient);
        return;
    }
#endif
    for (int a = 0; a < polar_angles; ++a, src += polar_radii, dst += polar_radii) {
        // Example with r = 2 and a row starting 10, 20, 30: dst gets 10 / 2 = 5, then 30 / 2 = 15,
        // then (20 + 30) / 2 = 25. The growing window also divides by r, so missing texels count
        // as zero.
        int s = 0;
        int i = 0;
        for (; i < r; ++i) {
            s += src[i];
            dst[i] = quotient[s];
        }
        for (; i < polar_radii - r; ++i) {
            s += src[i] - src[i - r];
            dst[i] = quotient[s];
        }
        // The window empties: the last r source texels are never added.
        for (; i < polar_radii; ++i) {
            s -= src[i - r];
            dst[i] = quotient[s];
        }
    }
}
