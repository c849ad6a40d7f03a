#include "scenes/lsys/aa_line.h"

#include <algorithm>
#include <array>
#include <utility>

#include "geometry/numeric.h"

namespace {

constexpr int width = 320;
constexpr int height = 200;

// The window, in 16.16: x from 1.0 to 318.0, y from 1.0 to 198.0.
constexpr std::int32_t clip_left = 1 << 16;
constexpr std::int32_t clip_right = 318 << 16;
constexpr std::int32_t clip_top = 1 << 16;
constexpr std::int32_t clip_bottom = 198 << 16;
constexpr std::int32_t half = 0x8000;

// Start of every row, so a step looks its row up instead of multiplying.
constexpr std::array<int, height> row_start = [] {
    std::array<int, height> rows{};
    for (int r = 0; r < height; ++r) rows[static_cast<std::size_t>(r)] = r * width;
    return rows;
}();

// A coordinate in 16.16, rounded in the current mode; false for values that are not numbers
// or that 16.16 cannot hold.
bool to_fixed(float v, std::int32_t& out)
{
    const double scaled = static_cast<double>(v) * 65536.0;
    if (!(scaled >= -2147483648.0 && scaled <= 2147483647.0)) return false;
    out = round_current_i32(scaled);
    return true;
}

// The other coordinate where the line from (e0, c0) to (e1, c1) reaches e = edge.
std::int32_t along(std::int32_t c0, std::int32_t c1, std::int32_t e0, std::int32_t e1, std::int32_t edge)
{
    const double c = static_cast<double>(c0);
    return round_current_i32(c + (static_cast<double>(c1) - c) * (static_cast<double>(edge) - e0) /
                                     (static_cast<double>(e1) - e0));
}

// Clips endpoint 0 and then endpoint 1 against [lo, hi] in e, moving c along the line; false
// when both lie beyond the same edge.
bool clip_axis(std::int32_t& e0, std::int32_t& c0, std::int32_t& e1, std::int32_t& c1, std::int32_t lo,
               std::int32_t hi)
{
    if (e0 > hi) {
        if (e1 > hi) return false;
        c0 = along(c0, c1, e0, e1, hi);
        e0 = hi;
    } else if (e0 < lo) {
        if (e1 < lo) return false;
        c0 = along(c0, c1, e0, e1, lo);
        e0 = lo;
    }
    if (e1 > hi) {
        c1 = along(c0, c1, e0, e1, hi);
        e1 = hi;
    } else if (e1 < lo) {
        c1 = along(c0, c1, e0, e1, lo);
        e1 = lo;
    }
    return true;
}

// Adds q to pixel (x, y); the caller has checked the frame's bounds.
inline void add_pixel(std::uint16_t* frame, int x, int y, std::uint16_t q)
{
    std::uint16_t& p = frame[row_start[static_cast<std::size_t>(y)] + x];
    p = add565(p, q);
}

inline void add_pixel_checked(std::uint16_t* frame, int x, int y, std::uint16_t q)
{
    if (x >= 0 && x < width && y >= 0 && y < height) add_pixel(frame, x, y, q);
}

// Two horizontally adjacent pixels, the left one in the low half, as one saturating 32-bit add.
inline void add_pair(std::uint16_t* frame, int x, int y, std::uint16_t left, std::uint16_t right)
{
    std::uint16_t* const p = frame + row_start[static_cast<std::size_t>(y)] + x;
    store_pair(p, sat_add_pair(load_pair(p), left | std::uint32_t{right} << 16));
}

// An endpoint's shares: a to the pixel further along the minor axis, b to the nearer one. The
// gap is at most 65536, so b >> 8 may reach 256: the top of the shade row stands for it.
struct endpoint_shares {
    std::uint16_t a, b;
};
inline endpoint_shares shares(const std::uint16_t* shade, std::int32_t minor, std::uint32_t gap)
{
    const std::uint32_t a = ((static_cast<std::uint32_t>(minor) & 0xFFFF) * gap) >> 16;
    const std::uint32_t b = gap - a;
    return {shade[a >> 8], shade[std::min(b >> 8, 255u)]};
}

// (v + 0.5) with the fraction cleared: the whole pixel nearest to v.
// (v + 0.5) with the fraction cleared: the whole pixel nearest to v.
inline std::int32_t nearest_whole(std::int32_t v)
{
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(v) + half) & 0xFFFF0000u);
}
// The minor coordinate after moving major_moved along the major axis with gradient g.
inline std::int32_t minor_at(std::int32_t minor, std::int32_t major_moved, std::int32_t g)
{
    return minor + static_cast<std::int32_t>((std::int64_t{major_moved} * g) >> 16);
}

