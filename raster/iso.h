#pragma once
// Iso-surfaces of an animated 22x22x22 field: key frames blended with a uniform cubic B-spline
// into iso_grid, then marching cubes over the 20x20x20 inner cells, far slab first, each
// triangle environment-mapped from its normal and drawn through tri_draw with whatever target
// and span filler the caller has set in tri_state.
#include <array>
#include <cstdint>
#include <span>

inline constexpr int iso_side = 22;
inline constexpr int iso_samples = iso_side * iso_side * iso_side;  // (x, y, z) at z * 484 + y * 22 + x
inline constexpr int iso_key_frames = 216;
inline constexpr int iso_positions = 211 * 64;  // iso_sample positions are 0 .. iso_positions - 1
inline constexpr std::uint32_t iso_file_size = 21296 + 215 * 10648;

// The working grid, rewritten by every iso_sample.
extern std::int16_t iso_grid[iso_samples];
// All key frames back to back, on the internal heap after iso_load.
extern std::int16_t* iso_frames;

// Projection and environment mapping. Callers change the centre and the two zooms between
// frames; the changes carry into later scenes.
struct iso_view_record {
    float centre_x = 160.0f;
    float centre_y = 100.0f;
    float focal = 256.0f;
    float depth_offset = 8192.0f;
    float env_scale = 127.0f;
    float env_offset = 128.0f;
    float zoom_even = 0.5f;  // cells whose corner-0 x + y is even (iso_polygonize_split)
    float zoom_odd = 1.5f;
};
extern iso_view_record iso_view;

// 256 cases of up to five triangles; each vertex is an edge given as its corners (A, B), six
// bytes a triangle, 0xFF after the last.
extern const std::array<std::array<std::uint8_t, 32>, 256> iso_tri_table;

// Reads the field animation and rebuilds the key frames from their byte differences. A file of
// any other size than iso_file_size is fatal.
void iso_load(const char* name);
// The same on bytes already in memory (name only for messages): iso_frames on the internal heap.
void iso_frames_build(std::span<const std::uint8_t> file, const char* name);
// Blends key frames p >> 6 .. (p >> 6) + 3 at t = (p & 63) / 64 into iso_grid (0 <= p < iso_positions;
// other positions are taken modulo iso_positions), rounding in the current mode.
void iso_sample(int p);
// The surface where the field crosses threshold (samples <= threshold are inside). Gradients at
// the outer layer are one-sided; a vertex without a normal takes the middle of the environment.
void iso_polygonize(std::int16_t threshold, const std::int16_t* grid);
// The same with each cell's focal length scaled by zoom_even or zoom_odd, checkerboard-wise.
void iso_polygonize_split(std::int16_t threshold, const std::int16_t* grid);
