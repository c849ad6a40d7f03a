/*
 * Turns the lit pixels of a picture into sparks in the shared `particles` system, then, once per
 * frame, plots them into `work8`, glows that buffer and adds it onto a 16-bit frame through
 * `particles.colours`. `particle_load` must run before `particle_step`, since it fills the colour
 * table and the sparks. The sparks' jitter comes from `demo_rand`, so their paths depend on its
 * sequence.
 */
#include "scenes/act2/particles.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "frame/loading.h"
#include "geometry/numeric.h"
#include "pictures/picture.h"
#include "pictures/sized.h"
#include "platform/pixel_format.h"
#include "resources/report.h"

particle_system particles;

namespace {

constexpr int frame_pixels = 320 * 200;

inline float rand_unit() { return static_cast<float>(demo_rand()) / 32767.0f; }

// `memcpy` reads the eight bytes without needing any alignment.
inline bool zero8(const std::uint8_t* p)
{
    std::uint64_t w;
    std::memcpy(&w, p, 8);
    return w == 0;
}

// One step of the glow: s = sat(A + B[p]), B[p] = sat(B[neighbour] / 2 + s), A = s / 2.
inline void glow_step(std::uint8_t* b, int p, int neighbour, unsigned& a)
{
    // For example, a = 100 and B[p] = 200 give s = 255; B[p] becomes 255 whatever its neighbour
    // holds, and a becomes 127.
    const unsigned s = std::min(a + b[p], 255u);
    b[p] = static_cast<std::uint8_t>(std::min((b[neighbour] >> 1) + s, 255u));
    a = s >> 1;
}

}  // namespace

void particle_add_picture(const std::uint8_t* picture)
{
    particle_system& ps = particles;
    for (int r = -100; r < 100; ++r)
        for (int j = -160; j < 160; ++j) {
            if (!picture[(r + 100) * 320 + j + 160]) continue;
            const int i = ps.count;
            const float r1 = rand_unit();
            const float r2 = rand_unit();
            // j / 160 maps column 0..319 to x = -1..0.99375, with up to ±0.015 of jitter.
            ps.x[i] = static_cast<float>((r1 - 0.5) * 0.03 + j * 0.00625);
            ps.y[i] = static_cast<float>((r2 - 0.5) * 0.03 + r * 0.01);
            // The sideways push grows with the distance from the centre column.
            ps.vx[i] = static_cast<float>(j * 0.001);
            ps.vy[i] = 0.0f;
            ps.brightness[i] = ps.base[i] = demo_rand() * 255 / 32767;
            // The count is checked after the write, so the write index always stays below the
            // capacity.
            if (++ps.count == particle_capacity) s_panic("too many particles");
        }
}

void particle_load()
{
    picture_record sys;
    l_loadpic("partsys.gif", sys, 2, 0);
    std::free(sys.pixels);  // only its palette is used
    std::uint8_t palette[768];
    l_palette6(palette);
    colortable_build(palette, &particles.colours, 9);
    particle_add_picture(load_picture8("particle_load", "partstar.gif", 2, 320, 200));
}

void glow8(std::uint8_t* frame)
{
    std::uint8_t* const b = frame;
    // Where the running value is 0 and a pixel and its neighbour are 0, the pixel stays 0 and
    // so does the running value: runs of black are passed over eight pixels at a time.
    unsigned a = 0;
    // The pass starts at row 1, column 1, so p - 320 is always inside the frame. A lit running
    // value must not be skipped, because it would light the black pixels.
    for (int p = 321; p < frame_pixels;) {
        if (a == 0 && p + 8 <= frame_pixels && zero8(b + p) && zero8(b + p - 320)) {
            p += 8;
            continue;
        }
        glow_step(b, p, p - 320, a);
        ++p;
    }
    a = 0;
    // Starting 321 before the end keeps p + 320 inside the frame; the test p >= 7 keeps the
    // eight-byte block b[p-7..p] inside it too.
    for (int p = frame_pixels - 321; p >= 0;) {
        if (a == 0 && p >= 7 && zero8(b + p - 7) && zero8(b + p - 7 + 320)) {
            p -= 8;
            continue;
        }
        glow_step(b, p, p + 320, a);
        --p;
    }
}

void particle_step(float t, std::uint16_t* frame)
{
    particle_system& ps = particles;
    // The glow works in place, so the buffer is cleared every step.
    std::memset(work8, 0, frame_pixels);
    for (int i = 0; i < ps.count; ++i) {
        // x = 1 maps to column 320, which the bounds test drops.
        const int px = round_current_i32(160.0 + 160.0 * ps.x[i]);
        const int py = round_current_i32(100.0 + 100.0 * ps.y[i]);
        if (px >= 0 && px < 320 && py >= 0 && py < 200)
            work8[py * 320 + px] = static_cast<std::uint8_t>(ps.brightness[i]);
    }
    glow8(work8);
    // The glow is black over most of the frame and black adds nothing: only lit runs are added.
    const std::uint16_t* const colours = ps.colours;
    for (int i = 0; i < frame_pixels; i += 8) {
        // A zero glow is skipped only when colour 0 adds nothing.
        if (colours[0] == 0 && zero8(work8 + i)) continue;
        for (int k = i; k < i + 8; k += 2) {
            const std::uint32_t add = colours[work8[k]] | std::uint32_t{colours[work8[k + 1]]} << 16;
            store_pair(frame + k, sat_add_pair(load_pair(frame + k), add));
        }
    }
    // At 197.5 s the fade is 100, so a spark with base 180 drops to 80.
    const double fade = (static_cast<double>(t) - 197.0) * 200.0;
    for (int i = 0; i < ps.count; ++i) {
        const float r1 = rand_unit();
        ps.x[i] = static_cast<float>(ps.x[i] + (ps.vx[i] + (r1 - 0.5) * 0.01));
        const float r2 = rand_unit();
        ps.y[i] = static_cast<float>(ps.y[i] + (ps.vy[i] + (r2 - 0.5) * 0.01));
        ps.vx[i] = static_cast<float>(ps.vx[i] * 0.1);
        // A spark of brightness 255 falls 0.0765, about 7.6 rows, on the next step.
        ps.vy[i] = static_cast<float>(ps.brightness[i] * 0.0003);
        // Once a spark reaches 0, it stays there.
        if (ps.brightness[i] != 0) ps.brightness[i] = std::max(0, trunc_i32(ps.base[i] - fade));
    }
}
