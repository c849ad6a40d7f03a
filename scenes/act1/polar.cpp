#include "scenes/act1/polar.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "geometry/blend.h"
#include "geometry/numeric.h"
#include "resources/heap.h"
#include "scenes/act1/passes.h"

std::uint16_t* polar_map = nullptr;
std::uint16_t* polar_inverse_map = nullptr;
std::uint8_t* box_div_tables = nullptr;
std::uint8_t* polar_tex_a = nullptr;
std::uint8_t* polar_tex_b = nullptr;

namespace {

constexpr double pi = std::numbers::pi;
// 189: the distance from the centre to a corner of the 320x200 screen, rounded up.
constexpr double corner = 189.0;

void build_polar_map()
{
    constexpr float half_pi = static_cast<float>(pi / 2);
    for (int row = 0; row < polar_map_height; ++row) {
        const int j = row - polar_map_height / 2;
        for (int col = 0; col < polar_map_width; ++col) {
            const int k = col - polar_map_width / 2;
            const float theta = k == 0 ? (j >= 0 ? half_pi : -half_pi) : static_cast<float>(std::atan2(j, k));
            const int r = std::min(trunc_i32(std::sqrt(double(j * j + k * k)) * 128 / corner), polar_radii - 1);
            const float turned = static_cast<float>(theta + pi);
            const int a = std::min(trunc_i32(turned / (2 * pi) * polar_angles), polar_angles - 1);
            polar_map[row * polar_map_width + col] = static_cast<std::uint16_t>(a * polar_radii + r);
        }
    }
}

void build_polar_inverse_map()
{
    for (int a = 0; a < polar_angles; ++a) {
        const double theta = a * 2 * pi / polar_angles + pi;
        for (int r = 0; r < polar_radii; ++r) {
            const double len = r * corner / 128;
            const int x = std::clamp(trunc_i32(len * std::cos(theta)), -160, 159);
            const int y = std::clamp(trunc_i32(len * std::sin(theta)), -100, 99);
            polar_inverse_map[a * polar_radii + r] =
                static_cast<std::uint16_t>((y + frame_height / 2) * frame_width + x + frame_width / 2);
        }
    }
}

void build_box_div_tables()
{
    for (int r = 1; r <= 63; ++r)
        for (int s = 0; s < box_div_size; ++s)
            box_div_tables[(r - 1) * box_div_size + s] = static_cast<std::uint8_t>(s / r);
}

}  // namespace

void polar_tables_build()
{
    polar_inverse_map = static_cast<std::uint16_t*>(h_alloc(polar_texels * sizeof(std::uint16_t), 6));
    polar_map = static_cast<std::uint16_t*>(h_alloc(polar_map_width * polar_map_height * sizeof(std::uint16_t), 6));
    polar_tex_a = static_cast<std::uint8_t*>(h_alloc(polar_texels, 16));
    polar_tex_b = static_cast<std::uint8_t*>(h_alloc(polar_texels, 16));
    std::memset(polar_tex_a, 0, polar_texels);
    std::memset(polar_tex_b, 0, polar_texels);
    box_div_tables = static_cast<std::uint8_t*>(h_alloc(63 * box_div_size, 6));
    build_polar_map();
    build_polar_inverse_map();
    build_box_div_tables();
    fade8_table_build();
}

void polar_sample(int dx, int dy, const std::uint8_t* picture, std::uint8_t* tex)
{
    const unsigned shift = static_cast<unsigned>(dx + frame_width * dy);
    const std::uint16_t* const map = polar_inverse_map;
    for (int i = 0; i < polar_texels; ++i) tex[i] = picture[(map[i] + shift) & 0xFFFF];
}

void polar_unwarp(int dx, int dy, const std::uint8_t* tex, std::uint8_t* dst)
{
    dx = std::clamp(dx, -160, 160);
    dy = std::clamp(dy, -100, 100);
    const std::uint16_t* row = polar_map + (frame_height / 2 - dy) * polar_map_width + frame_width / 2 - dx;
    for (int y = 0; y < frame_height; ++y, row += polar_map_width, dst += frame_width)
        for (int x = 0; x < frame_width; ++x) dst[x] = tex[row[x]];
}

void polar_blur(int r, const std::uint8_t* src, std::uint8_t* dst)
{
    r = std::clamp(r, 1, 63);
    const std::uint8_t* const quotient = box_div_tables + (r - 1) * box_div_size;
    for (int a = 0; a < polar_angles; ++a, src += polar_radii, dst += polar_radii) {
        int s = 0;
        int i = 0;
        for (; i < r; ++i) {
            s += src[i];
            dst[i] = quotient[s];
        }
        for (; i < polar_radii - r; ++i) {
            s += src[i] - src[i - r];
            dst[i] = quotient[s];
        }
        // The window empties: the last r source texels are never added.
        for (; i < polar_radii; ++i) {
            s -= src[i - r];
            dst[i] = quotient[s];
        }
    }
}
