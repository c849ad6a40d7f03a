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

namespace {

// One visited column: where it is, and the left column and fraction row of its sample.
struct ray_column {
    std::int32_t x;
    std::int32_t sample;
    const std::uint8_t* lerp;  // row of the fraction, centred on difference 0
};

// One visited row: its sample rows, fraction row and direction bytes.
struct ray_row {
    const std::uint8_t* top;     // sample row Y; Y + 1 follows it
    const std::uint8_t* lerp;
    const std::uint8_t* angle;   // direction of every pixel of the row, indexed by x
    std::uint8_t* out;
};

inline void ray_visit(const ray_row& r, const ray_column& c, const std::uint8_t* const* gain_row)
{
    const std::uint8_t* const top = r.top + c.sample;
    const unsigned q00 = top[0], q10 = top[1], q01 = top[frame_width], q11 = top[frame_width + 1];
    const unsigned left = (q00 + r.lerp[static_cast<int>(q01 - q00)]) & 255;
    const unsigned right = (q10 + r.lerp[static_cast<int>(q11 - q10)]) & 255;
    const unsigned v = (left + c.lerp[static_cast<int>(right - left)]) & 255;
    // Saturate without a branch: a sum of 256..510 has bit 8 set.
    const unsigned sum = r.out[c.x] + gain_row[r.angle[c.x]][v];
    r.out[c.x] = static_cast<std::uint8_t>(sum | (0u - (sum >> 8)));
}

// Rows are walked as a wavefront: row k of a group runs `lag` columns behind row k - 1, so
// several rows' chains of pixel-to-pixel dependencies overlap. Every read still sees what the
// row-by-row order gives it: a pixel reads only its own row at columns visited before it and
// the row before it at columns at most one step ahead of its own (that one with weight 0), and
// the row before is `lag` steps ahead.
template <int Group, int Lag>
void ray_rows(const ray_row* rows, int count, const ray_column* cols, const std::uint8_t* const* gain_row)
{
    int r = 0;
    for (; r + Group <= count; r += Group) {
        const ray_row* const g = rows + r;
        constexpr int ramp = (Group - 1) * Lag;
        for (int s = 0; s < frame_width + ramp; ++s) {
            if (s >= ramp && s < frame_width) {
                for (int k = 0; k < Group; ++k) ray_visit(g[k], cols[s - k * Lag], gain_row);
            } else {
                for (int k = 0; k < Group; ++k) {
                    const int step = s - k * Lag;
                    if (step >= 0 && step < frame_width) ray_visit(g[k], cols[step], gain_row);
                }
            }
        }
    }
    for (; r < count; ++r)
        for (int s = 0; s < frame_width; ++s) ray_visit(rows[r], cols[s], gain_row);
}

}  // namespace

void ray_pass(std::uint8_t* frame, int cx, int cy)
{
    cx = std::clamp(cx, 0, frame_width - 1);
    cy = std::clamp(cy, 0, frame_height - 1);

    // 6-bit fixed-point sample positions 1.25 % across and 1 % down toward the light.
    constexpr double scale_x = 0.9875f, scale_y = 0.99f;
    // Columns in visiting order: from the light rightward, then from left of it leftward.
    std::array<ray_column, frame_width> cols;
    for (int step = 0; step < frame_width; ++step) {
        const int x = step < frame_width - cx ? cx + step : frame_width - 1 - step;
        const std::int32_t s = round_current_i32(((x - cx) * scale_x + cx) * 64);
        cols[step] = {x, s >> 6, ray_lerp_table + (s & 63) * lerp_row + 256};
    }
    // Rows in visiting order: from the light downward, then from above it upward.
    std::array<ray_row, frame_height> rows;
    for (int step = 0; step < frame_height; ++step) {
        const int y = step < frame_height - cy ? cy + step : frame_height - 1 - step;
        const std::int32_t s = round_current_i32(((y - cy) * scale_y + cy) * 64);
        rows[step] = {frame + (s >> 6) * frame_width, ray_lerp_table + (s & 63) * lerp_row + 256,
                      ray_angle_map + (angle_height / 2 + y - cy) * angle_width + angle_width / 2 - cx,
                      frame + y * frame_width};
    }
    // The multiplication row of every direction's gain.
    std::array<const std::uint8_t*, 256> gain_row;
    for (int a = 0; a < 256; ++a) gain_row[a] = ray_mul_table + ray_intensity[a] * 256;

    // The rows above the light read the light's row, so they start when the lower part is done.
    const int below = frame_height - cy;
    ray_rows<8, 2>(rows.data(), below, cols.data(), gain_row.data());
    ray_rows<8, 2>(rows.data() + below, cy, cols.data(), gain_row.data());
}
