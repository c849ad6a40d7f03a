#include "scenes/act2/vox.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <numbers>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "geometry/numeric.h"
#include "resources/archive.h"
#include "resources/heap.h"
#include "resources/report.h"
#include "platform/vector_path.h"

const std::int8_t vox_dirs[26][3] = {
    {-1, -1, 1}, {0, -1, 1},  {1, -1, 1},  {1, -1, 0},  {1, -1, -1}, {0, -1, -1}, {-1, -1, -1}, {-1, -1, 0}, {0, -1, 0},
    {-1, 0, 1},  {0, 0, 1},   {1, 0, 1},   {1, 0, 0},   {1, 0, -1},  {0, 0, -1},  {-1, 0, -1},  {-1, 0, 0},
    {-1, 1, 1},  {0, 1, 1},   {1, 1, 1},   {1, 1, 0},   {1, 1, -1},  {0, 1, -1},  {-1, 1, -1},  {-1, 1, 0}, {0, 1, 0},
};

std::int32_t* vox_depth = nullptr;
mat3 vox_rotation{};
const std::uint8_t* vox_filled_texture = nullptr;

namespace {

std::int32_t read_i32(const std::uint8_t* p)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
                                     static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
}

std::string at_byte(const char* what, std::size_t offset)
{
    char text[96];
    std::snprintf(text, sizeof text, "%s at byte %zu", what, offset);
    return text;
}

}  // namespace

vox_survey vox_survey_bytes(std::span<const std::uint8_t> bytes)
{
    vox_survey s;
    if (bytes.size() < vox_header_size) {
        s.problem = "the header is cut short";
        return s;
    }
    std::int64_t pos[3], stack[vox_stack_capacity][3];
    for (int k = 0; k < 3; ++k) s.low[k] = s.high[k] = pos[k] = read_i32(bytes.data() + 4 + 4 * k);
    s.points = 1;
    int depth = 0;
    std::size_t i = vox_header_size;
    for (;;) {
        if (i >= bytes.size()) {
            s.problem = "the records run past the end of the file without an end code";
            return s;
        }
        const std::uint8_t code = bytes[i];
        if (code < vox_push) {
            if (i + 3 > bytes.size()) {
                s.problem = at_byte("a move record is cut short", i);
                return s;
            }
            for (int k = 0; k < 3; ++k) {
                pos[k] += vox_dirs[code][k];
                s.low[k] = std::min(s.low[k], pos[k]);
                s.high[k] = std::max(s.high[k], pos[k]);
            }
            ++s.points;
            i += 3;
        } else if (code == vox_push) {
            if (depth == vox_stack_capacity) {
                s.problem = at_byte("a push beyond the position stack's 1024 places", i);
                return s;
            }
            std::copy(pos, pos + 3, stack[depth++]);
            s.deepest = std::max(s.deepest, depth);
            ++s.pushes;
            ++i;
        } else if (code == vox_pop) {
            if (depth == 0) {
                s.problem = at_byte("a pop on an empty position stack", i);
                return s;
            }
            --depth;
            std::copy(stack[depth], stack[depth] + 3, pos);
            ++s.pops;
            ++i;
        } else {
            s.end = static_cast<std::uint32_t>(i);
            return s;
        }
    }
}

vox_object vox_open(std::span<const std::uint8_t> bytes, const char* name)
{
    if (bytes.size() < 4 || std::memcmp(bytes.data(), "voxe", 4) != 0) s_panic("%s is not a voxel file.", name);
    const vox_survey s = vox_survey_bytes(bytes);
    if (!s.problem.empty()) s_panic("vox_load: %s: %s", name, s.problem.c_str());
    return {bytes.data(), static_cast<std::uint32_t>(bytes.size())};
}

vox_object vox_load(const char* name)
{
    std::uint8_t* bytes = nullptr;
    const std::int32_t size = l_loadfile(name, &bytes, 0);
    // Kept for the whole run, like every loaded object; given back if the file is refused and the
    // panic unwinds (tests, tools and fuzzers).
    std::unique_ptr<std::uint8_t, decltype(&std::free)> held(bytes, &std::free);
    const vox_object object = vox_open({bytes, static_cast<std::size_t>(size)}, name);
    held.release();
    return object;
}

