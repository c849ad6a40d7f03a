/*
 * Builds and draws the ribbon scene. ribbon_load loads the texture and the background, halves the
 * palette into 5:6:5 colours and builds the fixed triangle list once. Each ribbon_frame copies the
 * background into the second v_buffers frame and rebuilds the loop's 384 vertices for the current
 * twist. Then, for each of four copies, it projects the vertices with that copy's angle offset and
 * depth, and passes the first n triangles to tri_int_half. tri_int_state carries the texture,
 * colour table and target between these calls. ribbon_scene sets the target before the first
 * frame.
 */
#include "scenes/lsys/ribbon.h"

#include <array>
#include <cmath>
#include <cstring>

#include "frame/clock.h"
#include "frame/scene_frame.h"
#include "frame/scenes.h"
#include "geometry/numeric.h"
#include "passes/blend.h"
#include "pictures/picture.h"
#include "pictures/sized.h"
#include "platform/pixel_format.h"
#include "platform/window.h"
#include "resources/heap.h"
#include "scenes/lsys/tri_int.h"

ribbon_data ribbon;

namespace {

constexpr std::size_t frame_bytes = frame_pixels * sizeof(std::uint16_t);

inline float f(double x) { return static_cast<float>(x); }

// Texture column of place j across the band, row of ring r: 0, 85, 170 and 6r.
inline std::int32_t band_u(int j) { return trunc_i32(static_cast<float>(j) * 85.333336f); }
inline std::int32_t ring_v(int r) { return 3 * trunc_i32(2.0 * r); }

struct copy_view {
    float offset, depth;
};
// Each copy's offset is added to all three view angles and its depth to every projected z. The
// copies are drawn in table order, each one over those before it.
constexpr std::array<copy_view, 4> copies = {{{0.6f, 400.0f}, {0.4f, 300.0f}, {0.8f, 500.0f}, {0.2f, 200.0f}}};

}  // namespace

void half_table_build(const std::uint8_t* palette6, std::uint16_t* table)
{
    for (int i = 0; i < 256; ++i) {
        const unsigned r = palette6[3 * i], g = palette6[3 * i + 1], b = palette6[3 * i + 2];
        // Red and blue drop one bit to fit 5 bits, while green's 6 bits go in whole. Shifting
        // right one and masking with 0x7BEF halves each field. White (63, 63, 63) packs to 0xFFFF
        // and halves to 0x7BEF.
        const unsigned c = ((r >> 1) << 11) + (g << 5) + (b >> 1);
        table[i] = static_cast<std::uint16_t>((c >> 1) & 0x7BEF);
    }
}

void ribbon_tris_build(ribbon_tri* tris)
{
    // Each join gives two triangles for each of the two strips across the band, so four per pair
    // of rings. 127 joins between neighbours plus the closing join make 128 * 4 = 512, which is
    // ribbon_tri_count.
    int n = 0;
    // Ring r joins ring `next`, whose rows start at v_next (768 where the loop closes).
    const auto join = [&](int r, int next, std::int32_t v_r, std::int32_t v_next) {
        for (int j = 0; j < 2; ++j) {
            const std::int32_t u0 = band_u(j), u1 = band_u(j + 1);
            const std::int32_t a = 3 * r + j, b = 3 * next + j;
            tris[n++] = {a, a + 1, b, u0, v_r, u1, v_r, u0, v_next};
            tris[n++] = {a + 1, b, b + 1, u1, v_r, u0, v_next, u1, v_next};
        }
    };
    for (int r = 0; r + 1 < ribbon_rings; ++r) join(r, r + 1, ring_v(r), ring_v(r + 1));
    // The closing join runs v from 762 on to 768 instead of back to ring_v(0) = 0. The filler
    // keeps only the low 8 bits of the texture row, so 768 lands on the same row as 0 while v
    // still steps forward.
    join(ribbon_rings - 1, 0, 762, 768);
}

