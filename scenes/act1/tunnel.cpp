#include "scenes/act1/tunnel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <numbers>

#include "geometry/numeric.h"
#include "resources/heap.h"

const std::array<std::int32_t, 1280> tunnel_sin = [] {
    std::array<std::int32_t, 1280> t{};
    for (int i = 0; i < 1280; ++i) t[i] = round_nearest_i32(65536.0 * std::sin(2.0 * std::numbers::pi * i / 1024.0));
    return t;
}();

const std::array<tunnel_ray, ray_columns * ray_rows> ray_grid = [] {
    std::array<tunnel_ray, ray_columns * ray_rows> g{};
    for (int j = 0; j < ray_rows; ++j)
        for (int i = 0; i < ray_columns; ++i) g[j * ray_columns + i] = {-160 + 8 * i, -100 + 8 * j, 180};
    return g;
}();

const std::array<std::int32_t, 256> tunnel_recip = [] {
    std::array<std::int32_t, 256> t{};
    for (int k = 1; k < 256; ++k) t[k] = 65536 / k;
    return t;
}();

const std::array<std::int32_t, 512> tunnel_step = [] {
    std::array<std::int32_t, 512> t{};
    for (int d = -256; d < 256; ++d) {
        int w = d;
        if (w > 120) w -= 256;
        else if (w < -120) w += 256;
        t[256 + d] = w * 32;
    }
    return t;
}();

const std::array<std::int32_t, 64> tunnel_shade = [] {
    std::array<std::int32_t, 64> t{};
    for (int k = 0; k < 64; ++k) t[k] = std::max(0, 50 - k);
    return t;
}();

std::uint8_t* ring_table = nullptr;
std::uint8_t* angle_map256 = nullptr;
std::uint8_t* radius_map = nullptr;
std::uint16_t* tunnel_ramp = nullptr;

void tunnel_tables_alloc()
{
    ring_table = static_cast<std::uint8_t*>(h_alloc(65536, 16));
    // Rows 128..255 serve heights the pictures never have; zero keeps them harmless.
    std::memset(ring_table, 0, 65536);
    radius_map = static_cast<std::uint8_t*>(h_alloc(512 * 512, 4));
    angle_map256 = static_cast<std::uint8_t*>(h_alloc(65536, 4));
    tunnel_ramp = static_cast<std::uint16_t*>(h_alloc(64 * 256 * sizeof(std::uint16_t), 17));
}

void tunnel_tables_build()
{
    // The ring widths: half a turn of the cosine across each half row, so a sample's silhouette
    // grows with its height and with how square-on it faces the middle column.
    float theta = static_cast<float>(-1.5 * std::numbers::pi);
    const auto step = static_cast<float>(2.0 * std::numbers::pi / 256.0);
    for (int a = 0; a < 256; ++a) {
        const double c = std::cos(static_cast<double>(theta));
        for (int h = 0; h < 128; ++h) ring_table[h * 256 + a] = static_cast<std::uint8_t>(std::abs(trunc_i32((35 + h) * c)));
        theta += step;
    }
    for (int row = 0; row < 256; ++row)
        for (int col = 0; col < 256; ++col) {
            const long double a = std::atan2((long double)(row - 128), (long double)(col - 128) + 0.1L);
            angle_map256[row * 256 + col] =
                static_cast<std::uint8_t>(static_cast<std::int32_t>((a + std::numbers::pi_v<long double>) * 256.0L /
                                                                    (2.0L * std::numbers::pi_v<long double>)) & 255);
        }
    for (int y = -256; y < 256; ++y)
        for (int x = -256; x < 256; ++x) {
            const auto r = static_cast<int>(std::sqrt(static_cast<long double>(x * x + y * y)));
            int v = r & 255;
            if (v != r) v = 255 - v;
            radius_map[(y + 256) * 512 + x + 256] = static_cast<std::uint8_t>(std::max(v, 1));
        }
}

void tunnel_ramp_build(const std::uint8_t* palette, std::uint16_t* ramp)
{
    for (int i = 0; i < 64; ++i) {
        const float a = static_cast<float>(i) / 64.0f;
        const auto boost = static_cast<float>(0.1 * std::pow(static_cast<double>(a), 0.8));
        for (int e = 0; e < 256; ++e) {
            const std::uint8_t* p = palette + e * 3;
            std::uint16_t out = 0;
            if (p[0] | p[1] | p[2]) {
                auto level = [&](std::uint8_t c) { return std::min(63, trunc_i32(static_cast<float>(c * a + boost))); };
                out = static_cast<std::uint16_t>((level(p[0]) >> 1) << 11 | level(p[1]) << 5 | level(p[2]) >> 1);
            }
            ramp[i * 256 + e] = out;
        }
    }
}

