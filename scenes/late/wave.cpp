/*
 * Renders the wave water on a 256x256 tile. wave_load loads the picture and height map, builds the
 * shade table, allocates the texture and two feedback buffers, and compiles four formulas from the
 * script; it must run before any frame. Each frame, wave_frame_at fills the displacement tables,
 * builds the lit, refracted texture, mixes a quarter of it into a displaced copy of the previous
 * result, copies the tile out, and swaps prev and next. On x86-64 the texture and feedback passes
 * take an AVX2 path when both the configured vector level and the processor allow it.
 */
#include "scenes/late/wave.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "frame/clock.h"
#include "frame/scene_frame.h"
#include "frame/scenes.h"
#include "geometry/numeric.h"
#include "passes/blend.h"
#include "passes/fade_zoom.h"
#include "pictures/picture.h"
#include "pictures/sized.h"
#include "platform/pixel_format.h"
#include "platform/window.h"
#include "resources/heap.h"
#include "resources/report.h"
#include "scenes/late/water.h"
#include "scenes/shared_pictures.h"
#include "script/reader.h"

// Shared by every function below; the frame code reads its pointers and groups without checking
// them.
wave_data wave;

namespace {

constexpr std::size_t tile_bytes = 256 * 256 * sizeof(std::uint16_t);

// A quarter of every 5:6:5 field of two pixels, truncated: the sum of a quarter and three
// quarters never carries between fields.
inline std::uint32_t quarter(std::uint32_t p) { return (p >> 2) & 0x39E739E7u; }

// The sum is formed in double from the float fields and rounded to float once; start 1, rate 2,
// step 0.5, w 3, i 4 gives 1 + 6 + 2 = 9.
inline float wave_arg(const wave_group& g, float w, int i)
{
    return static_cast<float>(g.start + static_cast<double>(g.rate) * w + static_cast<double>(g.step) * i);
}

}  // namespace

void wave_read_script()
{
    int error = 0;
    bool failed = false;
    // Every group is read even after a failure, so the cursor passes all four formulas before
    // anything is reported.
    for (wave_group& g : wave.groups) {
        g.start = script_number();
        g.step = script_number();
        g.rate = script_number();
        script_expect_token();
        g.fn = expr_compile(script_token_text, &error);
        if (!g.fn) failed = true;
    }
    if (!failed) return;
    // The code of the last failure decides the message.
    if (error == expr_evaluation_error) s_panic("script: evaluation error.");
    if (error == expr_memory_error) s_panic("script: memory allocation error.");
    // Any other code, including an untouched 0, is reported as a parse error.
    s_panic("script: parse error.");
}

void wave_load()
{
    static constexpr const char* who = "wave_load";
    wave.cross = load_picture8(who, "cross.gif", 16, 256, 256);
    std::uint8_t palette[768];
    l_palette6(palette);
    wave.texture = static_cast<std::uint16_t*>(h_alloc(tile_bytes, 17));
    wave.prev = static_cast<std::uint16_t*>(h_alloc(tile_bytes, 17));
    wave.next = static_cast<std::uint16_t*>(h_alloc(tile_bytes, 17));
    wave.shade = static_cast<std::uint16_t*>(h_alloc(64 * 256 * sizeof(std::uint16_t), 17));
    // Zeroed so the first feedback pass reads black, and the texture's last texel, which no build
    // writes, stays 0.
    std::memset(wave.texture, 0, tile_bytes);
    wave.map = load_picture8(who, "wavemap.gif", 16, 256, 256);
    shade_table_build(palette, wave.shade);
    std::memset(wave.prev, 0, tile_bytes);
    std::memset(wave.next, 0, tile_bytes);
    const script_file file("wffunc.exp");
    wave_read_script();
}

// At w = 0 the angles are 0, 1.723, 2.04 and 0, so o1 is 79 and o4 is 256 & 255 = 0.
wave_offsets wave_offsets_at(float w)
{
    const double t = w;
    return ripple_offsets_from(-0.0739 * t, 0.0782 * t + 1.723, -0.1465 * t + 2.04, 0.1526 * t);
}