void vox_depth_alloc()
{
    if (!vox_depth) vox_depth = static_cast<std::int32_t*>(h_alloc(vox_image_side * vox_image_side * sizeof(std::int32_t), 4));
}

void vox_prepare(float a, float b, float g, const vox_object& object, float s, vox_moves& moves)
{
    s = std::clamp(s, 0.1f, 1.0f);
    std::fill(vox_depth, vox_depth + vox_image_side * vox_image_side, vox_depth_clear);

    const double ca = std::cos(double{a}), sa = std::sin(double{a});
    const double cb = std::cos(double{b}), sb = std::sin(double{b});
    const double cg = std::cos(double{g}), sg = std::sin(double{g});
    const double rows[9] = {sa * sb * sg + ca * cg, cb * sg,  ca * sb * sg - cg * sa,  //
                            cg * sa * sb - ca * sg, cb * cg,  sa * sg + ca * cg * sb,  //
                            cb * sa,                -sb,      ca * cb};
    for (int i = 0; i < 9; ++i) vox_rotation.m[static_cast<std::size_t>(i)] = static_cast<float>(rows[i]);

    // 0.64 pixel a voxel at scale 1, in 16.16.
    for (int code = 0; code < 26; ++code) {
        const vec3 d{static_cast<float>(vox_dirs[code][0]), static_cast<float>(vox_dirs[code][1]),
                     static_cast<float>(vox_dirs[code][2])};
        const vec3 r = vec_transform(d, vox_rotation);
        const float c[3] = {r.x, r.y, r.z};
        for (int k = 0; k < 3; ++k) moves.move[code][k] = trunc_i32(double{c[k]} * 0.64 * 65536.0 * s);
    }
    const std::uint8_t* h = object.bytes;
    const vec3 start = vec_transform({static_cast<float>(read_i32(h + 4)) * s, static_cast<float>(read_i32(h + 8)) * s,
                                      static_cast<float>(read_i32(h + 12)) * s},
                                     vox_rotation);
    moves.start[0] = trunc_i32(start.x);
    moves.start[1] = trunc_i32(start.y);
    moves.start[2] = trunc_i32(start.z);
}

void vox_render(float a, float b, float g, const vox_object& object, float s, std::uint8_t* image,
                const std::uint8_t* texture)
{
    vox_moves moves;
    vox_prepare(a, b, g, object, s, moves);
    std::memset(image, texture == vox_filled_texture ? 80 : 0, vox_image_side * vox_image_side);
    // A full turn of a or b slides the texture once across.
    const int du = trunc_i32(-256.0 * a / (2 * std::numbers::pi)) & 255;
    const int dv = trunc_i32(-256.0 * b / (2 * std::numbers::pi)) & 255;
    vox_splat(texture, vox_depth, object, image, du, dv, moves);
}

