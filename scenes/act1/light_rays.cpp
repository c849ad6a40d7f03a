#include "scenes/act1/light_rays.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "geometry/blend.h"
#include "geometry/numeric.h"
#include "resources/heap.h"

std::uint8_t* ray_lerp_table = nullptr;
std::uint8_t* ray_mul_table = nullptr;
std::uint8_t* ray_angle_map = nullptr;
std::array<std::uint8_t, 256> ray_intensity{};

namespace {
constexpr double pi = std::numbers::pi;
constexpr int lerp_row = 512;
constexpr int angle_width = 640;
constexpr int angle_height = 400;
}  // namespace

void light_rays_build()
{
    ray_lerp_table = static_cast<std::uint8_t*>(h_alloc(64 * lerp_row, 9));
    ray_mul_table = static_cast<std::uint8_t*>(h_alloc(256 * 256, 16));
    ray_angle_map = static_cast<std::uint8_t*>(h_alloc(angle_width * angle_height, 6));
    for (int f = 0; f < 64; ++f)
        for (int d = -256; d < 256; ++d)
            ray_lerp_table[f * lerp_row + 256 + d] = static_cast<std::uint8_t>(round_nearest_i32(d * (f / 64.0)));
    for (int r = 0; r < 256; ++r)
        for (int j = 0; j < 256; ++j) ray_mul_table[r * 256 + j] = static_cast<std::uint8_t>(j * r / 256);
    for (int row = 0; row < angle_height; ++row) {
        const int j = row - angle_height / 2;
        for (int col = 0; col < angle_width; ++col) {
            const int k = col - angle_width / 2;
            const double a = (std::atan2(double(j), k + 0.1) + pi) * 256 / (2 * pi);
            ray_angle_map[row * angle_width + col] = static_cast<std::uint8_t>(trunc_i32(a));
        }
    }
}

void light_rays(float t, int cx0, int cy0, int ax, int ay, std::uint8_t* frame)
{
    // Conversions follow the current rounding mode, which is round-down whenever the show runs
    // this pass (the skybox fill has set it by then).
    float h = 0.0f, l = 0.0f;
    for (auto& gain : ray_intensity) {
        gain = static_cast<std::uint8_t>(
            round_current_i32(std::fabs(std::cos(1.02341 * t + l) * std::sin(double{h} + t)) * 90 + 140));
        h = static_cast<float>(h + 3 * pi / 64);
        l = static_cast<float>(l + 3 * pi / 128);
    }
    const int cx = cx0 + trunc_i32(std::sin(double{t}) * ax);
    const int cy = cy0 + trunc_i32(std::cos(double{t}) * ay);
    ray_pass(frame, cx, cy);
}

void ray_pass(std::uint8_t* frame, int cx, int cy)
{
    cx = std::clamp(cx, 0, frame_width - 1);
    cy = std::clamp(cy, 0, frame_height - 1);

    // 6-bit fixed-point sample positions 1.25 % across and 1 % down toward the light.
    constexpr double scale_x = 0.9875f, scale_y = 0.99f;
    struct column {
        std::int32_t x;             // left sample column
        const std::uint8_t* lerp;   // the row of its fraction, centred on difference 0
    };
    std::array<column, frame_width> cols;
    for (int x = 0; x < frame_width; ++x) {
        const std::int32_t s = round_current_i32(((x - cx) * scale_x + cx) * 64);
        cols[x] = {s >> 6, ray_lerp_table + (s & 63) * lerp_row + 256};
    }
    // The multiplication row of every direction's gain.
    std::array<const std::uint8_t*, 256> gain_row;
    for (int a = 0; a < 256; ++a) gain_row[a] = ray_mul_table + ray_intensity[a] * 256;

    auto pass_row = [&](int y) {
        const std::int32_t s = round_current_i32(((y - cy) * scale_y + cy) * 64);
        const std::uint8_t* const top = frame + (s >> 6) * frame_width;
        const std::uint8_t* const bottom = top + frame_width;
        const std::uint8_t* const lerp_y = ray_lerp_table + (s & 63) * lerp_row + 256;
        const std::uint8_t* const angle = ray_angle_map + (angle_height / 2 + y - cy) * angle_width + angle_width / 2 - cx;
        std::uint8_t* const out = frame + y * frame_width;
        auto visit = [&](int x) {
            const column c = cols[x];
            const unsigned q00 = top[c.x], q01 = bottom[c.x], q10 = top[c.x + 1], q11 = bottom[c.x + 1];
            const unsigned left = (q00 + lerp_y[static_cast<int>(q01 - q00)]) & 255;
            const unsigned right = (q10 + lerp_y[static_cast<int>(q11 - q10)]) & 255;
            const unsigned v = (left + c.lerp[static_cast<int>(right - left)]) & 255;
            const unsigned sum = out[x] + gain_row[angle[x]][v];
            out[x] = static_cast<std::uint8_t>(std::min(sum, 255u));
        };
        for (int x = cx; x < frame_width; ++x) visit(x);
        for (int x = cx - 1; x >= 0; --x) visit(x);
    };
    for (int y = cy; y < frame_height; ++y) pass_row(y);
    for (int y = cy - 1; y >= 0; --y) pass_row(y);
}
