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
bool clip_axis(std::int32_t& e0, std::int32_t& c0, std::int32_t& e1, std::int32_t& c1, std::int32_t lo, std::int32_t hi)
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

inline void add_pixel_checked(std::uint16_t* frame, int x, int y, std::uint16_t q)
{
    if (x >= 0 && x < width && y >= 0 && y < height) {
        std::uint16_t& p = frame[row_start[static_cast<std::size_t>(y)] + x];
        p = add565(p, q);
    }
}

// How one step lights the two pixels the line passes between, the nearer one taking the
// `near` share: one above the other as two pixels (x-major: the major axis runs along x), or
// side by side as one 32-bit pair, the left pixel in the low half (y-major).
struct across_rows {
    static constexpr int minor_pixels = height;
    static void add(std::uint16_t* frame, int column, int row, std::uint16_t near, std::uint16_t far)
    {
        std::uint16_t* const p = frame + row_start[static_cast<std::size_t>(row)] + column;
        p[0] = add565(p[0], near);
        p[width] = add565(p[width], far);
    }
    static void add_checked(std::uint16_t* frame, int column, int row, std::uint16_t near, std::uint16_t far)
    {
        add_pixel_checked(frame, column, row, near);
        add_pixel_checked(frame, column, row + 1, far);
    }
};
struct across_columns {
    static constexpr int minor_pixels = width;
    static void add(std::uint16_t* frame, int row, int column, std::uint16_t near, std::uint16_t far)
    {
        std::uint16_t* const p = frame + row_start[static_cast<std::size_t>(row)] + column;
        store_pair(p, sat_add_pair(load_pair(p), near | std::uint32_t{far} << 16));
    }
    static void add_checked(std::uint16_t* frame, int row, int column, std::uint16_t near, std::uint16_t far)
    {
        add_pixel_checked(frame, column, row, near);
        add_pixel_checked(frame, column + 1, row, far);
    }
};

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
inline std::int32_t nearest_whole(std::int32_t v)
{
    return static_cast<std::int32_t>((static_cast<std::uint32_t>(v) + half) & 0xFFFF0000u);
}
// The minor coordinate after moving major_moved along the major axis with gradient g.
inline std::int32_t minor_at(std::int32_t minor, std::int32_t major_moved, std::int32_t g)
{
    return minor + static_cast<std::int32_t>((std::int64_t{major_moved} * g) >> 16);
}

// One step per whole pixel of the major axis (M), from (M0, m0) to (M1, m1) in 16.16.
template <typename Across>
void draw_major(std::int32_t M0, std::int32_t m0, std::int32_t M1, std::int32_t m1, const std::uint16_t* shade,
                std::uint16_t* frame)
{
    if (M0 > M1) std::swap(M0, M1), std::swap(m0, m1);
    const std::int32_t g = round_current_i32(static_cast<double>(m1 - m0) / (M1 - M0) * 65536.0);

    const std::int32_t whole0 = nearest_whole(M0);
    const std::int32_t minor0 = minor_at(m0, whole0 - M0, g);
    if (minor0 + g < 0) return;
    const int first_pixel = whole0 >> 16;
    const endpoint_shares first = shares(shade, minor0, 65536u - ((static_cast<std::uint32_t>(M0) + half) & 0xFFFF));
    Across::add(frame, first_pixel, minor0 >> 16, first.b, first.a);

    const std::int32_t whole1 = nearest_whole(M1);
    const std::int32_t minor1 = minor_at(m1, whole1 - M1, g);
    const int last_pixel = whole1 >> 16;
    const endpoint_shares last = shares(shade, minor1, (static_cast<std::uint32_t>(M1) - half) & 0xFFFF);
    Across::add(frame, last_pixel, minor1 >> 16, last.b, last.a);

    // The interior runs at least once: on a line shorter than a pixel that step lies past the
    // end and may leave the frame, so then every pixel is checked.
    const int steps = std::max(1, last_pixel - first_pixel - 1);
    std::int32_t minor = minor0 + g;
    const std::int64_t minor_end = std::int64_t{minor} + std::int64_t{g} * (steps - 1);
    const bool inside = std::min<std::int64_t>(minor, minor_end) >= 0 &&
                        (std::max<std::int64_t>(minor, minor_end) >> 16) < Across::minor_pixels - 1;
    int major = first_pixel + 1;
    if (inside) {
        for (int n = steps; n > 0; --n, ++major, minor += g) {
            const std::uint32_t f = (static_cast<std::uint32_t>(minor) >> 8) & 255;
            Across::add(frame, major, minor >> 16, shade[255 - f], shade[f]);
        }
    } else {
        for (int n = steps; n > 0; --n, ++major, minor += g) {
            const std::uint32_t f = (static_cast<std::uint32_t>(minor) >> 8) & 255;
            Across::add_checked(frame, major, minor >> 16, shade[255 - f], shade[f]);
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
        if (dy != 0) draw_major<across_rows>(X0, Y0, X1, Y1, shade, frame);
    } else if (dx != 0) {
        draw_major<across_columns>(Y0, X0, Y1, X1, shade, frame);
    }
}
