#pragma once
// The light-logo scene: a light behind a logo shines out through it. The logo is sampled into a
// polar texture around the light, every ray is smeared outward by a running average, and the
// result, mapped back and softened, picks the brightness row of a colour ramp of the light map.
#include <cstdint>

#include "passes/track.h"

inline constexpr int light_map_width = 640;
inline constexpr int light_map_height = 400;

// 64 rows of 256 5:6:5 colours on a 128 KB boundary: row i is the light map's palette at
// brightness i (low rows darken, high rows overexpose toward white).
extern std::uint16_t* light_ramp;
// 256 rows of 256 bytes on a 64 KB boundary: entry (i, j) = (i * j) >> 8.
extern std::uint8_t* scale_table;
extern track llogo_track;
// velmora.jpg, the engine logo picture; the start scene cross-fades into it.
extern std::uint16_t* light_background;

struct light_logo_pictures {
    std::uint8_t* logo = nullptr;      // lightlo1.gif in a polar_sample source block
    std::uint8_t* light_map = nullptr;  // lightmap.gif, 640x400, 64 KB aligned
    std::uint8_t palette[768] = {};     // the light map's palette, 6-bit components
};
extern light_logo_pictures light_logo_data;

void light_logo_load();
std::uint8_t light_logo_run();

// Parts of the loader, for tests.
void light_ramp_build(const std::uint8_t* palette6);
void scale_table_build();
// Reads llogo.scr (records of value, bias, time; at most 30) into llogo_track.
void llogo_track_load();
// The same from the text the script reader holds (the track's keys go on the internal heap).
void llogo_track_read();

// Per ray (a texture row): D[i] = strength-scaled mean of S[0..i] up to radius 63, then the
// mean of the last 63 of the inner 64 texels sliding out, so the light fades toward the rim.
void light_smear(int strength, const std::uint8_t* src, std::uint8_t* dst);
// In place, rows 1..198 and columns 1..318: F = (F + right + left + up) >> 2, where the left and
// upper neighbours are already softened.
void smooth4(std::uint8_t* frame);
// D(x, y) = ramp[F(x, y) >> 2][L(160 - dx + x, 100 - dy + y)] over the 640x400 light map L.
void light_shade(int dx, int dy, const std::uint8_t* frame, const std::uint8_t* light_map,
                 const std::uint16_t* ramp, std::uint16_t* dst);

// The light's offset from the centre in each phase, and the zoom and white of the last one.
struct light_zoom {
    float z;
    int white;
};
light_zoom light_zoom_at(float s);
// The source rectangle of the zoom at time s.
struct zoom_rect_record;
zoom_rect_record light_zoom_rect(float s);