namespace {

// One piece of a silhouette: texels from..to-1 of a row take one sample's colour.
struct terrain_span {
    std::int16_t from, to;
    std::uint8_t colour;
};

inline void store8(std::uint8_t* p, std::uint64_t v) { std::memcpy(p, &v, 8); }
inline std::uint64_t repeat8(std::uint8_t c) { return c * 0x0101010101010101ull; }

// Spans are mostly a texel or two wide and their lengths defy prediction, so every span but the
// innermost is filled with whole 8-byte stores that may run up to 7 texels past its inner end.
// Filling from the outermost span inwards, the inner spans then overwrite that overrun; the 8
// texels just past the half row, which belong to the other half, are put back afterwards.
// Columns are relative to the row and may lie outside 0..255: the texture is one run of bytes,
// so a silhouette wider than its row runs on into the neighbouring row. `first` and `last`
// bound the columns that still lie inside the texture.
// Left half: spans run leftwards from column 128, each ending where the one before began.
void fill_left(std::uint8_t* row, const terrain_span* spans, int count, int first)
{
    if (count == 0) return;
    std::uint64_t beyond;
    std::memcpy(&beyond, row + 129, 8);
    for (int n = count - 1; n >= 1; --n) {
        const std::uint64_t v = repeat8(spans[n].colour);
        for (int x = std::max<int>(spans[n].from, first); x < spans[n].to; x += 8) store8(row + x, v);
    }
    for (int x = std::max<int>(spans[0].from, first); x < spans[0].to; ++x) row[x] = spans[0].colour;
    std::memcpy(row + 129, &beyond, 8);
}

// Right half: spans run rightwards from column 128; the overrun goes to the left.
void fill_right(std::uint8_t* row, const terrain_span* spans, int count, int last)
{
    if (count == 0) return;
    std::uint64_t beyond;
    std::memcpy(&beyond, row + 120, 8);
    for (int n = count - 1; n >= 1; --n) {
        const std::uint64_t v = repeat8(spans[n].colour);
        for (int x = std::min<int>(spans[n].to, last + 1); x > spans[n].from; x -= 8) store8(row + x - 8, v);
    }
    for (int x = spans[0].from; x < std::min<int>(spans[0].to, last + 1); ++x) row[x] = spans[0].colour;
    std::memcpy(row + 120, &beyond, 8);
}

// Byte by byte, the larger of `widest` and `row` (256 bytes each) into `widest`. Kept out of
// line: there the compiler trusts the two blocks apart and does 16 bytes a step.
[[gnu::noinline]] void widen(std::uint8_t* __restrict widest, const std::uint8_t* __restrict row)
{
    for (int a = 0; a < 256; ++a) widest[a] = std::max(widest[a], row[a]);
}

}  // namespace

void terrain_texture(int k, const std::uint8_t* wave, const std::uint8_t* heights, const std::uint8_t* ring,
                     std::uint8_t* tex)
{
    // Which sample pokes out past the horizon is a coin toss for the branch predictor, so each
    // half row first notes its spans without branching, then fills them. A silhouette wider
    // than the row (heights from 93 up) runs on into the row before (left) or after (right),
    // as a straight fill of the texture's bytes does; only what would leave the texture, before
    // row 0 or past row 255, is cut. Ring widths are bytes, so no span reaches further than 255
    // texels from column 128.
    constexpr int widest = 255;

    // A half row is done once no later sample can reach past its silhouette. The widest any
    // height gives at each ring column (one cheap pass of byte maxima over the ring), gathered
    // from the last sample of each half back to the first, says how far that can be.
    std::array<std::uint8_t, 256> column_widest{};
    for (int h = 0; h < 256; ++h) widen(column_widest.data(), ring + h * 256);
    std::array<std::int16_t, 128> left_reach, right_reach;  // the outermost edge samples j.. can draw
    int reach = 0;
    for (int j = 126; j >= 0; --j) {
        reach = std::max<int>(reach, column_widest[127 - j]);
        left_reach[j] = static_cast<std::int16_t>(128 - reach);
    }
    reach = 0;
    for (int j = 127; j >= 0; --j) {
        reach = std::max<int>(reach, column_widest[128 + j]);
        right_reach[j] = static_cast<std::int16_t>(128 + reach);
    }

    std::array<terrain_span, 130> spans;
    for (int y = 0; y < 256; ++y) {
        const int r = 255 - y;
        const int s0 = (k + wave[r]) & 255;
        const std::uint8_t* const hrow = heights + r * 256;
        const std::uint8_t* const crow = hrow + 65536;
        std::uint8_t* const trow = tex + y * 256;
        const int first = y == 0 ? 0 : 128 - widest;
        const int last = y == 255 ? 255 : 128 + widest;
        int count = 0;
        int lim = 129;
        for (int j = 0; j < 127 && lim > first && lim > left_reach[j]; ++j) {
            const int col = (s0 - j) & 255;
            const int edge = 128 - ring[hrow[col] * 256 + 127 - j];
            spans[count] = {static_cast<std::int16_t>(edge), static_cast<std::int16_t>(lim), crow[col]};
            count += edge < lim;
            lim = std::min(edge, lim);
        }
        fill_left(trow, spans.data(), count, first);
        count = 0;
        lim = 127;
        for (int j = 0; j < 128 && lim < last && lim < right_reach[j]; ++j) {
            const int col = (s0 + j) & 255;
            const int edge = 128 + ring[hrow[col] * 256 + 128 + j];
            spans[count] = {static_cast<std::int16_t>(lim + 1), static_cast<std::int16_t>(edge + 1), crow[col]};
            count += edge > lim;
            lim = std::max(edge, lim);
        }
        fill_right(trow, spans.data(), count, last);
    }
}

