/*
 * Renders a textured cube around the camera. skybox_setup points the row table at v_buffers[0] and
 * builds five camera-space clip planes. Each skybox_draw rotates the eight corners, clips every
 * face's quad against the planes in turn, projects what is left and passes it as a triangle fan to
 * skybox_fill. skybox_fill sorts a triangle by y, derives x and y gradients of 1/z, u/z and v/z,
 * and walks both halves with 16.16 edges. fill_span divides once per 16 pixels and steps 8.8 texel
 * coordinates linearly in between, in a scalar or AVX2 run, relying on the round-down mode
 * skybox_fill sets.
 */
#include "scenes/act1/skybox.h"

#include <algorithm>
#include <cmath>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "passes/blend.h"
#include "geometry/numeric.h"
#include "platform/window.h"

// One texture per face, indexed by the face number f in skybox_draw; each starts null.
std::uint16_t* skybox_textures[6] = {};

namespace {

// Clipping a convex four-corner face adds at most one vertex per plane, so five planes give at
// most 9; clip also refuses to write past this bound.
constexpr int max_vertices = 20;
// Projection puts a camera-space point at screen (160 + 200·x/z, 100 + 200·y/z).
constexpr float focal = 200.0f;
// Span pixels per perspective divide; fill_span's shift by 4 when forming steps depends on this
// being 16.
constexpr int chunk = 16;

struct clip_vertex {
    float x, y, z, u, v, s;  // s: signed distance to the current plane
};
struct polygon {
    int count = 0;
    clip_vertex v[max_vertices];
};
struct plane {
    float nx, ny, nz, d;
};

struct skybox_state {
    // Index 0 is the near plane z = 10, 1 to 4 the left, right, top and bottom edges of the view.
    plane planes[5];
    // Row pointers into v_buffers[0]; skybox_draw uses only rows[0] as the frame base.
    std::uint16_t* rows[frame_height];
};
skybox_state sky;

// Sutherland-Hodgman against one plane.
void clip(const polygon& in, polygon& out, const plane& p)
{
    // The output is reset first, so an input that lies wholly outside leaves an empty polygon that
    // later planes pass through unchanged.
    out.count = 0;
    if (in.count == 0) return;
    clip_vertex v[max_vertices];
    for (int k = 0; k < in.count; ++k) {
        v[k] = in.v[k];
        // A vertex is inside where s >= 0, i.e. n·p >= d.
        v[k].s = p.nx * v[k].x + p.ny * v[k].y + p.nz * v[k].z - p.d;
    }
    for (int k = 0; k < in.count; ++k) {
        const clip_vertex& q = v[k];
        // The last vertex pairs with the first to close the polygon.
        const clip_vertex& r = v[k + 1 == in.count ? 0 : k + 1];
        if (q.s >= 0 && out.count < max_vertices) out.v[out.count++] = q;
        // An edge whose endpoints fall on opposite sides gets a new vertex at the crossing. For
        // example q.s = 3 and r.s = -1 give f = 0.75, three quarters of the way from q to r. Its s
        // is set to 0 because the next plane recomputes it.
        if ((q.s < 0) != (r.s < 0) && out.count < max_vertices) {
            const float f = q.s / (q.s - r.s);
            out.v[out.count++] = {q.x + (r.x - q.x) * f, q.y + (r.y - q.y) * f, q.z + (r.z - q.z) * f,
                                  q.u + (r.u - q.u) * f, q.v + (r.v - q.v) * f, 0};
        }
    }
}

// The three attributes interpolated linearly in screen space: 1/z, u/z, v/z.
struct attributes {
    // These are linear in screen space, unlike z, u and v themselves, so they can be stepped by
    // constant gradients.
    float w, uw, vw;
    attributes operator+(const attributes& o) const { return {w + o.w, uw + o.uw, vw + o.vw}; }
    attributes operator*(float f) const { return {w * f, uw * f, vw * f}; }
};

// One span: columns x0 .. x1 - 1 of `row`, attributes a at x0, steps per pixel d. The divide
// happens every 16 pixels; between, U and V (8.8 texels) step linearly.
// The fill has set the mode to round-down, so its conversions floor directly.
inline std::int32_t to_int(float x) { return round_down_i32(x); }

// 16 texels stepped linearly in 8.8 from (u, v); the texel address is V's high byte over U's.
inline std::uint16_t* run(std::uint16_t* __restrict p, int n, std::uint32_t u, std::uint32_t v, std::uint32_t du,
                          std::uint32_t dv, const std::uint16_t* __restrict texture)
{
    // The texel index is V's integer part times 256 plus U's integer part. For example u = 0x1234
    // and v = 0x5678 give 0x5600 | 0x12 = 0x5612. Masking wraps both coordinates every 256 texels,
    // which also covers negative steps in unsigned arithmetic.
    for (int i = 0; i < n; ++i) {
        p[i] = texture[(v & 0xFF00) | (u >> 8 & 0xFF)];
        u += du;
        v += dv;
    }
    return p + n;
}

#if defined(__x86_64__)
#define SKY_AVX2 __attribute__((target("avx2")))

// Eight texels stepped from (u, v): each is read as the 32-bit pair that holds it (inside the
// texture whatever the index), then shifted down when it is the pair's upper half.
SKY_AVX2 inline __m256i texels8(__m256i u, __m256i v, const int* pairs)
{
    // The index is the same as in run. The gather then reads the 32-bit word at idx / 2, and an
    // odd idx shifts by 16. For example idx 5 reads pair 2, texels 4 and 5, and shifts texel 5
    // down.
    const __m256i idx = _mm256_or_si256(_mm256_and_si256(v, _mm256_set1_epi32(0xFF00)),
                                        _mm256_and_si256(_mm256_srli_epi32(u, 8), _mm256_set1_epi32(0xFF)));
    const __m256i pair = _mm256_i32gather_epi32(pairs, _mm256_srli_epi32(idx, 1), 4);
    const __m256i shift = _mm256_slli_epi32(_mm256_and_si256(idx, _mm256_set1_epi32(1)), 4);
    return _mm256_and_si256(_mm256_srlv_epi32(pair, shift), _mm256_set1_epi32(0xFFFF));
}

SKY_AVX2 std::uint16_t* run16_avx2(std::uint16_t* p, std::uint32_t u, std::uint32_t v, std::uint32_t du,
                                   std::uint32_t dv, const std::uint16_t* texture)
{
    // Lane k starts at u + k·du, matching the k-th step of run. mullo keeps the low 32 bits, as
    // the scalar wrap does.
    const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
    const __m256i u0 = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(u)),
                                        _mm256_mullo_epi32(lanes, _mm256_set1_epi32(static_cast<int>(du))));
    const __m256i v0 = _mm256_add_epi32(_mm256_set1_epi32(static_cast<int>(v)),
                                        _mm256_mullo_epi32(lanes, _mm256_set1_epi32(static_cast<int>(dv))));
    // The second eight texels start eight steps further on.
    const __m256i u8 = _mm256_add_epi32(u0, _mm256_set1_epi32(static_cast<int>(du * 8)));
    const __m256i v8 = _mm256_add_epi32(v0, _mm256_set1_epi32(static_cast<int>(dv * 8)));
    const int* pairs = reinterpret_cast<const int*>(texture);
    // The pack works within 128-bit halves, leaving the texels in the order 0-3, 8-11, 4-7, 12-15.
    // Permuting the 64-bit quarters with 0xD8 restores order 0-15. Every value is at most 0xFFFF,
    // so the unsigned saturation never alters one.
    const __m256i packed = _mm256_packus_epi32(texels8(u0, v0, pairs), texels8(u8, v8, pairs));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), _mm256_permute4x64_epi64(packed, 0xD8));
    return p + 16;
}

