#pragma once
// The polar kit: a picture sampled into a texture of 512 angles by 128 radii around a centre,
// filtered along the radius, and mapped back onto the screen. A radial blur or a light smear
// then becomes a one-dimensional filter along texture rows.
#include <cstdint>

inline constexpr int polar_angles = 512;
inline constexpr int polar_radii = 128;
inline constexpr int polar_texels = polar_angles * polar_radii;  // texel a * 128 + r
inline constexpr int polar_map_width = 640;
inline constexpr int polar_map_height = 400;
inline constexpr int box_div_size = 16384;

// Texel index of every screen offset (col - 320, row - 200) from a centre.
extern std::uint16_t* polar_map;
// Offset y * 320 + x of the picture pixel of every texel, for a centre at (160, 100).
extern std::uint16_t* polar_inverse_map;
// Table r (1..63) at (r - 1) * 16384: entry s = floor(s / r) & 255.
extern std::uint8_t* box_div_tables;
// Two 65,536-byte textures on 64 KB boundaries, cleared at load.
extern std::uint8_t* polar_tex_a;
extern std::uint8_t* polar_tex_b;

// Builds the maps, the division tables and fade8_table, and allocates both polar textures.
void polar_tables_build();

// T[i] = P[(polar_inverse_map[i] + dx + 320 * dy) mod 65536]. P is a 65,536-byte block: the
// 64,000 picture bytes followed by zeros, so samples past the picture read black.
void polar_sample(int dx, int dy, const std::uint8_t* picture, std::uint8_t* tex);
// D(x, y) = T[polar_map(160 - dx + x, 100 - dy + y)]: the inverse of polar_sample with the same
// (dx, dy). dx is kept within -160..160 and dy within -100..100 so the window stays in the map.
void polar_unwarp(int dx, int dy, const std::uint8_t* tex, std::uint8_t* dst);
// A trailing box of r texels (kept within 1..63) along every radius; dst must not be src.
void polar_blur(int r, const std::uint8_t* src, std::uint8_t* dst);
