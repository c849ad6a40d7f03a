/*
 * Blends 16-bit pixels whose high and low bytes split a 5-6-5 colour. blend_table_build fills two
 * halves of 64 rows by 256 byte values, each entry being one byte's share of the pixel scaled by
 * w/63, so scaling a pixel takes two lookups and an add. The cross-fades choose a weight per pixel
 * from a byte map, from that map times the A pixel's brightness, or from a ramp shifted by a
 * phase, and add A at that weight to B at 63 minus it. zoom_map_build makes, once, a map from each
 * pixel to a source nearer the centre, and zoom_feedback mixes each pixel with its source in
 * place. The cross-fades read blend_table, so blend_table_build has to run before any of them.
 */
#include "geometry/blend.h"

#include <algorithm>
#include <cmath>

#include "geometry/numeric.h"
#include "resources/heap.h"

std::uint16_t* blend_table = nullptr;
std::uint16_t* zoom_map = nullptr;

namespace {

// Component c scaled by w/63: (c * f) * w with f the float nearest 1/63, rounded to nearest.
// Both products are exact in double, as they were in the original's extended precision.
int scaled(int c, int w)
{
    // Example: scaled(31, 32) is 31 * f * 32, about 15.75, which rounds to 16; w = 63 gives c back
    // and w = 0 gives 0.
    constexpr double f = static_cast<float>(1.0 / 63.0);
    return round_nearest_i32(c * f * w);
}

constexpr std::array<std::uint8_t, 256> make_lum_hi()
{
    std::array<std::uint8_t, 256> t{};
    // The high byte's brightness share is 10, plus its top four bits, plus twice its low three
    // bits, capped at 31: 0xFF gives min(31, 39) = 31.
    for (int h = 0; h < 256; ++h) t[h] = static_cast<std::uint8_t>(std::min(31, 10 + (h >> 4) + 2 * (h & 7)));
    return t;
}
constexpr std::array<std::uint8_t, 256> make_lum_lo()
{
    std::array<std::uint8_t, 256> t{};
    // The low byte adds 10 plus half its low five bits, so a pixel's total brightness runs from 20
    // to 56.
    for (int l = 0; l < 256; ++l) t[l] = static_cast<std::uint8_t>(10 + ((l & 31) >> 1));
    return t;
}
constexpr std::array<std::uint8_t, 192> make_wipe_ramp()
{
    std::array<std::uint8_t, 192> t{};
    // Zero through index 64, then rising by one to reach 63 at index 127, and flat after that.
    for (int n = 0; n < 192; ++n) t[n] = static_cast<std::uint8_t>(std::clamp(n - 64, 0, 63));
    return t;
}

}  // namespace

const std::array<std::uint8_t, 256> lum_hi = make_lum_hi();
const std::array<std::uint8_t, 256> lum_lo = make_lum_lo();
const std::array<std::uint8_t, 192> wipe_ramp = make_wipe_ramp();

std::uint16_t blend_part_hi(int w, int h)
{
    // The high byte holds red in its top five bits and green's top three bits in its low three;
    // each is scaled alone and shifted back to its 5-6-5 place, and blend_part_lo adds green's low
    // three bits and blue.
    return static_cast<std::uint16_t>(scaled(h >> 3, w) << 11 | scaled((h & 7) << 3, w) << 5);
}

std::uint16_t blend_part_lo(int w, int l) { return static_cast<std::uint16_t>(scaled(l >> 5, w) << 5 | scaled(l & 31, w)); }

void blend_table_build()
{
    // Row w (0..63) of the high half starts at w * 256, and the low half starts blend_half entries
    // further on; each call allocates a new table.
    blend_table = static_cast<std::uint16_t*>(h_alloc(2 * blend_half * sizeof(std::uint16_t), 16));
    for (int w = 0; w < 64; ++w)
        for (int v = 0; v < 256; ++v) {
            blend_table[w * 256 + v] = blend_part_hi(w, v);
            blend_table[blend_half + w * 256 + v] = blend_part_lo(w, v);
        }
}

std::uint16_t* zoom_map_build()
{
    // The map is built on the first call, and every later call returns that same map.
    if (zoom_map) return zoom_map;
    zoom_map = static_cast<std::uint16_t*>(h_alloc(frame_pixels * sizeof(std::uint16_t), 6));
    for (int y = 0; y < frame_height; ++y) {
        const double i = y - 100;
        for (int x = 0; x < frame_width; ++x) {
            const double j = x - 160;
            // Rows are pulled toward the centre by a factor of 0.48 to 0.8 and columns by 0.64 to
            // 0.8, waved by x and y and truncated toward zero. E.g. x = 0, y = 100 gives row 100
            // and column trunc(160 - 128 * 1.0) = 32.
            const int row = trunc_i32(100 + 0.8 * i * (0.8 + 0.2 * std::sin(0.043672 * j)));
            const int col = trunc_i32(160 + 0.8 * j * (0.9 + 0.1 * std::cos(0.009756 * i)));
            zoom_map[y * frame_width + x] = static_cast<std::uint16_t>(row * frame_width + col);
        }
    }
    return zoom_map;
}

