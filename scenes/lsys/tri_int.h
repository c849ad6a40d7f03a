#pragma once
// Half-transparent textured triangles with integer vertices: edges in 16.16, texture coordinates
// in 8.8 wrapping at 16 bits, every pixel becoming half of itself plus a halved texel colour.
//
// Rows run from the top vertex to the bottom one inclusive, except that a triangle with a flat
// bottom stops one row short. A row covers floor(left x + 0.5) .. floor(right x + 0.5) - 1, cut at
// 0 and at the right limit; texture coordinates start at the left edge's values with no
// sub-pixel correction, and a row cut at the left starts as if the hidden pixels had been drawn.
#include <cstdint>

#include "raster/tri.h"

struct tri_int_vertex {
    std::int32_t x, y;  // screen pixels
    std::int32_t u, v;  // texels; only the low 8 bits address the texture
};

struct tri_int_state_record {
    tri_int_vertex vertex[3];
    const std::uint8_t* texture = nullptr;  // 256x256
    const std::uint16_t* colours = nullptr;  // 256 colours, already halved
    std::int32_t rows = 0;  // rows of the target
    std::int32_t right_limit = 0;  // width + 1: a row starting at or beyond it is empty
    std::int32_t row_bytes = 0;
    std::uint16_t* row_table[tri_max_rows] = {};
    std::uint32_t du = 0, dv = 0;  // per pixel, 8.8, used modulo 2^16
};

// The one integer-triangle state; target, texture and colours persist between triangles.
extern tri_int_state_record tri_int_state;

// Rows, right limit (width + 1), row bytes and row table for a 16-bit frame.
void tri_int_set_target(std::uint16_t* frame, int width, int rows);

// Draws the triangle in tri_int_state.vertex.
void tri_int_half();
