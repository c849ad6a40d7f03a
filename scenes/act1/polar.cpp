/*
 * Builds and uses the tables for a polar resampling about a movable centre. polar_inverse_map
 * gives each texel (angle row, radius column) a screen offset. polar_sample adds the centre's
 * offset to it and reads a 65,536-byte picture block into a texture. polar_unwarp maps each screen
 * pixel back to its texel through a window of the larger polar_map placed on the centre, and
 * polar_blur averages along each radius using box_div_tables. polar_tables_build must run before
 * any of these, and on x86-64 the lookups use AVX2 gathers when the vector setting allows.
 */
#include "scenes/act1/polar.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "geometry/blend.h"
#include "geometry/numeric.h"
#include "resources/heap.h"
#include "scenes/act1/passes.h"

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
            // Where k is 0 the angle is set to plus or minus pi/2 directly, so the centre pixel
            // gets +pi/2.
            const float theta = k == 0 ? (j >= 0 ? half_pi : -half_pi) : static_cast<float>(std::atan2(j, k));
            // The radius is scaled so the screen corner, 189 pixels out, lands at radius 128.
            // Anything beyond the last radius column is held there.
            const int r = std::min(trunc_i32(std::sqrt(double(j * j + k * k)) * 128 / corner), polar_radii - 1);
            const float turned = static_cast<float>(theta + pi);
            // The angle shifted by pi runs over 0..2pi. At exactly 2pi (j = 0, k < 0) the index
            // would be polar_angles, so it is held at the last row.
            const int a = std::min(trunc_i32(turned / (2 * pi) * polar_angles), polar_angles - 1);
            polar_map[row * polar_map_width + col] = static_cast<std::uint16_t>(a * polar_radii + r);
        }
    }
}

void build_polar_inverse_map()
{
    for (int a = 0; a < polar_angles; ++a) {
        // Adding pi here matches the forward map's shift, since cos and sin repeat every 2pi.
        const double theta = a * 2 * pi / polar_angles + pi;
        for (int r = 0; r < polar_radii; ++r) {
            const double len = r * corner / 128;
            const int x = std::clamp(trunc_i32(len * std::cos(theta)), -160, 159);
            const int y = std::clamp(trunc_i32(len * std::sin(theta)), -100, 99);
            // Offsets count from the frame's top-left and fit in 16 bits: the largest, 199*320 +
            // 319, is 63999.
            polar_inverse_map[a * polar_radii + r] =
                static_cast<std::uint16_t>((y + frame_height / 2) * frame_width + x + frame_width / 2);
        }
    }
}

void build_box_div_tables()
{
    // Row r - 1 holds s / r for every sum s below box_div_size. For example, with r = 63, s = 630
    // gives 10.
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
#define POLAR_AVX2 __attribute__((target("avx2")))

// dst[i] = block[(index[i] + add) mod 65536] for i < n (a multiple of 32), from a 65,536-byte
// block, 32 bytes at a time. A gather fetches 32 bits at each index, so a group with an index
// among the block's last three bytes is done one byte at a time instead.
POLAR_AVX2 void gather_block_avx2(const std::uint8_t* block, const std::uint16_t* index, std::uint16_t add,
                                  std::uint8_t* dst, int n)
{
    const int* const base = reinterpret_cast<const int*>(block);
    // Indices wrap in 16 bits, matching the cast in the byte-at-a-time loop.
    const __m256i shift = _mm256_set1_epi16(static_cast<short>(add));
    const __m256i last_safe = _mm256_set1_epi16(static_cast<short>(65532));
    const __m256i low_byte = _mm256_set1_epi32(255);
    for (int i = 0; i < n; i += 32) {
        const __m256i i0 = _mm256_add_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + i)), shift);
        const __m256i i1 = _mm256_add_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(index + i + 16)), shift);
        const __m256i top = _mm256_max_epu16(i0, i1);
        // min(top, 65532) differs from top only when some index is 65533 or above, where a 32-bit
        // fetch would run past the block.
        if (!_mm256_testz_si256(_mm256_xor_si256(_mm256_min_epu16(top, last_safe), top), _mm256_set1_epi16(-1))) {
            for (int k = i; k < i + 32; ++k) dst[k] = block[static_cast<std::uint16_t>(index[k] + add)];
            continue;
        }
        auto part = [base, low_byte](__m128i idx) POLAR_AVX2 {
            return _mm256_and_si256(_mm256_i32gather_epi32(base, _mm256_cvtepu16_epi32(idx), 1), low_byte);
        };
        // Each packus interleaves its two inputs per 128-bit lane, and permute 0xD8 (quadwords 0,
        // 2, 1, 3) restores the order. The values are at most 255, so the saturating packs leave
        // them unchanged.
        const __m256i words0 = _mm256_permute4x64_epi64(
            _mm256_packus_epi32(part(_mm256_castsi256_si128(i0)), part(_mm256_extracti128_si256(i0, 1))), 0xD8);
        const __m256i words1 = _mm256_permute4x64_epi64(
            _mm256_packus_epi32(part(_mm256_castsi256_si128(i1)), part(_mm256_extracti128_si256(i1, 1))), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + i),
                            _mm256_permute4x64_epi64(_mm256_packus_epi16(words0, words1), 0xD8));
    }
}

bool use_avx2() { return passes_vector >= vector_paths::avx2 && __builtin_cpu_supports("avx2"); }
#endif

}  // namespace

void polar_sample(int dx, int dy, const std::uint8_t* picture, std::uint8_t* tex)
{
    // The offset wraps to 16 bits. For dx = -20, dy = -35 it is -11220, stored as 54316, and
    // adding that mod 65536 moves every read 35 rows up and 20 columns left.
    const auto shift = static_cast<std::uint16_t>(dx + frame_width * dy);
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
    // The window's corner is (160 - dx, 100 - dy) in polar_map. This puts the map's centre on
    // screen pixel (160 + dx, 100 + dy), the same point polar_sample centred on.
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
    // The radius is clamped to 1..63, the divisors that box_div_tables holds.
    r = std::clamp(r, 1, 63);
    const std::uint8_t* const quotient = box_div_tables + (r - 1) * box_div_size;
    for (int a = 0; a < polar_angles; ++a, src += polar_radii, dst += polar_radii) {
        int s = 0;
        int i = 0;
        // The first r outputs divide the partial sum by r, not by the count so far, so the ray
        // fades in. With r = 4 over texels of 255 this gives 63, 127, 191, 255.
        for (; i < r; ++i) {
            s += src[i];
            dst[i] = quotient[s];
        }
        for (; i < polar_radii - r; ++i) {
            // With a full window of r texels, each step adds the new texel and drops the one r
            // places back.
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