// One step per column; the line passes between rows r and r + 1.
void x_major(std::int32_t X0, std::int32_t Y0, std::int32_t X1, std::int32_t Y1, const std::uint16_t* shade,
             std::uint16_t* frame)
{
    if (X0 > X1) std::swap(X0, X1), std::swap(Y0, Y1);
    const std::int32_t g = round_current_i32(static_cast<double>(Y1 - Y0) / (X1 - X0) * 65536.0);

    const std::int32_t xe0 = nearest_whole(X0);
    const std::int32_t ye0 = minor_at(Y0, xe0 - X0, g);
    if (ye0 + g < 0) return;
    const int px0 = xe0 >> 16;
    const endpoint_shares first = shares(shade, ye0, 65536u - ((static_cast<std::uint32_t>(X0) + half) & 0xFFFF));
    add_pixel(frame, px0, (ye0 >> 16) + 1, first.a);
    add_pixel(frame, px0, ye0 >> 16, first.b);

    const std::int32_t xe1 = nearest_whole(X1);
    const std::int32_t ye1 = minor_at(Y1, xe1 - X1, g);
    const int px1 = xe1 >> 16;
    const endpoint_shares last = shares(shade, ye1, (static_cast<std::uint32_t>(X1) - half) & 0xFFFF);
    add_pixel(frame, px1, (ye1 >> 16) + 1, last.a);
    add_pixel(frame, px1, ye1 >> 16, last.b);

    // The interior runs at least once: on a line shorter than a pixel that step lies past the
    // end and may leave the frame, so then every pixel is checked.
    const int steps = std::max(1, px1 - px0 - 1);
    std::int32_t y = ye0 + g;
    const std::int64_t y_last = std::int64_t{y} + std::int64_t{g} * (steps - 1);
    const bool inside = std::min<std::int64_t>(y, y_last) >= 0 && (std::max<std::int64_t>(y, y_last) >> 16) < height - 1;
    int x = px0 + 1;
    if (inside) {
        for (int n = steps; n > 0; --n, ++x, y += g) {
            const std::uint32_t f = (static_cast<std::uint32_t>(y) >> 8) & 255;
            std::uint16_t* const p = frame + row_start[static_cast<std::size_t>(y >> 16)] + x;
            p[width] = add565(p[width], shade[f]);
            p[0] = add565(p[0], shade[255 - f]);
        }
    } else {
        for (int n = steps; n > 0; --n, ++x, y += g) {
            const std::uint32_t f = (static_cast<std::uint32_t>(y) >> 8) & 255;
            add_pixel_checked(frame, x, (y >> 16) + 1, shade[f]);
            add_pixel_checked(frame, x, y >> 16, shade[255 - f]);
        }
    }
}

// One step per row; the line passes between columns x and x + 1, added as one pair.
void y_major(std::int32_t X0, std::int32_t Y0, std::int32_t X1, std::int32_t Y1, const std::uint16_t* shade,
             std::uint16_t* frame)
{
    if (Y0 > Y1) std::swap(X0, X1), std::swap(Y0, Y1);
    const std::int32_t g = round_current_i32(static_cast<double>(X1 - X0) / (Y1 - Y0) * 65536.0);

    const std::int32_t ye0 = nearest_whole(Y0);
    const std::int32_t xe0 = minor_at(X0, ye0 - Y0, g);
    if (xe0 + g < 0) return;
    const int py0 = ye0 >> 16;
    const endpoint_shares first = shares(shade, xe0, 65536u - ((static_cast<std::uint32_t>(Y0) + half) & 0xFFFF));
    add_pair(frame, xe0 >> 16, py0, first.b, first.a);

    const std::int32_t ye1 = nearest_whole(Y1);
    const std::int32_t xe1 = minor_at(X1, ye1 - Y1, g);
    const int py1 = ye1 >> 16;
    const endpoint_shares last = shares(shade, xe1, (static_cast<std::uint32_t>(Y1) - half) & 0xFFFF);
    add_pair(frame, xe1 >> 16, py1, last.b, last.a);

    const int steps = std::max(1, py1 - py0 - 1);
    std::int32_t x = xe0 + g;
    const std::int64_t x_last = std::int64_t{x} + std::int64_t{g} * (steps - 1);
    const bool inside = std::min<std::int64_t>(x, x_last) >= 0 && (std::max<std::int64_t>(x, x_last) >> 16) < width - 1;
    int row = py0 + 1;
    if (inside) {
        for (int n = steps; n > 0; --n, ++row, x += g) {
            const std::uint32_t f = (static_cast<std::uint32_t>(x) >> 8) & 255;
            add_pair(frame, x >> 16, row, shade[255 - f], shade[f]);
        }
    } else {
        for (int n = steps; n > 0; --n, ++row, x += g) {
            const std::uint32_t f = (static_cast<std::uint32_t>(x) >> 8) & 255;
            add_pixel_checked(frame, x >> 16, row, shade[255 - f]);
            add_pixel_checked(frame, (x >> 16) + 1, row, shade[f]);
        }
    }
}

}  // namespace

void aa_line_add(float x0, float y0, float x1, float y1, const std::uint16_t* shade, std::uint16_t* frame)
{
    std::int32_t X0, Y0, X1, Y1;
    if (!to_fixed(x0, X0) || !to_fixed(y0, Y0) || !to_fixed(x1, X1) || !to_fixed(y1, Y1)) return;
    if (!clip_axis(X0, Y0, X1, Y1, clip_left, clip_right)) return;
    if (!clip_axis(Y0, X0, Y1, X1, clip_top, clip_bottom)) return;
    const std::int32_t dx = X1 - X0, dy = Y1 - Y0;
    if (std::abs(dx) >= std::abs(dy)) {
        if (dy != 0) x_major(X0, Y0, X1, Y1, shade, frame);
    } else if (dx != 0) {
        y_major(X0, Y0, X1, Y1, shade, frame);
    }
}