namespace {

inline std::int32_t mul16(std::int32_t a, std::int32_t b)
{
    return static_cast<std::int32_t>((static_cast<std::int64_t>(a) * b) >> 16);
}

// The short-way step for an 8.8 difference of two wrapped coordinates; the index is kept in the
// table's 512 entries (edges that crossed the seam can lie more than 255 texels apart).
inline std::int32_t wrapped_step(std::int32_t difference) { return tunnel_step[(256 + difference) & 511]; }

}  // namespace

tunnel_matrix tunnel_rotation(int a1, int a2, int a3)
{
    a1 &= 1023, a2 &= 1023, a3 &= 1023;
    const std::int32_t s1 = tunnel_sin[a1], c1 = tunnel_sin[a1 + 256];
    const std::int32_t s2 = tunnel_sin[a2], c2 = tunnel_sin[a2 + 256];
    const std::int32_t s3 = tunnel_sin[a3], c3 = tunnel_sin[a3 + 256];
    return {
        mul16(c3, c2), mul16(s3, c2), -s2,
        mul16(mul16(s1, c3), s2) - mul16(c1, s3), mul16(mul16(s1, s3), s2) + mul16(c1, c3), mul16(s1, c2),
        mul16(mul16(c1, c3), s2) + mul16(s1, s3), mul16(mul16(c1, s3), s2) - mul16(s1, c3), mul16(c1, c2),
    };
}

tunnel_sample tunnel_cast(const tunnel_matrix& m, const tunnel_ray& ray, int offset)
{
    const std::int32_t x = mul16(m[0], ray.x) + mul16(m[3], ray.y) + mul16(m[6], ray.z);
    const std::int32_t y = mul16(m[1], ray.x) + mul16(m[4], ray.y) + mul16(m[7], ray.z);
    const std::int32_t z = mul16(m[2], ray.x) + mul16(m[5], ray.y) + mul16(m[8], ray.z);
    const std::int32_t f = tunnel_recip[radius_map[((y + 256) * 512 + x + 256) & 0x3FFFF]];
    const std::int32_t u0 = (f * z) >> 10;
    const std::int32_t v = angle_map256[((((f * y) >> 10) + 128) * 256 + ((f * x) >> 10) + 128) & 0xFFFF];
    const std::int32_t s = tunnel_shade[std::min(63, (3 * std::abs(u0)) >> 4)];
    return {(u0 & 255) + offset, v, s};
}

void tunnel_draw(int a1, int a2, int a3, int offset, const std::uint8_t* tex, std::uint16_t* target)
{
    const tunnel_matrix m = tunnel_rotation(a1, a2, a3);
    std::array<tunnel_sample, ray_columns * ray_rows> rays;
    for (std::size_t n = 0; n < rays.size(); ++n) rays[n] = tunnel_cast(m, ray_grid[n], offset);

    for (int j = 0; j < ray_rows - 1; ++j)
        for (int i = 0; i < ray_columns - 1; ++i) {
            const tunnel_sample& a = rays[j * ray_columns + i];
            const tunnel_sample& b = rays[j * ray_columns + i + 1];
            const tunnel_sample& c = rays[(j + 1) * ray_columns + i];
            const tunnel_sample& d = rays[(j + 1) * ray_columns + i + 1];
            // Edges in 8.8, each stepping 1/8 of the way down per row.
            std::int32_t lu = a.u << 8, lv = a.v << 8, ls = a.s << 8;
            std::int32_t ru = b.u << 8, rv = b.v << 8, rs = b.s << 8;
            const std::int32_t lu_step = wrapped_step(c.u - a.u), lv_step = wrapped_step(c.v - a.v);
            const std::int32_t ru_step = wrapped_step(d.u - b.u), rv_step = wrapped_step(d.v - b.v);
            const std::int32_t ls_step = (c.s - a.s) * 32, rs_step = (d.s - b.s) * 32;
            std::uint16_t* row = target + (j * 8) * 320 + i * 8;
            for (int k = 0; k < 8; ++k, row += 320) {
                lu += lu_step, lv += lv_step, ls += ls_step;
                ru += ru_step, rv += rv_step, rs += rs_step;
                const std::int32_t du = wrapped_step((ru - lu) >> 8), dv = wrapped_step((rv - lv) >> 8);
                const std::int32_t ds = (rs - ls) / 8;
                std::int32_t u = lu, v = lv, s = ls;
                for (int p = 0; p < 8; ++p) {
                    const std::uint8_t texel = tex[((v >> 8) & 255) << 8 | ((u >> 8) & 255)];
                    row[p] = tunnel_ramp[(s >> 8) << 8 | texel];
                    u += du, v += dv, s += ds;
                }
            }
        }
}