namespace {

template <int S, unsigned M1, unsigned M2>
void feedback(std::uint16_t* frame, const std::uint16_t* map)
{
    auto visit_row = [frame, map](int y) {
        std::uint16_t* row = frame + y * frame_width;
        const std::uint16_t* src = map + y * frame_width;
        auto visit = [&](int x) {
            const unsigned p = row[x], q = frame[src[x]];
            // Per component, M1 clears the bits that would cross into the next field before p is
            // shifted down by S, and M2 does the same for q. With S = 1 the pixel becomes about
            // half itself and half its source; with S = 2 it becomes a quarter itself and three
            // quarters its source.
            row[x] = static_cast<std::uint16_t>(((p & M1) >> S) + q - ((q >> S) & M2));
        };
        // The pass runs from the centre outward. Because the map pulls toward the centre, a source
        // nearer the centre has already been rewritten in this pass when it is read, and another
        // order would give a different image.
        for (int x = frame_width / 2; x >= 0; --x) visit(x);
        for (int x = frame_width / 2 + 1; x < frame_width; ++x) visit(x);
    };
    for (int y = frame_height / 2; y >= 0; --y) visit_row(y);
    for (int y = frame_height / 2 + 1; y < frame_height; ++y) visit_row(y);
}

// The shared cross-fade: weight(i, a) gives the weight of pixel i, whose A value is a.
template <typename Weight>
inline void cross_fade(const std::uint16_t* a, const std::uint16_t* b, std::uint16_t* out, int n, Weight weight)
{
    const std::uint16_t* const hi = blend_table;
    const std::uint16_t* const lo = blend_table + blend_half;
    // Row 63 - w of either half sits at (63 << 8) - (w << 8) from the half's base.
    const std::uint16_t* const hi_mirror = hi + (63 << 8);
    const std::uint16_t* const lo_mirror = lo + (63 << 8);
    for (int i = 0; i < n; ++i) {
        const unsigned pa = a[i];
        const int pb = b[i];
        // Weight w reads row w for A and, through the mirrors, row 63 - w for B: weight 10 adds A
        // at 10/63 and B at 53/63.
        const int row = static_cast<int>(weight(i, pa)) << 8;
        out[i] = static_cast<std::uint16_t>(hi[row + static_cast<int>(pa >> 8)] + lo[row + static_cast<int>(pa & 255)] +
                                            hi_mirror[(pb >> 8) - row] + lo_mirror[(pb & 255) - row]);
    }
}

}  // namespace

void zoom_feedback(std::uint16_t* frame, const std::uint16_t* map, int selector)
{
    // Selector 0 gives the half-and-half mix, and any other value gives the quarter mix.
    if (selector == 0)
        feedback<1, 0xF7DE, 0x7BEF>(frame, map);
    else
        feedback<2, 0xE79C, 0x39E7>(frame, map);
}

void blend_by_map_n(const std::uint16_t* a, const std::uint16_t* b, const std::uint8_t* z, std::uint16_t* out,
                    int n)
{
    // Map values above 63 count as 63.
    cross_fade(a, b, out, n, [z](int i, unsigned) { return std::min(unsigned{z[i]}, 63u); });
}

void blend_by_map(const std::uint16_t* a, const std::uint16_t* b, const std::uint8_t* z, std::uint16_t* out)
{
    blend_by_map_n(a, b, z, out, frame_pixels);
}

void blend_by_map_lum(const std::uint16_t* a, const std::uint16_t* b, const std::uint8_t* z, std::uint16_t* out)
{
    const std::uint8_t* const lh = lum_hi.data();
    const std::uint8_t* const ll = lum_lo.data();
    cross_fade(a, b, out, frame_pixels, [=](int i, unsigned pa) {
        // The brightness (20..56) is scaled by z / 64 and capped at 63: pixel 0xFFFF with z = 64
        // gives 56.
        const unsigned brightness = (lh[pa >> 8] + ll[pa & 255]) & 255;
        return std::min(((brightness * z[i]) >> 6) & 255, 63u);
    });
}

void blend_wipe_n(const std::uint16_t* a, const std::uint16_t* b, const std::uint8_t* z, std::uint16_t* out,
                  int phase, int n)
{
    // The weight of every map value for this phase; sums past the ramp's end stay at 63.
    std::array<std::uint8_t, 256> weight;
    const int k = phase & 127;
    // Example: phase 100 gives k = 100, so map value 0 reads ramp[100] = 36 and values from 27 up
    // read 63. The clamp at 191 keeps v + k, which can reach 382, inside the ramp.
    for (int v = 0; v < 256; ++v) weight[v] = wipe_ramp[std::min(v + k, 191)];
    cross_fade(a, b, out, n, [&weight, z](int i, unsigned) { return unsigned{weight[z[i]]}; });
}

void blend_wipe(const std::uint16_t* a, const std::uint16_t* b, const std::uint8_t* z, std::uint16_t* out, int phase)
{
    blend_wipe_n(a, b, z, out, phase, frame_pixels);
}
