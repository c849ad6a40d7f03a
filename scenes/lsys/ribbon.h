#pragma once
// The ribbon scene (165.0 to 178.0 s): over a still picture, four copies of a twisted textured
// band closed into a loop grow around the loop and keep turning, each drawn half transparent at
// its own distance and angle with the integer triangle filler.
#include <array>
#include <cstdint>

#include "geometry/vec.h"

inline constexpr int ribbon_rings = 128;
inline constexpr int ribbon_band = 3;  // vertices across the band
inline constexpr int ribbon_frequency = 2;  // waves around the loop
inline constexpr int ribbon_vertex_count = ribbon_rings * ribbon_band;
inline constexpr int ribbon_tri_count = 512;

// Vertex numbers a, b, c (3 * ring + place across the band) and texture coordinates for each.
struct ribbon_tri {
    std::int32_t a, b, c;
    std::int32_t ua, va, ub, vb, uc, vc;
};
static_assert(sizeof(ribbon_tri) == 9 * 4);

struct ribbon_point {
    std::int32_t x, y;
};

struct ribbon_data {
    std::uint8_t* texture = nullptr;  // m_text.gif, 256x256
    std::uint16_t* half_table = nullptr;  // its palette's colours, halved per field
    std::uint16_t* background = nullptr;  // tavelune.jpg; the fog scene wipes into it
    vec3* vertices = nullptr;  // ribbon_vertex_count
    ribbon_tri* tris = nullptr;  // ribbon_tris, ribbon_tri_count
    ribbon_point* screen = nullptr;  // ribbon_vertex_count
};
extern ribbon_data ribbon;

// Entry i = the colour table entry of palette colour i (6-bit components) halved per field.
void half_table_build(const std::uint8_t* palette6, std::uint16_t* table);
// The band's triangles ring by ring, four a ring, the last four closing the loop.
void ribbon_tris_build(ribbon_tri* tris);
// The loop's vertices for twist τ.
void ribbon_build(float twist);
// Projects every vertex with the view of angles α, β, γ at the given depth.
void ribbon_view(float alpha, float beta, float gamma, float depth);
// The four copies, each grown to g of its loop (nothing for g < 0), into tri_int_state's target.
void ribbon_draw(float growth, float b, float c, float d);
// The number of triangles each copy draws at growth g (g >= 0).
int ribbon_tris_drawn(float growth);
// One frame of the scene at t, for a scene that started in whole second T0; returns the frame.
std::uint16_t* ribbon_frame(float t, float whole_start);