// The feedback index is dy[x] + dx[y] modulo 65536: rows 2.7 at i = 3 gives dy[3] = 3 + 2 * 256 =
// 515, and a column sum of -1.5 gives dx[3] = trunc(766.5) = 766.
void wave_tables(float w)
{
    const auto& [g1, g2, g3, g4] = wave.groups;
    for (int i = 0; i < 256; ++i) {
        const double rows = g1.fn(wave_arg(g1, w, i)) + g2.fn(wave_arg(g2, w, i));
        const double columns = g3.fn(wave_arg(g3, w, i)) + g4.fn(wave_arg(g4, w, i)) + 256.0 * i;
        wave.dy[i] = static_cast<std::uint16_t>(static_cast<std::uint32_t>(i) +
                                                (static_cast<std::uint32_t>(trunc_i32(rows)) << 8));
        wave.dx[i] = static_cast<std::uint16_t>(trunc_i32(columns));
    }
}

namespace {

// Per texel: one height read with the map turned half a turn and shifted by o3 and o4, the other
// shifted by o1 and o2; their sum picks the light level and four times each moves the picture
// lookup.
void texture_rows(const wave_offsets& o)
{
    const std::uint8_t* const map = wave.map;
    const std::uint8_t* const cross = wave.cross;
    const std::uint16_t* const shade = wave.shade;
    std::uint16_t* const tex = wave.texture;
    for (int y = 0; y < 256; ++y) {
        const int yr = 255 - y;
        const std::uint8_t* const row1 = map + ((yr + o.o3) & 255) * 256;
        const std::uint8_t* const row2 = map + ((y + o.o1) & 255) * 256;
        std::uint16_t* const out = tex + y * 256;
        // The very last texel is never refreshed.
        const int width = y == 255 ? 255 : 256;
        for (int x = 0; x < width; ++x) {
            const int xr = 255 - x;
            const unsigned h1 = row1[(xr + o.o4) & 255];
            const unsigned h2 = row2[(x + o.o2) & 255];
            // The sum wraps before the cap: heights 10 and 20 give level 62, 20 and 20 give 63,
            // but 110 and 120 give 262 & 255 = 6, a dark trough.
            const unsigned level = std::min((h1 + h2 + 32) & 255u, 63u);
            const unsigned colour = cross[((yr + 4 * h1) & 255) << 8 | ((xr + 4 * h2) & 255)];
            out[x] = shade[level << 8 | colour];
        }
    }
}

void feedback_rows()
{
    const std::uint16_t* const tex = wave.texture;
    const std::uint16_t* const prev = wave.prev;
    std::uint16_t* const next = wave.next;
    const std::uint16_t* const dy = wave.dy.data();
    for (int y = 0; y < 256; ++y) {
        // The 16-bit index wraps, so a displacement past any edge reads from the opposite side;
        // 515 + 766 = 1281 is row 5, column 1.
        const std::uint16_t row = wave.dx[y];
        for (int x = 0; x < 256; x += 2) {
            const std::uint32_t p = prev[static_cast<std::uint16_t>(dy[x] + row)] |
                                    std::uint32_t{prev[static_cast<std::uint16_t>(dy[x + 1] + row)]} << 16;
            const std::uint32_t t = load_pair(tex + y * 256 + x);
            // Reads only prev and writes only next, so the displaced reads never see this frame's
            // output.
            store_pair(next + y * 256 + x, quarter(t) + p - quarter(p));
        }
    }
}

#if defined(__x86_64__)
// Only the functions marked with it are compiled for AVX2, and wave_use_avx2 is checked before any
// of them runs.
#define WAVE_AVX2 __attribute__((target("avx2")))

// Bytes of a 64 KB image at eight indices, each gathered from the aligned word that holds it, so
// no read goes past the image.
WAVE_AVX2 inline __m256i gather_bytes(const std::uint8_t* image, __m256i index)
{
    const __m256i word_of = _mm256_set1_epi32(~3);
    const __m256i words =
        _mm256_i32gather_epi32(reinterpret_cast<const int*>(image), _mm256_and_si256(index, word_of), 1);
    // The word's byte offset is the index with its low two bits cleared; index 6 reads the word at
    // 4 and shifts it right by 16 bits.
    return _mm256_and_si256(_mm256_srlv_epi32(words, _mm256_slli_epi32(_mm256_andnot_si256(word_of, index), 3)),
                            _mm256_set1_epi32(0xFF));
}

// 16-bit entries at eight indices, gathered the same way from aligned pairs.
WAVE_AVX2 inline __m256i gather_words(const std::uint16_t* table, __m256i index)
{
    const __m256i pair_of = _mm256_set1_epi32(~1);
    const __m256i pairs =
        _mm256_i32gather_epi32(reinterpret_cast<const int*>(table), _mm256_and_si256(index, pair_of), 2);
    // Scale 2 turns the even index into a byte offset; index 7 reads the pair at 6 and shifts it
    // right by 16.
    return _mm256_and_si256(_mm256_srlv_epi32(pairs, _mm256_slli_epi32(_mm256_andnot_si256(pair_of, index), 4)),
                            _mm256_set1_epi32(0xFFFF));
}

WAVE_AVX2 void texture_rows_avx2(const wave_offsets& o)
{
    const __m256i lane = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i low = _mm256_set1_epi32(255), lift = _mm256_set1_epi32(32), top = _mm256_set1_epi32(63);
    std::uint16_t* const tex = wave.texture;
    // The vector loop writes all 65536 texels, so the last one is saved here and put back
    // afterwards.
    const std::uint16_t last = tex[65535];
    const auto texels = [&](int y, int x) WAVE_AVX2 {
        const int yr = 255 - y;
        const __m256i xs = _mm256_add_epi32(_mm256_set1_epi32(x), lane);
        const __m256i xr = _mm256_sub_epi32(low, xs);
        const __m256i h1 = gather_bytes(
            wave.map, _mm256_or_si256(_mm256_set1_epi32(((yr + o.o3) & 255) << 8),
                                      _mm256_and_si256(_mm256_add_epi32(xr, _mm256_set1_epi32(o.o4)), low)));
        const __m256i h2 = gather_bytes(
            wave.map, _mm256_or_si256(_mm256_set1_epi32(((y + o.o1) & 255) << 8),
                                      _mm256_and_si256(_mm256_add_epi32(xs, _mm256_set1_epi32(o.o2)), low)));
        const __m256i level =
            _mm256_min_epu32(_mm256_and_si256(_mm256_add_epi32(_mm256_add_epi32(h1, h2), lift), low), top);
        const __m256i row = _mm256_and_si256(_mm256_add_epi32(_mm256_set1_epi32(yr), _mm256_slli_epi32(h1, 2)), low);
        const __m256i column = _mm256_and_si256(_mm256_add_epi32(xr, _mm256_slli_epi32(h2, 2)), low);
        const __m256i colour = gather_bytes(wave.cross, _mm256_or_si256(_mm256_slli_epi32(row, 8), column));
        return gather_words(wave.shade, _mm256_or_si256(_mm256_slli_epi32(level, 8), colour));
    };
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; x += 16) {
            // packus narrows within each 128-bit half, leaving the order 0-3, 8-11, 4-7, 12-15;
            // the 0xD8 permute restores 0..15. Values never exceed 0xFFFF, so saturation changes
            // nothing.
            const __m256i c = _mm256_permute4x64_epi64(_mm256_packus_epi32(texels(y, x), texels(y, x + 8)), 0xD8);
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(tex + y * 256 + x), c);
        }
    // The very last texel is never refreshed.
    tex[65535] = last;
}

