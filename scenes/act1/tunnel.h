#pragma once
// The tunnel renderer. The wall texture is redrawn every frame by a one-dimensional voxel
// terrain pass (one floating-horizon silhouette per texture row); the tunnel itself is cast as
// 41x26 rays, one per corner of the 8x8 screen blocks, and filled by interpolating wall
// coordinates and shade between them. Integer and table driven throughout: no division, square
// root or trigonometry per frame.
#include <array>
#include <cstdint>

// Entry i = round(65536 sin(2 pi i / 1024)); the cosine of angle a is entry a + 256.
extern const std::array<std::int32_t, 1280> tunnel_sin;
// Ray (i, j) = (-160 + 8i, -100 + 8j, 180), row by row, i = 0..40, j = 0..25.
inline constexpr int ray_columns = 41;
inline constexpr int ray_rows = 26;
struct tunnel_ray {
    std::int32_t x, y, z;
};
extern const std::array<tunnel_ray, ray_columns * ray_rows> ray_grid;
// Entry 0 = 0, entry k = floor(65536 / k).
extern const std::array<std::int32_t, 256> tunnel_recip;
// Entry 256 + d: d wrapped into -120..120 the short way round 256 texels, times 32 (an 8.8
// step per pixel across 8 pixels).
extern const std::array<std::int32_t, 512> tunnel_step;
// Entry k = max(0, 50 - k).
extern const std::array<std::int32_t, 64> tunnel_shade;

// Built by tunnel_tables_build (the tunnel loader allocates them):
// rows h = 0..127 of 256 bytes, entry (h, a) = |trunc((35 + h) cos theta_a)|, theta_0 = -3 pi/2,
// theta_(a+1) = theta_a + 2 pi / 256 in single precision; 64 KB aligned.
extern std::uint8_t* ring_table;
// 256x256: trunc((atan2(y, x + 0.1) + pi) * 256 / 2pi) & 255 with x = col - 128, y = row - 128.
extern std::uint8_t* angle_map256;
// 512x512: a saw-tooth of trunc(sqrt(x^2 + y^2)) (x, y = -256..255), never 0.
extern std::uint8_t* radius_map;
// 64 rows of 256 5:6:5 colours, 128 KB aligned.
extern std::uint16_t* tunnel_ramp;

// Takes the four tables' blocks from the internal heap, in this order.
void tunnel_tables_alloc();
void tunnel_tables_build();
// Row i = the palette (8-bit components) scaled by i/64 with a small lift, in 5:6:5.
void tunnel_ramp_build(const std::uint8_t* palette, std::uint16_t* ramp);

// Redraws the spans of the wall texture `tex` (256x256) from the height picture (the colour
// picture follows 65,536 bytes after it), the wave row and the scroll k. The texture is filled
// as one run of bytes: a silhouette wider than its row runs on into the neighbouring rows, and
// only what would fall before row 0 or past row 255 is cut.
void terrain_texture(int k, const std::uint8_t* wave, const std::uint8_t* heights, const std::uint8_t* ring,
                     std::uint8_t* tex);
// Fills the 320x200 frame with the tunnel seen at angles a1..a3 (1024ths of a turn) and the
// depth offset (0..255), reading the wall texture `tex` through tunnel_ramp.
void tunnel_draw(int a1, int a2, int a3, int offset, const std::uint8_t* tex, std::uint16_t* target);

// The rotation and per-ray results, exposed for tests.
using tunnel_matrix = std::array<std::int32_t, 9>;
tunnel_matrix tunnel_rotation(int a1, int a2, int a3);
struct tunnel_sample {
    std::int32_t u, v, s;
};
tunnel_sample tunnel_cast(const tunnel_matrix& m, const tunnel_ray& ray, int offset);