bool use_avx2() { return passes_use(vector_paths::avx2); }
#else
bool use_avx2() { return false; }
#endif

void fill_span(std::uint16_t* row, int x0, int x1, attributes a, const attributes& d, const attributes& d16,
               const std::uint16_t* texture)
{
    // The choice is made once per span, not per chunk.
    [[maybe_unused]] const bool wide = use_avx2();
    int n = x1 - x0;
    if (n <= 0) return;
    std::uint16_t* p = row + x0;
    // 256/w is 256·z, so multiplying by u/z and v/z yields u and v directly in 8.8.
    float z = 256.0f / a.w;
    std::int32_t u = to_int(z * a.uw), v = to_int(z * a.vw);
    // Each full chunk divides at its far end and steps linearly from the last exact value. This
    // keeps the error from growing past 16 pixels.
    while (n >= chunk) {
        a = a + d16;
        z = 256.0f / a.w;
        const std::int32_t u1 = to_int(z * a.uw), v1 = to_int(z * a.vw);
        // Arithmetic shifts: the steps may be negative.
        const auto du = static_cast<std::uint32_t>((u1 - u) >> 4), dv = static_cast<std::uint32_t>((v1 - v) >> 4);
#if defined(__x86_64__)
        if (wide)
            p = run16_avx2(p, static_cast<std::uint32_t>(u), static_cast<std::uint32_t>(v), du, dv, texture);
        else
#endif
            p = run(p, chunk, static_cast<std::uint32_t>(u), static_cast<std::uint32_t>(v), du, dv, texture);
        u = u1;
        v = v1;
        n -= chunk;
    }
    // The remaining 1 to 15 pixels divide once at their end and use a floored step. This matches
    // the arithmetic shift used for full chunks. For example floor_div(-7, 2) is -3 - 1 = -4.
    if (n == 0) return;
    a = a + d * static_cast<float>(n);
    z = 256.0f / a.w;
    const std::int32_t u1 = to_int(z * a.uw), v1 = to_int(z * a.vw);
    auto floor_div = [](std::int32_t num, std::int32_t den) { return num / den - ((num % den != 0) && (num < 0)); };
    run(p, n, static_cast<std::uint32_t>(u), static_cast<std::uint32_t>(v), static_cast<std::uint32_t>(floor_div(u1 - u, n)),
        static_cast<std::uint32_t>(floor_div(v1 - v, n)), texture);
}

