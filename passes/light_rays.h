#pragma once
// Light rays on an 8-bit intensity frame: every pixel gains a dimmed bilinear sample of the
// point slightly closer to the light, read while the frame is being rewritten from the light
// outward, so brightness travels along straight lines away from the light.
#include <array>
#include <cstdint>

// Row f (0..63), position 256 + d (d = -256..255): round(d * f / 64) as a two's-complement byte,
// so a + row[b - a] (mod 256) interpolates bytes a and b by f/64.
extern std::uint8_t* ray_lerp_table;
// 256 rows of 256 bytes on a 64 KB boundary: entry (r, j) = floor(j * r / 256).
extern std::uint8_t* ray_mul_table;
// 640x400 direction bytes around (320, 200): trunc((atan2(j, k + 0.1) + pi) * 256 / 2pi) & 255.
extern std::uint8_t* ray_angle_map;
// Gain of every direction, 140..230 (as a fraction of 256), refilled by every light_rays call.
extern std::array<std::uint8_t, 256> ray_intensity;

void light_rays_build();
// Fills ray_intensity from t, swings the light to (cx0 + trunc(sin t * ax), cy0 + trunc(cos t * ay))
// and runs ray_pass. The frame must sit in a 65,536-byte block.
void light_rays(float t, int cx0, int cy0, int ax, int ay, std::uint8_t* frame);
// The time t of a caller's whole-number phase: phase * 0.1, formed in double and rounded once
// to float (a product in single precision is a float step off for about one phase in five).
inline float ray_time(int phase) { return static_cast<float>(phase * 0.1); }
// The in-place pass with the light at (cx, cy), kept inside the frame.
void ray_pass(std::uint8_t* frame, int cx, int cy);