void ribbon_load()
{
    static constexpr const char* who = "ribbon_load";
    ribbon.texture = load_picture8(who, "m_text.gif", 16, 256, 256);
    std::array<std::uint8_t, 768> palette{};
    l_palette6(palette.data());
    ribbon.half_table = static_cast<std::uint16_t*>(h_alloc(256 * sizeof(std::uint16_t), 9));
    half_table_build(palette.data(), ribbon.half_table);
    ribbon.background = load_picture16(who, "tavelune.jpg", 2, frame_width, frame_height);
    ribbon.vertices = static_cast<vec3*>(h_alloc(ribbon_vertex_count * sizeof(vec3), 2));
    ribbon.tris = static_cast<ribbon_tri*>(h_alloc(ribbon_tri_count * sizeof(ribbon_tri), 2));
    ribbon.screen = static_cast<ribbon_point*>(h_alloc(ribbon_vertex_count * sizeof(ribbon_point), 2));
    ribbon_tris_build(ribbon.tris);
}

void ribbon_build(float twist)
{
    constexpr float ring_angle = static_cast<float>(2.0 * 3.14159265358979323846 / ribbon_rings);
    constexpr double k = ribbon_frequency;
    float theta = 0.0f;
    vec3* v = ribbon.vertices;
    // At ring angle theta, rim p lies at radius 100 + 60 cos(2 theta) and rim q at 100 - 60 cos(2
    // theta); their heights use 2 theta shifted by w. v[0] is p, v[1] a third of the way to q and
    // v[2] two thirds. At theta = 0 the radii are 160 and 40, so the three x values are 160, 120
    // and 80.
    for (int i = 0; i < ribbon_rings; ++i, theta += ring_angle) {
        const double wave = cos_rounded(k * theta);
        const float rho1 = f(100.0 + 60.0 * wave), rho2 = f(100.0 - 60.0 * wave);
        const float w = f(3.0 * sin_rounded(static_cast<double>(theta) + twist));
        const double ct = cos_rounded(theta), st = sin_rounded(theta);
        const vec3 p{f(ct * rho1), f(st * rho1), f(60.0 * sin_rounded(k * (static_cast<double>(theta) + w)))};
        const vec3 q{f(ct * rho2), f(st * rho2), f(-60.0 * sin_rounded(k * (static_cast<double>(theta) - w)))};
        const vec3 third{f((static_cast<double>(q.x) - p.x) / 3.0), f((static_cast<double>(q.y) - p.y) / 3.0),
                         f((static_cast<double>(q.z) - p.z) / 3.0)};
        v[0] = p;
        v[1] = vec_add(v[0], third);
        v[2] = vec_add(v[1], third);
        v += ribbon_band;
    }
}

// GCC's vectorised form of the projection loop put one vertex a pixel away from where the
// plain loop puts it (at 176.77 s on the fixed 60 Hz step; GCC at -O1, clang and the browser build
// agree). The loop runs 384 times a frame: the plain form costs nothing that shows.
#if defined(__GNUC__) && !defined(__clang__)
#define RIBBON_PLAIN_LOOPS __attribute__((optimize("no-tree-vectorize")))
#else
#define RIBBON_PLAIN_LOOPS
#endif