struct edge {
    // Both fields are 16.16, so x >> 16 is the pixel column.
    std::int32_t x, step;  // 16.16
};

edge edge_at(float x_top, float slope, float t)
{
    // The edge is evaluated t rows below its top vertex. Conversion uses the current mode, which
    // skybox_fill has just set to round-down.
    return {round_current_i32((t * slope + x_top) * 65536.0f), round_current_i32(slope * 65536.0f)};
}

}  // namespace

void skybox_fill(skybox_vertex a, skybox_vertex b, skybox_vertex c, const std::uint16_t* texture,
                 std::uint16_t* frame)
{
    struct vert {
        float x, y;
        attributes at;
    };
    vert v[3];
    const skybox_vertex in[3] = {a, b, c};
    for (int k = 0; k < 3; ++k) {
        // Each vertex carries 1/z, u/z and v/z so they interpolate linearly.
        const float w = 1.0f / in[k].z;
        // With every later conversion rounding down, the added halves make those floors round to
        // nearest. They also place row y's and column x's sample points at y + 0.5 and x + 0.5 of
        // the input coordinates.
        const float u = in[k].u + 0.5f, vv = in[k].v + 0.5f;
        v[k] = {in[k].x + 0.5f, in[k].y + 0.5f, {w, u * w, vv * w}};
    }
    // Three compare-swaps sort the vertices by y, so vertex 0 is the top and vertex 2 the bottom.
    if (v[0].y > v[1].y) std::swap(v[0], v[1]);
    if (v[0].y > v[2].y) std::swap(v[0], v[2]);
    if (v[1].y > v[2].y) std::swap(v[1], v[2]);
    // From here on every conversion rounds down, and the mode stays so for the rest of the show.
    set_round_mode(round_mode::down);
    const int y0i = round_current_i32(v[0].y), y1i = round_current_i32(v[1].y), y2i = round_current_i32(v[2].y);
    const int x0i = round_current_i32(v[0].x), x1i = round_current_i32(v[1].x), x2i = round_current_i32(v[2].x);
    // A triangle lying within one row or one column covers no sample points.
    if ((y0i == y1i && y1i == y2i) || (x0i == x1i && x1i == x2i)) return;
    const float x10 = v[1].x - v[0].x, x20 = v[2].x - v[0].x;
    const float y10 = v[1].y - v[0].y, y20 = v[2].y - v[0].y;
    // Twice the signed area. Zero means the vertices are collinear, and the gradient divisions
    // below need it nonzero.
    const float r = x20 * y10 - x10 * y20;
    if (r == 0.0f) return;
    // Solving a0 + gx·Δx + gy·Δy = a for the two edges from vertex 0 gives each attribute's change
    // per pixel in x and per row in y.
    auto grad_x = [&](float a0, float a1, float a2) { return ((a2 - a0) * y10 - (a1 - a0) * y20) / r; };
    auto grad_y = [&](float a0, float a1, float a2) { return ((a1 - a0) * x20 - (a2 - a0) * x10) / r; };
    const attributes ddx{grad_x(v[0].at.w, v[1].at.w, v[2].at.w), grad_x(v[0].at.uw, v[1].at.uw, v[2].at.uw),
                         grad_x(v[0].at.vw, v[1].at.vw, v[2].at.vw)};
    const attributes ddy{grad_y(v[0].at.w, v[1].at.w, v[2].at.w), grad_y(v[0].at.uw, v[1].at.uw, v[2].at.uw),
                         grad_y(v[0].at.vw, v[1].at.vw, v[2].at.vw)};
    const attributes d16 = ddx * static_cast<float>(chunk);

    // Slopes are dx/dy. A half that spans no integer row draws nothing, so its slope is set to 0
    // instead of dividing by a tiny height. s02 needs no guard: equal rows at 0 and 2 already
    // returned.
    const float s01 = y0i != y1i ? x10 / y10 : 0.0f;
    const float s02 = x20 / y20;
    const float s12 = y1i != y2i ? (v[2].x - v[1].x) / (v[2].y - v[1].y) : 0.0f;
    // The long edge 0→2 is on the left when the top is flat with vertex 1 to the right, when it
    // slopes no further right than 0→1, or when the bottom is flat with vertex 1 right of vertex
    // 2.
    const bool long_left = (y0i == y1i && v[1].x >= v[0].x) || (y0i != y1i && y1i != y2i && s02 <= s01) ||
                           (y0i != y1i && y1i == y2i && v[1].x >= v[2].x);

    // The long edge runs from vertex 0 through both halves; the short ones change at vertex 1.
    const float t0 = 1.0f - v[0].y + static_cast<float>(y0i);
    const float t1 = 1.0f - v[1].y + static_cast<float>(y1i);
    edge long_edge = edge_at(v[0].x, s02, t0);
    attributes left_at{}, left_step{};
    // Moving one row along the left edge shifts x by its slope, so the attributes change by
    // ddx·slope + ddy per row.
    if (long_left) {
        left_step = ddx * s02 + ddy;
        left_at = v[0].at + left_step * t0;
    }
    for (int half = 0; half < 2; ++half) {
        const int top = half == 0 ? y0i : y1i, bottom = half == 0 ? y1i : y2i;
        // A flat top or flat bottom leaves that half with no rows.
        if (top >= bottom) continue;
        const vert& tv = v[half];
        const float t = half == 0 ? t0 : t1;
        const float slope = half == 0 ? s01 : s12;
        // The short edge restarts at vertex 0 for the upper half and at vertex 1 for the lower
        // half. The long edge simply continues.
        edge short_edge = edge_at(tv.x, slope, t);
        if (!long_left) {
            left_step = ddx * slope + ddy;
            left_at = tv.at + left_step * t;
        }
        edge& left = long_left ? long_edge : short_edge;
        edge& right = long_left ? short_edge : long_edge;
        for (int y = top; y < bottom; ++y) {
            // Rows off the frame are skipped but still step the edges, so later rows stay in
            // place.
            if (y >= 0 && y < frame_height) {
                const int xl = left.x >> 16, xr = right.x >> 16;
                const float frac = static_cast<float>(left.x & 0xFFFF) * (1.0f / 65536.0f);
                // frac is how far the left edge lies into pixel xl. Adding ddx·(1 − frac) reaches
                // that pixel's sample point. The span then covers columns xl through xr − 1.
                const attributes first = left_at + ddx * (1.0f - frac);
                fill_span(frame + y * frame_width, std::max(xl, 0), std::min(xr, frame_width), first, ddx, d16,
                          texture);
            }
            // The addition is done in unsigned arithmetic so that it wraps instead of overflowing
            // a signed value.
            left.x = static_cast<std::int32_t>(static_cast<std::uint32_t>(left.x) + static_cast<std::uint32_t>(left.step));
            right.x = static_cast<std::int32_t>(static_cast<std::uint32_t>(right.x) + static_cast<std::uint32_t>(right.step));
            left_at = left_at + left_step;
        }
    }
}