namespace {

// The point walk plots in steps. The walk itself only adds up positions, a chunk of points at a
// time. Each point then becomes a key: its depth (made unsigned so that the order holds), its
// number in the walk and its texel. The nearest point on a pixel, the first of equal ones, is
// the one with the smallest key, which a running minimum finds in any order; so the keys are
// merged into splat_best two streams at a time, free of the unpredictable branch and the
// store-to-load chain that a depth test point after point costs (neighbouring points mostly
// share a pixel). A last pass tests each pixel's winner against the depth buffer, which gives
// what plotting the points in order gives.
// The keys are kept inverted (a running maximum), so the zero-filled table starts empty; the
// last pass empties it again. Slot 65536 takes the points that fall off the image. The tables
// are the program's one set: one walk runs at a time.
constexpr int splat_off_image = 65536;
std::uint64_t splat_best[65537];

constexpr int splat_chunk = 1024;
// The walk numbers its points in 24 bits; a longer walk settles what it has and starts again.
constexpr std::uint32_t splat_numbers = 1u << 24;
static_assert(splat_numbers % splat_chunk == 0);

// One chunk of the walk: positions (16.16, the image centre at 0) and texture coordinates
// (u in the low byte), then keys and pixels.
struct splat_points {
    std::uint32_t x[splat_chunk], y[splat_chunk], z[splat_chunk];
    std::uint16_t uv[splat_chunk];
    std::uint64_t key[splat_chunk];
    std::uint32_t at[splat_chunk];
};
splat_points splat_pending;

// What turns positions into keys: the texture with its offsets and the number of the first point.
struct splat_look {
    const std::uint8_t* texture;
    std::uint32_t du, dv, number;
};

// Adding 128 pixels turns the range test of column and row into one unsigned comparison: both
// lie in 0..255 when neither sum reaches 2^24.
constexpr std::uint32_t splat_centre = 128u << 16, splat_limit = 256u << 16;

void splat_keys(const splat_look& look, int from, int count)
{
    splat_points& c = splat_pending;
    for (int i = from; i < count; ++i) {
        const std::uint32_t column = c.x[i] + splat_centre, row = c.y[i] + splat_centre;
        const std::uint32_t u = c.uv[i] & 255u, v = c.uv[i] >> 8;
        const std::uint32_t texel = look.texture[((v + look.dv) & 255) << 8 | ((u + look.du) & 255)];
        c.at[i] = (column | row) < splat_limit ? (row >> 16) << 8 | column >> 16 : splat_off_image;
        c.key[i] =
            ~(std::uint64_t{c.z[i] ^ 0x80000000u} << 32 | (look.number + static_cast<std::uint32_t>(i)) << 8 | texel);
    }
}

#if defined(__x86_64__)
#define VOX_AVX512 __attribute__((target("avx512f,avx512bw")))
AVX512_WARNINGS_OFF

// Sixteen points at a time; returns the points done. The two halves of the keys come out of
// the unpacks in the order 0, 1, 4, 5, ... and 2, 3, 6, 7, ..., and the pixels are stored in
// that order too: only the pairs matter to the merge.
VOX_AVX512 int splat_keys_avx512(const splat_look& look, int count)
{
    splat_points& c = splat_pending;
    const __m512i centre = _mm512_set1_epi32(static_cast<int>(splat_centre));
    const __m512i limit = _mm512_set1_epi32(static_cast<int>(splat_limit));
    const __m512i off_image = _mm512_set1_epi32(splat_off_image);
    const __m512i low_byte = _mm512_set1_epi32(0xFF), high_byte = _mm512_set1_epi32(0xFF00);
    const __m512i du = _mm512_set1_epi32(static_cast<int>(look.du)),
                  dv = _mm512_set1_epi32(static_cast<int>(look.dv << 8));
    const __m512i lane = _mm512_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15);
    const __m512i pair_order = _mm512_setr_epi32(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    int i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m512i column = _mm512_add_epi32(_mm512_loadu_si512(c.x + i), centre);
        const __m512i row = _mm512_add_epi32(_mm512_loadu_si512(c.y + i), centre);
        const __mmask16 inside = _mm512_cmplt_epu32_mask(_mm512_or_si512(column, row), limit);
        const __m512i pixel =
            _mm512_or_si512(_mm512_and_si512(_mm512_srli_epi32(row, 8), high_byte), _mm512_srli_epi32(column, 16));
        const __m512i at = _mm512_mask_blend_epi32(inside, off_image, pixel);
        const __m512i uv = _mm512_cvtepu16_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(c.uv + i)));
        const __m512i index =
            _mm512_or_si512(_mm512_and_si512(_mm512_add_epi32(uv, du), low_byte),
                            _mm512_and_si512(_mm512_add_epi32(_mm512_and_si512(uv, high_byte), dv), high_byte));
        // Each texel read as the aligned 32-bit word that holds it, never past the texture.
        const __m512i word = _mm512_i32gather_epi32(_mm512_srli_epi32(index, 2), look.texture, 4);
        const __m512i texel = _mm512_and_si512(
            _mm512_srlv_epi32(word, _mm512_slli_epi32(_mm512_and_si512(index, _mm512_set1_epi32(3)), 3)), low_byte);
        const __m512i number = _mm512_add_epi32(_mm512_set1_epi32(static_cast<int>(look.number) + i), lane);
        // Inverted: the low half ~(number << 8 | texel), the high half ~(z ^ 2^31) = z ^ 0x7FFFFFFF.
        const __m512i low =
            _mm512_xor_si512(_mm512_or_si512(_mm512_slli_epi32(number, 8), texel), _mm512_set1_epi32(-1));
        const __m512i high = _mm512_xor_si512(_mm512_loadu_si512(c.z + i), _mm512_set1_epi32(0x7FFFFFFF));
        _mm512_storeu_si512(c.key + i, _mm512_unpacklo_epi32(low, high));
        _mm512_storeu_si512(c.key + i + 8, _mm512_unpackhi_epi32(low, high));
        _mm512_storeu_si512(c.at + i, _mm512_permutexvar_epi32(pair_order, at));
    }
    return i;
}

