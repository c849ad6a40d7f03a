// Many random triangles through every span filler, each frame compared pixel for pixel with a
// slow reference written from the rules themselves: every edge and attribute in closed form
// (value at the first row plus row count times step, every pixel's u and v as its own product)
// rather than by running sums, so a faster filler can never drift. A second check compares
// coverage and texels with the exact geometry of the triangle in double precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <random>
#include <string>

#include "tests/raster/raster_fixture.h"
#include "tests/support/vector_paths.h"

namespace {

// Converts through uint32_t, keeping only the low 32 bits, so a 64-bit sum that leaves the int32
// range wraps modulo 2^32 and does not stop the test.
std::uint32_t wrap(std::int64_t v) { return static_cast<std::uint32_t>(v); }
// Converts to 16.16 fixed point with the rounding mode set by set_round_mode, so the reference
// rounds the same way as the code under test; 1.5 gives 98304. Rounding down turns -1e-7 into -1,
// and rounding to nearest turns it into 0.
std::int32_t fx(double v) { return round_current_i32(v * 65536.0); }

// An edge or attribute along rows: its 16.16 value at row `row0` and its 16.16 step per row.
struct line {
    // at_row0 is the single rounded value, and every later row is found from it and step, never
    // from the row before.
    std::int32_t at_row0, step;
    int row0;
    // Worked example: at_row0 = 10.0 (655360), step = 0.5 (32768), row0 = 10, r = 14 gives 655360
    // + 4 * 32768 = 786432, which is 12.0.
    std::int32_t at(int r) const { return static_cast<std::int32_t>(wrap(std::int64_t{at_row0} + std::int64_t{r - row0} * step)); }
};
// Moves the value from height y to row row0 in double before converting, so only the first-row
// value and the step are rounded. With value 5, y 10.2, step 2 and row0 11, the result is fx(6.6).
line line_from(double value, double y, double step, int row0) { return {fx(value + (row0 - y) * step), fx(step), row0}; }

struct side {
    line x, u, v;
};

// clip is the right edge in 16.16, with 320 << 16 in the test, and rows bounds the bottom; the row
// stride is fixed at 320 pixels.
struct reference_target {
    std::uint8_t* base;
    int rows, bytes_per_pixel;
    std::int32_t clip;
};

// Fills row r between the two edges; op(address, texel index).
template <typename Op>
void reference_row(const reference_target& t, int r, std::int32_t lx, std::int32_t rx, std::int32_t lu,
                   std::int32_t lv, std::int32_t du, std::int32_t dv, Op op)
{
    // The first column is the ceiling of the 16.16 left edge, or 0 when the edge lies left of the
    // target. For lx = 5.25 (344064), (344064 + 65535) / 65536 = 6; for exactly 5.0 it stays 5.
    const std::int64_t first = lx < 0 ? 0 : (std::int64_t{lx} + 65535) / 65536;
    // The distance from the edge to that first pixel, used to step u and v onto it: 6 * 65536 -
    // 344064 = 49152 (0.75). A clipped edge steps all the way to column 0.
    const std::int64_t prestep = lx < 0 ? -std::int64_t{lx} : first * 65536 - lx;
    // Exclusive end: the ceiling of the right edge, clamped to the clip. An edge at 10.0 ends at
    // 10, so it covers pixels 5..9 from a left edge of 5.0, and an edge left of 0 gives an empty
    // loop.
    const std::int64_t end = (std::int64_t{std::min(rx, t.clip)} + 65535) >> 16;
    for (std::int64_t x = first; x < end; ++x) {
        // The 64-bit product's bits 16..47 for the prestep, then whole steps per pixel.
        const std::uint32_t u = wrap(std::int64_t{lu} + (std::int64_t{du} * static_cast<std::int32_t>(prestep) >> 16) +
                                     (x - first) * du);
        const std::uint32_t v = wrap(std::int64_t{lv} + (std::int64_t{dv} * static_cast<std::int32_t>(prestep) >> 16) +
                                     (x - first) * dv);
        // The texel index is (v & 255) * 256 + (u & 255) over the integer parts, so textures
        // repeat every 256. A u of 3.5 and a v of -0.5 give index 255 * 256 + 3.
        op(t.base + static_cast<std::ptrdiff_t>(r) * 320 * t.bytes_per_pixel + x * t.bytes_per_pixel,
           ((v >> 16) & 255) * 256 + ((u >> 16) & 255));
    }
}

// Rows from from up to to, except that a triangle reaching the target's bottom stops at rows - 1,
// so row 199 is never filled. from 150, to 400, rows 200 gives 49 rows, 150..198.
int rows_of_half(int from, int to, int rows) { return to >= rows ? rows - 1 - from : to - from; }

template <typename Op>
void reference_draw(std::array<tri_vertex, 3> vs, const reference_target& t, Op op)
{
    // Stable sorting keeps vertices of equal y in their input order, so the swap below alone picks
    // the left top vertex.
    std::stable_sort(vs.begin(), vs.end(), [](const tri_vertex& a, const tri_vertex& b) { return a.y < b.y; });
    tri_vertex top = vs[0], mid = vs[1], bottom = vs[2];
    // Compares bit patterns, so 0.0f and -0.0f do not count as a flat top.
    const bool flat = std::bit_cast<std::uint32_t>(top.y) == std::bit_cast<std::uint32_t>(mid.y);
    if (flat && mid.x < top.x) std::swap(top, mid);
    // ceil_pos gives 0 for a negative y, so a triangle above the target starts at row 0 with its
    // edges pre-stepped there.
    const int start = ceil_pos(top.y);
    if (start >= t.rows) return;
    const int end = ceil_pos(bottom.y);
    // Builds the x, u and v lines of edge a to b with steps per row, evaluated at row0.
    auto along = [&](const tri_vertex& a, const tri_vertex& b, int row0) {
        const double h = double{b.y} - a.y;
        return side{line_from(a.x, a.y, (double{b.x} - a.x) / h, row0), line_from(a.u, a.y, (double{b.u} - a.u) / h, row0),
                    line_from(a.v, a.y, (double{b.v} - a.v) / h, row0)};
    };
    // Only the left side's u and v are used; the right side contributes just its x. du and dv stay
    // the same for every row of the triangle.
    auto fill = [&](int from, int count, const side& left, const line& right, std::int32_t du, std::int32_t dv) {
        for (int r = from; r < from + count; ++r)
            reference_row(t, r, left.x.at(r), right.at(r), left.u.at(r), left.v.at(r), du, dv, op);
    };
    if (flat) {
        // In a flat top, the per-pixel steps come from the top edge itself: top x 5 to mid x 10
        // with u 0 to 10 gives du = 2.
        const double w = double{mid.x} - top.x;
        fill(start, rows_of_half(start, end, t.rows), along(top, bottom, start), along(mid, bottom, start).x,
             fx((double{mid.u} - top.u) / w), fx((double{mid.v} - top.v) / w));
        return;
    }
    const side longer = along(top, bottom, start), upper = along(top, mid, start);
    // Change in x per row of the long edge (top to bottom) and of the short edge (top to mid).
    const double long_x = (double{bottom.x} - top.x) / (double{bottom.y} - top.y);
    const double short_x = (double{mid.x} - top.x) / (double{mid.y} - top.y);
    // d is how much wider a span grows per row. d >= 0 means the short edge moves right faster, so
    // the long edge is on the left.
    const double d = short_x - long_x;
    // Per-pixel gradient: how much more the attribute changes per row along the short edge than
    // along the long one, divided by d. With long_x 0, short_x 2 and u slopes 0 and 4, this gives
    // du = 2.
    auto per_pixel = [&](float tv, float mv, float bv) {
        return fx(((double{mv} - tv) / (double{mid.y} - top.y) - (double{bv} - tv) / (double{bottom.y} - top.y)) / d);
    };
    const std::int32_t du = per_pixel(top.u, mid.u, bottom.u), dv = per_pixel(top.v, mid.v, bottom.v);
    // Rows before middle use the top-to-mid edge, and rows from middle on use mid-to-bottom.
    const int middle = ceil_pos(mid.y);
    const bool long_left = d >= 0;
    // When the middle vertex is at or below the last row, only the upper half is drawn, again
    // stopping before row rows - 1.
    if (middle >= t.rows) {
        fill(start, t.rows - 1 - start, long_left ? longer : upper, long_left ? upper.x : longer.x, du, dv);
        return;
    }
    fill(start, middle - start, long_left ? longer : upper, long_left ? upper.x : longer.x, du, dv);
    // The lower edge starts at row middle, while longer still counts from start, so its values
    // continue without a second rounding.
    const side lower = along(mid, bottom, middle);
    fill(middle, rows_of_half(middle, end, t.rows), long_left ? longer : lower, long_left ? lower.x : longer.x, du, dv);
}

// op is the reference pixel operation: it receives the byte address of a pixel in the expected
// frame and a texel index.
struct filler_case {
    const char* name;
    span_filler filler;
    int bytes_per_pixel;
    void (*op)(std::uint8_t* px, std::uint32_t texel, const raster_fixture& f);
};

// The test parameter indexes this table, and Range(0, 4) covers all four entries.
const filler_case fillers[] = {
    {"tex16", span_tex16, 2,
     [](std::uint8_t* px, std::uint32_t i, const raster_fixture& f) { std::memcpy(px, &f.tex16[i], 2); }},
    {"tex16_half", span_tex16_half, 2,
     [](std::uint8_t* px, std::uint32_t i, const raster_fixture& f) {
         std::uint16_t p;
         // memcpy reads and writes the 16-bit pixel through the byte pointer without casting it to
         // uint16_t*.
         std::memcpy(&p, px, 2);
         p = half_mix(f.tex16[i], p);
         std::memcpy(px, &p, 2);
     }},
    {"tex8_key", span_tex8_key, 2,
     [](std::uint8_t* px, std::uint32_t i, const raster_fixture& f) {
         // Texel 0 is the key and leaves the pixel as it is; any other texel writes its
         // colour-table entry.
         if (f.tex8[i] != 0) std::memcpy(px, &f.colours[f.tex8[i]], 2);
     }},
    {"tex8_add", span_tex8_add, 1,
     [](std::uint8_t* px, std::uint32_t i, const raster_fixture& f) { *px = static_cast<std::uint8_t>(std::min(*px + f.tex8[i], 255)); }},
};

tri_vertex random_vertex(std::mt19937& rng)
{
    // The ranges reach past the 320x200 target on every side, so each clip is exercised, and the
    // wide u and v ranges make the texture wrap.
    std::uniform_real_distribution<float> x(-120, 440), y(-120, 320), uv(-700, 700);
    // Now and then a vertex on a whole pixel, where the top-left rule decides.
    if (rng() % 4 == 0) return {std::round(x(rng)), std::round(y(rng)), uv(rng), uv(rng)};
    return {x(rng), y(rng), uv(rng), uv(rng)};
}

class TriReferenceTest : public raster_fixture,
                         public ::testing::WithParamInterface<std::tuple<int, round_mode, vector_paths>> {
    // Sets passes_vector to avx512 before the fixture's TearDown sets the rounding mode to
    // nearest, so the next test does not inherit this test's choices.
    void TearDown() override
    {
        passes_vector = vector_paths::avx512;
        raster_fixture::TearDown();
    }
};

TEST_P(TriReferenceTest, EveryPixelMatchesTheReference)
{
    const filler_case& fc = fillers[std::get<0>(GetParam())];
    set_round_mode(std::get<1>(GetParam()));
    passes_vector = std::get<2>(GetParam());
    // The seed depends only on the filler, so every rounding mode and vector path draws the same
    // triangles.
    std::mt19937 rng(1234 + std::get<0>(GetParam()));
    for (auto& t : tex16) t = static_cast<std::uint16_t>(rng());
    // About one texel in five is forced to 0, so the key filler leaves pixels behind often.
    for (auto& t : tex8) t = static_cast<std::uint8_t>(rng() % 5 == 0 ? 0 : rng());
    for (auto& c : colours) c = static_cast<std::uint16_t>(rng());
    std::uint8_t* frame = fc.bytes_per_pixel == 2 ? reinterpret_cast<std::uint8_t*>(frame16.data()) : frame8.data();
    tri_set_target(frame, 320, 200, fc.bytes_per_pixel);
    std::vector<std::uint8_t> expected(320 * 200 * fc.bytes_per_pixel);
    // 320 << 16 puts the right clip at x = 320 in 16.16.
    const reference_target target{expected.data(), 200, fc.bytes_per_pixel, 320 << 16};

    std::vector<std::uint8_t> background(expected.size());
    // A random background, copied into both frames before each triangle, gives the blending
    // fillers real input and makes every unwritten pixel take part in the comparison.
    for (auto& b : background) b = static_cast<std::uint8_t>(rng());
    for (int n = 0; n < 1500; ++n) {
        expected = background;
        std::memcpy(frame, background.data(), background.size());
        std::array<tri_vertex, 3> vs = {random_vertex(rng), random_vertex(rng), random_vertex(rng)};
        // Some flat tops and flat bottoms.
        if (n % 7 == 0) vs[1].y = vs[0].y;
        // When n is a multiple of 77, all three y values are equal, so the triangle has zero
        // height.
        if (n % 11 == 0) vs[2].y = vs[1].y;
        draw(vs[0], vs[1], vs[2], fc.filler);
        reference_draw(vs, target, [&](std::uint8_t* px, std::uint32_t texel) { fc.op(px, texel, *this); });
        ASSERT_EQ(std::memcmp(frame, expected.data(), expected.size()), 0)
            << fc.name << " triangle " << n << ": (" << vs[0].x << "," << vs[0].y << ") (" << vs[1].x << "," << vs[1].y
            << ") (" << vs[2].x << "," << vs[2].y << ")";
    }
}

INSTANTIATE_TEST_SUITE_P(Fillers, TriReferenceTest,
                         ::testing::Combine(::testing::Range(0, 4),
                                            ::testing::Values(round_mode::nearest, round_mode::down),
                                            ::testing::ValuesIn(all_paths)),
                         [](const auto& info) {
                             // gtest accepts only letters, digits and underscores in parameter
                             // names, so any space in a path name is replaced.
                             std::string name =
                                 std::string(fillers[std::get<0>(info.param)].name) +
                                 (std::get<1>(info.param) == round_mode::down ? "_round_down" : "_round_nearest") +
                                 "_" + path_name(std::get<2>(info.param));
                             std::replace(name.begin(), name.end(), ' ', '_');
                             return name;
                         });

// Coverage and texels against the triangle itself: a pixel centre well inside is drawn, one
// well outside is not, and the texel is the one under the pixel in the affine mapping.
TEST_F(raster_fixture, CoverageAndTexelsMatchTheExactTriangle)
{
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> x(-60, 380), y(-60, 260), uv(-300, 300);
    std::vector<std::uint16_t> on_black(320 * 200);
    int pixels = 0;
    for (int n = 0; n < 400; ++n) {
        std::array<tri_vertex, 3> vs;
        for (auto& v : vs) v = {x(rng), y(rng), uv(rng), uv(rng)};
        // The plane of u and v over the screen.
        const double x0 = vs[0].x, y0 = vs[0].y, x1 = vs[1].x - x0, y1 = vs[1].y - y0, x2 = vs[2].x - x0, y2 = vs[2].y - y0;
        // det is twice the signed area. Triangles of area below 250 are skipped.
        const double det = x1 * y2 - x2 * y1;
        if (std::fabs(det) < 500) continue;  // thin triangles magnify the 16.16 steps
        auto plane = [&](float a0, float a1, float a2, double px, double py) {
            // s and t are the triangle's own coordinates of the point (px, py), so the attribute
            // is the affine plane through the three vertices.
            const double s = ((px - x0) * y2 - (py - y0) * x2) / det, t = ((py - y0) * x1 - (px - x0) * y1) / det;
            return a0 + s * (a1 - a0) + t * (a2 - a0);
        };
        const double du_dx = plane(vs[0].u, vs[1].u, vs[2].u, x0 + 1, y0) - vs[0].u;
        const double dv_dx = plane(vs[0].v, vs[1].v, vs[2].v, x0 + 1, y0) - vs[0].v;
        // Skips mappings that move more than 4 texels per pixel, where the 16.16 error is too
        // large for a strict texel check.
        if (std::fabs(du_dx) > 4 || std::fabs(dv_dx) > 4) continue;

        // Drawing the same triangle on black and on white marks a pixel as drawn exactly when both
        // frames agree, whatever texel it holds.
        std::fill(frame16.begin(), frame16.end(), 0x0000);
        draw(vs[0], vs[1], vs[2]);
        std::copy(frame16.begin(), frame16.end(), on_black.begin());
        std::fill(frame16.begin(), frame16.end(), 0xFFFF);
        draw(vs[0], vs[1], vs[2]);
        for (int r = 0; r < 200; ++r) {
            // The exact span of the triangle on the line y = r.
            double lo = 1e9, hi = -1e9;
            for (int e = 0; e < 3; ++e) {
                const tri_vertex a = vs[e], b = vs[(e + 1) % 3];
                // Horizontal edges are skipped; their end points are already counted through the
                // neighbouring edges.
                if ((a.y <= r && r <= b.y) || (b.y <= r && r <= a.y)) {
                    if (a.y == b.y) continue;
                    const double xr = a.x + (r - a.y) * (double{b.x} - a.x) / (double{b.y} - a.y);
                    lo = std::min(lo, xr);
                    hi = std::max(hi, xr);
                }
            }
            for (int px = 0; px < 320; ++px) {
                const bool drawn = frame16[r * 320 + px] == on_black[r * 320 + px];
                // Row 199 is never drawn, and a pixel centre exactly on the right edge counts as
                // outside because the span end is exclusive.
                const bool inside = r <= 198 && px >= lo + 0.01 && px <= hi - 0.01;
                const bool outside = r == 199 || px <= lo - 0.01 || px >= hi - 1e-9;
                if (inside) {
                    ASSERT_TRUE(drawn) << "triangle " << n << " pixel " << px << "," << r;
                }
                if (outside) {
                    ASSERT_FALSE(drawn) << "triangle " << n << " pixel " << px << "," << r;
                }
                if (!drawn) continue;
                const double u = plane(vs[0].u, vs[1].u, vs[2].u, px, r), v = plane(vs[0].v, vs[1].v, vs[2].v, px, r);
                // Skips positions within 0.05 of a texel boundary, where the 16.16 rounding may
                // land on either side.
                if (std::fabs(u - std::round(u)) < 0.05 || std::fabs(v - std::round(v)) < 0.05) continue;
                const int texel = frame16[r * 320 + px];
                // Texel values come from SetUp, where each one is (v << 8) | u, so the low byte is
                // u and the high byte is v.
                ASSERT_EQ(texel & 255, static_cast<int>(std::floor(u)) & 255) << "triangle " << n << " " << px << "," << r;
                ASSERT_EQ(texel >> 8, static_cast<int>(std::floor(v)) & 255) << "triangle " << n << " " << px << "," << r;
                ++pixels;
            }
        }
    }
    EXPECT_GT(pixels, 100000);
}

}  // namespace