void skybox_setup()
{
    for (int y = 0; y < frame_height; ++y) sky.rows[y] = v_buffers[0] + y * frame_width;
    // These are the half-angles subtended by 160 and 100 pixels at focal 200. Shrinking them
    // slightly keeps clipped vertices just inside 0..320 and 0..200 once projected.
    const double ax = std::atan2(160.0, 200.0) - 0.0001, ay = std::atan2(100.0, 200.0) - 0.0001;
    const auto cx = static_cast<float>(std::cos(ax)), sx = static_cast<float>(std::sin(ax));
    const auto cy = static_cast<float>(std::cos(ay)), sy = static_cast<float>(std::sin(ay));
    // This keeps z >= 10, so the projection divide is bounded.
    sky.planes[0] = {0, 0, 1, 10};
    // This keeps x/z >= −tan(ax), which projects to screen x >= 160 − 200·tan(ax), just above 0.
    // planes[2], [3] and [4] mirror it for the right, top and bottom edges.
    sky.planes[1] = {cx, 0, sx, 0};
    sky.planes[2] = {-cx, 0, sx, 0};
    sky.planes[3] = {0, cy, sy, 0};
    sky.planes[4] = {0, -cy, sy, 0};
}

void skybox_draw(float a, float b, float c)
{
    const double sa = sin_rounded(a), ca = cos_rounded(a), sb = sin_rounded(b), cb = cos_rounded(b);
    const double sc = sin_rounded(c), cc = cos_rounded(c);
    const float m[9] = {
        static_cast<float>(cc * sa + sc * sb * ca), static_cast<float>(cc * sb * ca - sc * sa), static_cast<float>(cb * ca),
        static_cast<float>(sc * sb * sa - cc * ca), static_cast<float>(sc * ca + cc * sb * sa), static_cast<float>(cb * sa),
        static_cast<float>(-sc * cb),               static_cast<float>(-cc * cb),               static_cast<float>(sb),
    };
    skybox_corner turned[8];
    for (int k = 0; k < 8; ++k) {
        const skybox_corner& p = skybox_corners[k];
        // Each corner is multiplied as a row vector by the 3×3 matrix m.
        turned[k] = {p.x * m[0] + p.y * m[3] + p.z * m[6], p.x * m[1] + p.y * m[4] + p.z * m[7],
                     p.x * m[2] + p.y * m[5] + p.z * m[8]};
    }
    std::uint16_t* const frame = sky.rows[0];
    for (int f = 0; f < 6; ++f) {
        polygon a_poly, b_poly;
        a_poly.count = 4;
        for (int k = 0; k < 4; ++k) {
            const skybox_corner& p = turned[skybox_face_corners[f][k]];
            // Corner k of every face takes texel coordinates skybox_face_uv[k], so each face maps
            // the full 256×256 texture.
            a_poly.v[k] = {p.x, p.y, p.z, skybox_face_uv[k][0], skybox_face_uv[k][1], 0};
        }
        polygon* in = &a_poly;
        polygon* out = &b_poly;
        // After each plane the buffers swap, so `in` always points at the latest output.
        for (const plane& p : sky.planes) {
            clip(*in, *out, p);
            std::swap(in, out);
        }
        // Fewer than three vertices means the face lies wholly outside the view.
        if (in->count < 3) continue;
        skybox_vertex s[max_vertices];
        for (int k = 0; k < in->count; ++k) {
            const clip_vertex& q = in->v[k];
            // The near plane guarantees z >= 10 here.
            s[k] = {160.0f + focal * q.x / q.z, 100.0f + focal * q.y / q.z, q.z, q.u, q.v};
        }
        // The clipped polygon is convex, so a fan from vertex 0 covers it with count − 2
        // triangles.
        for (int k = 1; k + 1 < in->count; ++k) skybox_fill(s[0], s[k], s[k + 1], skybox_textures[f], frame);
    }
}