WAVE_AVX2 void feedback_rows_avx2()
{
    const __m256i quarter_mask = _mm256_set1_epi16(0x39E7);
    const __m256i wrap = _mm256_set1_epi32(0xFFFF);
    // A 16-bit shift keeps each pixel's bits apart, so one mask per pixel matches the scalar pair
    // mask.
    const auto quarter16 = [&](__m256i p) WAVE_AVX2 { return _mm256_and_si256(_mm256_srli_epi16(p, 2), quarter_mask); };
    for (int y = 0; y < 256; ++y) {
        const __m256i row = _mm256_set1_epi32(wave.dx[y]);
        for (int x = 0; x < 256; x += 16) {
            const __m256i d0 =
                _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(wave.dy.data() + x)));
            const __m256i d1 =
                _mm256_cvtepu16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(wave.dy.data() + x + 8)));
            // The mask to 0xFFFF gives the same wrap as the scalar path's 16-bit cast.
            const __m256i p0 = gather_words(wave.prev, _mm256_and_si256(_mm256_add_epi32(d0, row), wrap));
            const __m256i p1 = gather_words(wave.prev, _mm256_and_si256(_mm256_add_epi32(d1, row), wrap));
            const __m256i p = _mm256_permute4x64_epi64(_mm256_packus_epi32(p0, p1), 0xD8);
            const __m256i t = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(wave.texture + y * 256 + x));
            const __m256i n = _mm256_sub_epi16(_mm256_add_epi16(quarter16(t), p), quarter16(p));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(wave.next + y * 256 + x), n);
        }
    }
}