AVX512_WARNINGS_ON
#endif

// Keys of points 0..count-1, merged into splat_best.
void splat_merge(const splat_look& look, int count)
{
    int i = 0;
#if defined(__x86_64__)
    if (vector_avx512bw()) i = splat_keys_avx512(look, count);
#endif
    splat_keys(look, i, count);
    const std::uint64_t* const key = splat_pending.key;
    const std::uint32_t* const at = splat_pending.at;
    auto take = [&](int k) {
        std::uint64_t& best = splat_best[at[k]];
        best = key[k] > best ? key[k] : best;
    };
    const int half = count / 2;
    for (int k = 0; k < half; ++k) {
        take(k);
        take(half + k);
    }
    if (count & 1) take(count - 1);
}

// Every winner meets the depth buffer, and the table is emptied again. The table is mostly
// empty: eight keys (a cache line) are looked at together.
void splat_settle(std::int32_t* depth, std::uint8_t* image)
{
    for (int line = 0; line < splat_off_image; line += 8) {
        const std::uint64_t* const b = splat_best + line;
        if (!(b[0] | b[1] | b[2] | b[3] | b[4] | b[5] | b[6] | b[7])) continue;
        for (int p = line; p < line + 8; ++p) {
            const std::uint64_t best = ~splat_best[p];
            if (best == ~std::uint64_t{0}) continue;
            splat_best[p] = 0;
            const auto z = static_cast<std::int32_t>(static_cast<std::uint32_t>(best >> 32) ^ 0x80000000u);
            if (z < depth[p]) {
                depth[p] = z;
                image[p] = static_cast<std::uint8_t>(best);
            }
        }
    }
    splat_best[splat_off_image] = 0;
}

}  // namespace

void vox_splat(const std::uint8_t* texture, std::int32_t* depth, const vox_object& object, std::uint8_t* image,
               int du, int dv, const vox_moves& moves)
{
    if (object.size < vox_header_size) return;
    // Positions in 16.16, kept unsigned so that the sums wrap.
    std::uint32_t move[26][3];
    for (int c = 0; c < 26; ++c)
        for (int k = 0; k < 3; ++k) move[c][k] = static_cast<std::uint32_t>(moves.move[c][k]);
    std::uint32_t x = static_cast<std::uint32_t>(moves.start[0]) << 16;
    std::uint32_t y = static_cast<std::uint32_t>(moves.start[1]) << 16;
    std::uint32_t z = static_cast<std::uint32_t>(moves.start[2]) << 16;

    splat_points& c = splat_pending;
    splat_look look{texture, static_cast<std::uint32_t>(du) & 255, static_cast<std::uint32_t>(dv) & 255, 0};
    int count = 0;
    auto settle = [&] {
        splat_merge(look, count);
        splat_settle(depth, image);
        count = 0;
        look.number = 0;
    };
    auto plot = [&](const std::uint8_t* uv) __attribute__((always_inline))
    {
        c.x[count] = x;
        c.y[count] = y;
        c.z[count] = z;
        c.uv[count] = static_cast<std::uint16_t>(uv[0] | uv[1] << 8);
        if (++count < splat_chunk) return;
        splat_merge(look, count);
        count = 0;
        look.number += splat_chunk;
        if (look.number == splat_numbers) settle();
    };

    const std::uint8_t* p = object.bytes + vox_header_size;
    const std::uint8_t* const end = object.bytes + object.size;
    plot(object.bytes + 16);
    std::uint32_t stack[vox_stack_capacity][3];
    int top = 0;
    while (p < end) {
        const std::uint8_t code = *p;
        if (code < vox_push) {
            if (end - p < 3) break;
            x += move[code][0];
            y += move[code][1];
            z += move[code][2];
            plot(p + 1);
            p += 3;
        } else if (code == vox_push) {
            if (top == vox_stack_capacity) break;
            stack[top][0] = x, stack[top][1] = y, stack[top][2] = z;
            ++top;
            ++p;
        } else if (code == vox_pop) {
            if (top == 0) break;
            --top;
            x = stack[top][0], y = stack[top][1], z = stack[top][2];
            ++p;
        } else {
            break;
        }
    }
    settle();
}
