#include "passes/light_rays.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "passes/blend.h"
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
    // ray_pass keeps the light inside the frame; the sums are formed wide so that a centre far
    // outside it cannot overflow on the way.
    const auto wide = [](std::int64_t v) { return static_cast<int>(std::clamp<std::int64_t>(v, INT32_MIN, INT32_MAX)); };
    const int cx = wide(std::int64_t{cx0} + trunc_i32(std::sin(double{t}) * ax));
    const int cy = wide(std::int64_t{cy0} + trunc_i32(std::cos(double{t}) * ay));
    ray_pass(frame, cx, cy);
}

namespace {

// One visited column in 64 bits: x in bits 0..15, the sample's left column X in bits 16..31,
// and the offset of its fraction's row in ray_lerp_table, centred on difference 0, from bit 32.
using ray_column = std::uint64_t;

// One visited row: its sample row Y (Y + 1 follows) and the row of its fraction, centred.
struct ray_row {
    const std::uint8_t* top;
    const std::uint8_t* lerp;
};

struct ray_consts {
    const std::uint8_t* lerp;            // ray_lerp_table
    const std::uint8_t* const* gain_row;  // ray_mul_table row of every direction's gain
};

inline void ray_visit(ray_row r, std::uint8_t* out, const std::uint8_t* angle, ray_column c, const ray_consts& k)
{
    const std::size_t x = c & 0xFFFF;
    const std::uint8_t* const top = r.top + ((c >> 16) & 0xFFFF);
    const std::uint8_t* const lerp_x = k.lerp + (c >> 32);
    // Differences index the centred rows directly (64-bit, so no widening per look-up).
    const std::ptrdiff_t q00 = top[0], q10 = top[1], q01 = top[frame_width], q11 = top[frame_width + 1];
    const std::ptrdiff_t left = static_cast<std::uint8_t>(q00 + r.lerp[q01 - q00]);
    const std::ptrdiff_t right = static_cast<std::uint8_t>(q10 + r.lerp[q11 - q10]);
    const std::uint8_t v = static_cast<std::uint8_t>(left + lerp_x[right - left]);
    // Saturate without a branch: a sum of 256..510 has bit 8 set.
    const unsigned sum = out[x] + k.gain_row[angle[x]][v];
    out[x] = static_cast<std::uint8_t>(sum | (0u - (sum >> 8)));
}

// Rows are walked as a wavefront: each row of a group of consecutive rows runs `Lag` columns
// behind the one before it, so the rows' chains of pixel-to-pixel dependencies overlap. Every
// read still sees what the row-by-row order gives it: a pixel reads its own row only at columns
// visited before it, and the row before it only at columns up to its own (and one further with
// weight 0), which that row, `Lag` steps ahead, has done. Dir is +1 for rows going down and -1
// going up; rows, output and directions of a group then lie at fixed distances.
template <int Group, int Lag, int Dir>
void ray_rows(const ray_row* rows, int count, std::uint8_t* out, const std::uint8_t* angle, const ray_column* cols,
              const ray_consts& k)
{
    constexpr std::ptrdiff_t out_step = Dir * frame_width, angle_step = Dir * angle_width;
    int r = 0;
    for (; r + Group <= count; r += Group, out += Group * out_step, angle += Group * angle_step) {
        ray_row g[Group];
        for (int j = 0; j < Group; ++j) g[j] = rows[r + j];
        constexpr int ramp = (Group - 1) * Lag;
        auto visit = [&](int j, int step) { ray_visit(g[j], out + j * out_step, angle + j * angle_step, cols[step], k); };
        for (int s = 0; s < ramp; ++s)
            for (int j = 0; j * Lag <= s; ++j) visit(j, s - j * Lag);
        for (int s = ramp; s < frame_width; ++s)
            for (int j = 0; j < Group; ++j) visit(j, s - j * Lag);
        for (int s = frame_width; s < frame_width + ramp; ++s)
            for (int j = 0; j < Group; ++j)
                if (s - j * Lag < frame_width) visit(j, s - j * Lag);
    }
    for (; r < count; ++r, out += out_step, angle += angle_step)
        for (int s = 0; s < frame_width; ++s) ray_visit(rows[r], out, angle, cols[s], k);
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
        const std::uint64_t lerp = static_cast<std::uint64_t>((s & 63) * lerp_row + 256);
        cols[step] = static_cast<std::uint64_t>(x) | static_cast<std::uint64_t>(s >> 6) << 16 | lerp << 32;
    }
    // Rows in visiting order: from the light downward, then from above it upward.
    std::array<ray_row, frame_height> rows;
    for (int step = 0; step < frame_height; ++step) {
        const int y = step < frame_height - cy ? cy + step : frame_height - 1 - step;
        const std::int32_t s = round_current_i32(((y - cy) * scale_y + cy) * 64);
        rows[step] = {frame + (s >> 6) * frame_width, ray_lerp_table + (s & 63) * lerp_row + 256};
    }
    // The multiplication row of every direction's gain.
    std::array<const std::uint8_t*, 256> gain_row;
    for (int a = 0; a < 256; ++a) gain_row[a] = ray_mul_table + ray_intensity[a] * 256;
    const ray_consts k{ray_lerp_table, gain_row.data()};

    // Directions of the light's row; the map is centred on the light.
    const std::uint8_t* const angle = ray_angle_map + angle_height / 2 * angle_width + angle_width / 2 - cx;
    // The rows above the light read the light's row, so they start when the lower part is done.
    const int below = frame_height - cy;
    ray_rows<4, 1, 1>(rows.data(), below, frame + cy * frame_width, angle, cols.data(), k);
    if (cy > 0) ray_rows<4, 1, -1>(rows.data() + below, cy, frame + (cy - 1) * frame_width, angle - angle_width, cols.data(), k);
}
