// The hidden part's pictures: a pebble floor with a gilded word, seen through the water; the
// water's height map; and the blinking corner icon.
#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

#include "tools/velmora/gen/registry.h"
#include "tools/velmora/gen/text.h"

namespace {

// The water view reads the floor at column 32 + x + h1/2 and row y + h2/2 (x < 320, y < 200,
// heights up to 255) from rows of 384 bytes, so the floor needs 328 rows; the height map needs
// 457 rows of 256.
constexpr int floor_width = 384;
constexpr int floor_height = 328;
constexpr int map_width = 256;
constexpr int map_height = 512;
// Heights stay low: the light level is 16 + h1 + h2 (clamped to 63), so two crests meeting
// wash out to white while the usual water keeps the floor's colours. Beyond 119 the level
// would wrap past 255 and show black specks.
constexpr int map_top = 28;
constexpr int map_limit = 119;

// Four ramps of 64 colours, each rising from shadow to light: sand, slate, ochre, gold.
constexpr int ramp_sand = 0, ramp_slate = 64, ramp_ochre = 128, ramp_gold = 192;

gen_palette floor_palette()
{
    const gen_palette_stop stops[] = {
        {0, {12, 9, 6}},     {63, {214, 186, 132}},  {64, {14, 20, 30}},  {127, {178, 204, 222}},
        {128, {30, 14, 8}},  {191, {236, 168, 104}}, {192, {44, 26, 4}},  {255, {255, 236, 140}},
    };
    return gen_palette_ramp(stops);
}

struct floor_stone {
    float x, y;
    int ramp;
    float tone;
};

gen_content make_floor()
{
    gen_random random(0x7A7E12u);
    // Jittered grid of pebbles, wrapped so the floor has no seams.
    constexpr int cell = 24;
    constexpr int gx = floor_width / cell, gy = (floor_height + cell - 1) / cell;
    std::vector<floor_stone> stones;
    for (int j = 0; j < gy; ++j)
        for (int i = 0; i < gx; ++i) {
            const int pick = random.below(10);
            stones.push_back({(i + 0.15f + 0.7f * random.unit()) * cell, (j + 0.15f + 0.7f * random.unit()) * cell,
                              pick < 6 ? ramp_slate : ramp_ochre, 0.75f + 0.25f * random.unit()});
        }
    const gen_field grain = gen_noise(floor_width, floor_height, 24, 3, 0.6f, 0x51A7u);
    const gen_field mottle = gen_noise(floor_width, floor_height, 6, 4, 0.5f, 0xB0D1u);

    // The word, with a soft raised edge from its blurred coverage.
    gen_field word(floor_width, floor_height);
    gen_text_style style;
    style.font = "DejaVuSerif-Bold.ttf";
    style.pixels = 58;
    style.tracking = 2.0f;
    gen_draw_text(word, "tavelune", 198.0f, 124.0f, style);
    const gen_field relief = gen_blur(word, 2);
    const gen_field halo = gen_glow(word, 6, 3.0f);

    gen_image out(floor_width, floor_height);
    out.palette = floor_palette();
    const float lx = -0.6f, ly = -0.8f;  // light from the upper left
    for (int y = 0; y < floor_height; ++y)
        for (int x = 0; x < floor_width; ++x) {
            // Nearest and second nearest stone centres (Worley distances).
            float d1 = 1e9f, d2 = 1e9f;
            const floor_stone* near = nullptr;
            float near_x = 0.0f, near_y = 0.0f;  // its centre, moved by the wrap
            const int ci = x / cell, cj = y / cell;
            for (int dj = -2; dj <= 2; ++dj)
                for (int di = -2; di <= 2; ++di) {
                    const int i = ((ci + di) % gx + gx) % gx, j = ((cj + dj) % gy + gy) % gy;
                    const floor_stone& s = stones[static_cast<std::size_t>(j) * gx + i];
                    const float sx = s.x + static_cast<float>((ci + di) - i) * cell;
                    const float sy = s.y + static_cast<float>((cj + dj) - j) * cell;
                    const float d = std::hypot(x + 0.5f - sx, y + 0.5f - sy);
                    if (d < d1) {
                        d2 = d1;
                        d1 = d;
                        near = &s;
                        near_x = sx;
                        near_y = sy;
                    } else if (d < d2) {
                        d2 = d;
                    }
                }
            const float edge = (d2 - d1) * 0.5f;
            float level;
            int ramp;
            if (word.at(x, y) > 0.45f) {
                // Gilded letters, lit on the side that faces the light.
                const float gxr = relief.at(std::min(x + 1, floor_width - 1), y) - relief.at(std::max(x - 1, 0), y);
                const float gyr = relief.at(x, std::min(y + 1, floor_height - 1)) - relief.at(x, std::max(y - 1, 0));
                level = 0.84f + 1.4f * (gxr * lx + gyr * ly) * -1.0f + 0.12f * (mottle.at(x, y) - 0.5f);
                ramp = ramp_gold;
            } else if (edge < 1.6f) {
                level = 0.18f + 0.25f * grain.at(x, y);
                ramp = ramp_sand;
            } else {
                // A rounded pebble: high in the middle, its slope lit from the upper left.
                const float t = std::clamp(d1 / (d1 + edge), 0.0f, 1.0f);
                const float dome = std::sqrt(1.0f - t * t);
                const float slope = t * ((x + 0.5f - near_x) * lx + (y + 0.5f - near_y) * ly) / std::max(d1, 0.5f);
                level = near->tone * (0.22f + 0.55f * dome + 0.30f * slope) + 0.16f * (grain.at(x, y) - 0.5f) +
                        0.12f * (mottle.at(x, y) - 0.5f);
                ramp = near->ramp;
            }
            // The stones around the letters lie in shadow, so the gilding stands out against them.
            if (ramp != ramp_gold) level *= 1.0f - 0.75f * std::min(halo.at(x, y), 1.0f);
            out.at(x, y) = static_cast<std::uint8_t>(ramp + std::clamp(static_cast<int>(level * 63.0f), 0, 63));
        }
    return out;
}

gen_content make_water_map()
{
    // One 256 by 256 tile stacked twice: the view's vertical offset wraps at 256 rows, and with
    // the tile repeated the wrap shows nothing.
    const gen_field tile = gen_noise(map_width, map_width, 4, 5, 0.5f, 0x3A7E4u);
    gen_image out(map_width, map_height);
    out.palette = gen_grey_palette();
    for (int y = 0; y < map_height; ++y)
        for (int x = 0; x < map_width; ++x)
            out.at(x, y) = static_cast<std::uint8_t>(std::lround(tile.at(x, y % map_width) * map_top));
    return out;
}

gen_content make_icon()
{
    // Two 10 by 12 frames side by side: a note, then two beamed notes.
    constexpr std::array<std::string_view, 12> rows = {
        "..........|..........",
        ".....##...|...######.",
        ".....#.#..|...######.",
        ".....#..#.|...#....#.",
        ".....#....|...#....#.",
        ".....#....|...#....#.",
        ".....#....|...#....#.",
        "..####....|.###..###.",
        ".#####....|####.####.",
        ".#####....|####.####.",
        "..###.....|.##...##..",
        "..........|..........",
    };
    gen_image out(20, 12);
    out.palette[1] = {255, 255, 255};
    for (int y = 0; y < 12; ++y) {
        int x = 0;
        for (char c : rows[y]) {
            if (c == '|') continue;
            out.at(x++, y) = c == '#' ? 1 : 0;
        }
    }
    return out;
}

GEN_FILE("watimage.gif", gen_rule{.width = floor_width, .min_height = floor_height}, make_floor);
GEN_FILE("watermap.gif", gen_rule{.width = map_width, .min_height = 457, .max_value = map_limit}, make_water_map);
GEN_FILE("rr.gif", gen_rule{.width = 20, .height = 12}, make_icon);

}  // namespace
