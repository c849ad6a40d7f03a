#pragma once
// The particle burst that ends the Julia scene: every lit pixel of a picture becomes a spark
// that is pushed sideways, falls as fast as it is bright, jitters and fades. The sparks are
// plotted into an 8-bit frame, smeared into a glow and added onto the picture.
#include <array>
#include <cstdint>

inline constexpr int particle_capacity = 2000;

// Positions in screen units: x = -1..1 spans columns 0..320 and y = -1..1 rows 0..200.
struct particle_system {
    std::array<float, particle_capacity> x{}, y{}, vx{}, vy{};
    std::array<std::int32_t, particle_capacity> brightness{}, base{};  // 0..255
    int count = 0;
    std::uint16_t* colours = nullptr;  // partsys.gif's palette as a colour table
};
extern particle_system particles;

// A spark for every non-zero pixel of a 320x200 picture, row by row, three draws of demo_rand
// each; "too many particles" when the count reaches the capacity.
void particle_add_picture(const std::uint8_t* picture);
// partsys.gif (its palette only) and partstar.gif.
void particle_load();

// Plots the sparks into work8, glows them, adds them onto frame through the particle colours,
// then moves them one frame on at demo time t (they fade from 197 s).
void particle_step(float t, std::uint16_t* frame);

// In place on a 320x200 8-bit frame: a forward pass spreads light down and to the right, a
// backward pass up and to the left, each pixel gaining half its neighbour across the row and
// half the running value along it.
void glow8(std::uint8_t* frame);
