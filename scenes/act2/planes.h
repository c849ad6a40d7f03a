#pragma once
// Two parallel textured planes, a floor below and a ceiling above the viewer, fading to black
// towards the horizon. The view ray of every sixteenth pixel of a row is intersected exactly,
// in 32-bit integers (Cramer's rule, two divisions); the pixels between are stepped linearly,
// texture coordinates packed in one word and the shade level beside them.
#include <array>
#include <cstdint>

struct plane_vec {
    std::int32_t x, y, z;
};

// Floor origin, ceiling origin and the texture's u and v axes, in screen axes (x right, y down,
// z into the screen). The caller sets them before drawing.
struct plane_vector_set {
    plane_vec o1, o2, u, v;
};
extern plane_vector_set plane_vectors;

// The view ray of screen point (sx, sy), measured from the centre, is (sx, sy, plane_focal).
inline constexpr std::int32_t plane_focal = 128;

// Cross products of the vectors, z components already times the focal value, so that a dot
// product with a ray is x * sx + y * sy + z. Rebuilt by every draw.
struct plane_state_record {
    plane_vec n, p1, q1, p2, q2;
    // The last point's texture coordinates: a ray parallel to the planes keeps them.
    std::int32_t last_u = 0, last_v = 0;
};
extern plane_state_record plane_state;

// Entry k = clamp(k - 2, 0, 50): the shade level of a ray whose |N.r| >> 18 is k.
extern const std::array<std::uint8_t, 256> plane_levels;
inline constexpr int plane_level_cap = 50;

// 64 levels of 256 colours: level i is the palette times i/64, lifted towards white by a fog
// term 300 (i/64)^15 at the top levels. Level 0 is black.
extern std::uint16_t* plane_shade_table;
// planetex.gif: 256x256 texels, v selects the row.
extern std::uint8_t* plane_texture;

void plane_shade_table_build(const std::uint8_t* palette6, std::uint16_t* table);
void plane_load();

void plane_setup();

struct plane_hit {
    std::int32_t u, v, level;
};
// The texture coordinates (offsets u0, v0 added) and shade level where ray (sx, sy) meets the
// plane it faces. Uses the cross products of the last plane_setup.
plane_hit plane_ray(int sx, int sy, std::int32_t u0, std::int32_t v0);

// All 320x200 pixels of the frame: plane_draw overwrites them, plane_draw_half averages each
// with the pixel already there.
void plane_draw(std::int32_t u0, std::int32_t v0, std::uint16_t* frame);
void plane_draw_half(std::int32_t u0, std::int32_t v0, std::uint16_t* frame);

// Whether a draw's pixels depend on the draw before it: only when its first ray (the top left
// corner) runs parallel to the planes and so starts from the last coordinates left behind.
// Otherwise two draws with the same vectors and offsets give the same pixels and leave the same
// coordinates, and the second can be a copy of the first.
bool plane_draw_depends_on_last();