// Evaluated on every call, twice per frame.
bool wave_use_avx2() { return passes_vector >= vector_paths::avx2 && __builtin_cpu_supports("avx2"); }
#endif

}  // namespace

void wave_texture_build(const wave_offsets& o)
{
#if defined(__x86_64__)
    if (wave_use_avx2()) return texture_rows_avx2(o);
#endif
    texture_rows(o);
}

void wave_feedback()
{
#if defined(__x86_64__)
    if (wave_use_avx2()) return feedback_rows_avx2();
#endif
    feedback_rows();
}

// Tables come first because the feedback reads them, and the texture must be built before the
// feedback mixes it in; t = 200 gives w = 3.
void wave_frame_at(float t, std::uint16_t* dst)
{
    const float w = t - 197.0f;
    wave_tables(w);
    wave_texture_build(wave_offsets_at(w));
    wave_feedback();
    // Columns 224..255, 0..255, 0..31 of rows 28..227.
    for (int y = 0; y < 200; ++y) {
        const std::uint16_t* const row = wave.next + (y + 28) * 256;
        std::uint16_t* const out = dst + y * 320;
        // The tile repeats sideways: columns 0..31 come from 224..255, 32..287 from 0..255,
        // 288..319 from 0..31, so the tile sits centred.
        std::memcpy(out, row + 224, 32 * sizeof(std::uint16_t));
        std::memcpy(out + 32, row, 256 * sizeof(std::uint16_t));
        std::memcpy(out + 288, row, 32 * sizeof(std::uint16_t));
    }
    // next becomes the source of the following frame's feedback.
    std::swap(wave.prev, wave.next);
}

void wave_frame(std::uint16_t* dst) { wave_frame_at(demo_time(), dst); }

// Rounded in the current mode: with round-to-nearest, 203.5 s gives 31.5 and so 32, and 203.0 s
// gives 0.
int wave_fade_level(float t) { return std::clamp(round_current_i32((t - 203.0f) * 63.0), 0, 63); }

std::uint16_t* wave_scene_frame(float t)
{
    std::uint16_t* const frame = v_buffers[0];
    wave_frame_at(t, frame);
    // Without a background, or until 203 s, the water shows unmixed.
    if (t > 203.0f && lsys_background) fade16_mix(wave_fade_level(t), frame, lsys_background, frame);
    return frame;
}

std::uint8_t wave_scene() { return scene_frame(204.0f, wave_scene_frame); }
