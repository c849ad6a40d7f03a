#pragma once
// Affinely textured triangles. tri_draw sorts the three vertex slots, works out edges and
// attribute gradients once per triangle in floating point, converts them to 16.16 and hands
// each half of the triangle to the current span filler, whose pixel loop only adds and looks up.
//
// Rows follow a top-left rule in y: row r is drawn when ceil(y_top) <= r < ceil(y_bottom); the
// last row of the target (Rows - 1) is never drawn. Spans cover ceil(left x) .. ceil(right x) - 1
// clipped to 0 and the right clip. Textures are 256x256 and repeat in both directions.
#include <cstdint>

// 16.16 two's complement; sums wrap.
using fixed16 = std::int32_t;
inline constexpr int fixed16_shift = 16;
inline constexpr fixed16 fixed16_one = 1 << fixed16_shift;

inline fixed16 fixed16_add(fixed16 a, fixed16 b)
{
    return static_cast<fixed16>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

struct tri_vertex {
    float x, y;  // screen pixels, y down; row r is the line y = r
    float u, v;  // texels
};

using span_filler = void (*)();

// Written by tri_draw, advanced by the span filler one row at a time.
struct tri_span {
    fixed16 left_x, left_x_step;
    fixed16 right_x, right_x_step;
    fixed16 left_u, left_u_step, u_step;
    fixed16 left_v, left_v_step, v_step;
    std::uint8_t* row;
    std::int32_t rows_left;
};

inline constexpr int tri_max_rows = 1024;

struct tri_state_record {
    tri_vertex slot[3];
    span_filler filler = nullptr;
    std::int32_t rows = 0;
    fixed16 right_clip = 0;
    std::int32_t row_step = 0;
    std::uint8_t* row_table[tri_max_rows] = {};
    const std::uint16_t* tex16 = nullptr;
    const std::uint8_t* tex8 = nullptr;
    const std::uint16_t* colour_table = nullptr;
    tri_span span{};
};

// The one rasterizer state; its settings persist from one caller to the next.
extern tri_state_record tri_state;

// Sets Rows, the right clip, the row step and the row table for a frame of width x rows pixels
// of bytes_per_pixel bytes, rows back to back.
void tri_set_target(void* frame, int width, int rows, int bytes_per_pixel);

// Draws the triangle in the vertex slots with the current filler. Leaves the slots reordered:
// slot 2 the top, slot 1 the middle, slot 0 the bottom vertex (for a flat top, slot 2 the left
// and slot 1 the right top vertex).
void tri_draw();

// Ceiling of a float read from its bits: 0 for zero, negative or denormal values, 1 below 1,
// 0x7FFFFFFF from 2^31 up.
std::int32_t ceil_pos(float f);

// The average of two pixels per 5:6:5 field, rounded down, without carries between fields.
constexpr std::uint16_t half_mix(std::uint16_t a, std::uint16_t b)
{
    return static_cast<std::uint16_t>(((a >> 1) & 0x7BEF) + ((b >> 1) & 0x7BEF));
}

// 8-bit texture to 16-bit target: texel 0 leaves the pixel, others write colour_table[texel].
void span_tex8_key();
// 16-bit texture to 16-bit target: writes the texel.
void span_tex16();
// 16-bit texture to 16-bit target: writes half_mix(texel, pixel).
void span_tex16_half();
// 8-bit texture to 8-bit target: writes min(255, pixel + texel).
void span_tex8_add();