RIBBON_PLAIN_LOOPS void ribbon_view(float alpha, float beta, float gamma, float depth)
{
    const double sa = sin_rounded(alpha), ca = cos_rounded(alpha);
    const double sb = sin_rounded(beta), cb = cos_rounded(beta);
    const double sg = sin_rounded(gamma), cg = cos_rounded(gamma);
    const double rows[3][3] = {
        {cb * cg, cb * sg, -sb},
        {sa * sb * cg - ca * sg, sa * sb * sg + ca * cg, sa * cb},
        {ca * sb * cg + sa * sg, ca * sb * sg - sa * cg, ca * cb},
    };
    // Each column of the rotation is scaled (x by 352, y by 292.6, z by 1.1), so dividing by the
    // depth-shifted z gives pixels directly. With all angles 0 and depth 400, vertex (100, 0, 0)
    // gives sx = 35,200 and sz = 400, and lands at (248, 100).
    constexpr double scale[3] = {352.0, 292.6, 1.1};
    mat3 m;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) m(r, c) = f(rows[r][c] * scale[c]);
    for (int i = 0; i < ribbon_vertex_count; ++i) {
        const double x = ribbon.vertices[i].x, y = ribbon.vertices[i].y, z = ribbon.vertices[i].z;
        const double sx = x * m(0, 0) + y * m(1, 0) + z * m(2, 0);
        const double sy = x * m(0, 1) + y * m(1, 1) + z * m(2, 1);
        const double sz = x * m(0, 2) + y * m(1, 2) + z * m(2, 2) + depth;
        // The products are taken in double from the matrix entries already rounded to float.
        // Positions are rounded in the current rounding mode around the centre (160, 100).
        ribbon.screen[i] = {round_current_i32(160.0 + sx / sz), round_current_i32(100.0 + sy / sz)};
    }
}

// Four triangles (one ring join) are added per 1/128 of growth. g = 0.5 gives 4 * 64 = 256, and
// both g = 1 and any g above 1 give 512.
int ribbon_tris_drawn(float growth) { return growth > 1.0f ? ribbon_tri_count : 4 * trunc_i32(128.0 * growth); }

void ribbon_draw(float growth, float b, float c, float d)
{
    if (growth < 0) return;
    const int n = ribbon_tris_drawn(growth);
    // The texture and colour table are set once for all copies. Each copy then overwrites
    // ribbon.screen with its own projection, so its triangles must be drawn before the next copy's
    // view is taken.
    tri_int_state.texture = ribbon.texture;
    tri_int_state.colours = ribbon.half_table;
    for (const copy_view& copy : copies) {
        ribbon_view(b + copy.offset, c + copy.offset, d + copy.offset, copy.depth);
        for (int k = 0; k < n; ++k) {
            const ribbon_tri& t = ribbon.tris[k];
            const ribbon_point pa = ribbon.screen[t.a], pb = ribbon.screen[t.b], pc = ribbon.screen[t.c];
            tri_int_state.vertex[0] = {pa.x, pa.y, t.ua, t.va};
            tri_int_state.vertex[1] = {pb.x, pb.y, t.ub, t.vb};
            tri_int_state.vertex[2] = {pc.x, pc.y, t.uc, t.vc};
            tri_int_half();
        }
    }
}

std::uint16_t* ribbon_frame(float t, float whole_start)
{
    std::uint16_t* const frame0 = v_buffers[0];
    std::uint16_t* const frame1 = v_buffers[1];
    const float delta = t - whole_start;
    // ribbon_draw fills frame1 only because ribbon_scene set the filler's target to v_buffers[1].
    std::memcpy(frame1, ribbon.background, frame_bytes);
    ribbon_build(f(1.6299 * delta));
    const float b = 1.3f, c = f(0.1451 * delta), d = f(0.742 * delta + 1.5);
    // From 173.0 s on the loop is whole (at exactly 173.0 as well, so no frame drops it).
    if (t >= 165.5f && t < 173.0f)
        ribbon_draw(f((t - 165.5f) * 0.13333333333333333), b, c, d);
    else if (t >= 173.0f)
        ribbon_draw(1.0f, b, c, d);
    // A doubled, saturated copy for whatever follows.
    sat_add16(frame1, frame1, frame_bytes, frame0);
    return frame1;
}

std::uint8_t ribbon_scene()
{
    tri_int_set_target(v_buffers[1], frame_width, frame_height);
    // The start is the clock reading truncated to a whole second. The twist and angles of frame t
    // use delta = t minus that second.
    const auto whole_start = static_cast<float>(trunc_i32(demo_seconds()));
    return scene_frame(178.0f, [whole_start](float t) { return ribbon_frame(t, whole_start); });
}
