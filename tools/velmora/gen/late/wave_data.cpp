// The wave scene's data: a mosaic pool floor seen through the water, the water's height map and
// the four displacement formulas of the flowing trail.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "script/expr.h"
#include "script/reader.h"
#include "tools/velmora/gen/act1/act1_kit.h"
#include "tools/velmora/gen/registry.h"

namespace {

constexpr int side = 256;
constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;

// cross.gif: the floor under the water, a sea-green ground with soft bands of light and a
// glowing four-pointed star where the tile repeats meet in a lattice. The water shifts it in
// steps of four pixels, so everything in it is broad and soft.
gen_palette cross_palette()
{
    const gen_palette_stop stops[] = {
        {0, {4, 30, 52}},       {60, {10, 100, 140}},   {120, {30, 170, 190}},
        {175, {120, 226, 220}}, {215, {250, 226, 150}}, {255, {255, 252, 236}},
    };
    return gen_palette_ramp(stops);
}

// A four-pointed star of light at (cx, cy) on the tile: a glow with long thin rays.
float star(float x, float y, float cx, float cy, float size)
{
    const float dx = std::remainder(x - cx, static_cast<float>(side)),
                dy = std::remainder(y - cy, static_cast<float>(side));
    const float r = std::hypot(dx, dy) / size;
    const float rays = std::exp(-std::fabs(dx) * std::fabs(dy) / (6.0f * size)) * std::exp(-r * 1.2f);
    return std::exp(-r * r * 9.0f) + 0.8f * rays;
}

gen_content make_cross()
{
    const gen_field cloud = gen_noise(side, side, 2, 4, 0.5f, 0xA9A1u);
    const gen_field ripple = gen_noise(side, side, 4, 3, 0.5f, 0x77E1u);
    gen_field f(side, side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            // Soft bright bands where the ripple noise crosses its middle, like caustics.
            const float band = std::exp(-std::pow((ripple.at(x, y) - 0.5f) * 12.0f, 2.0f));
            const float light = 0.72f * star(x + 0.5f, y + 0.5f, 128.0f, 128.0f, 70.0f) +
                                0.45f * star(x + 0.5f, y + 0.5f, 0.0f, 0.0f, 40.0f);
            f.at(x, y) = std::clamp(0.1f + 0.3f * cloud.at(x, y) + 0.38f * band + light, 0.0f, 1.0f);
        }
    return gen_quantize(f, 256, cross_palette());
}

// Waves of whole numbers of periods across the tile, so the map repeats without a seam.
// Two heights and the lift of 32 reach the white top levels only where crests meet.
constexpr int wave_top = 13;

gen_content make_wavemap()
{
    struct wave {
        int kx, ky;
        float amplitude, phase;
    };
    static constexpr wave waves[] = {
        {1, 0, 1.0f, 0.3f},  {0, 1, 0.9f, 1.7f},   {1, 1, 0.6f, 4.1f},  {2, -1, 0.45f, 2.2f}, {-1, 3, 0.3f, 0.9f},
        {3, 2, 0.22f, 5.0f}, {4, -3, 0.12f, 3.3f}, {7, 5, 0.08f, 1.2f}, {-6, 9, 0.06f, 4.4f},
    };
    gen_field f(side, side);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x) {
            float h = 0;
            for (const wave& w : waves) h += w.amplitude * std::cos(two_pi * (w.kx * x + w.ky * y) / side + w.phase);
            f.at(x, y) = h;
        }
    gen_normalize(f, 0.0f, 1.0f);
    gen_image out(side, side);
    out.palette = gen_grey_palette();
    for (int i = 0; i < side * side; ++i) out.pixels[i] = static_cast<std::uint8_t>(std::lround(f.v[i] * wave_top));
    return out;
}

// Four groups: start, step per table entry, rate per second, formula. Steps are whole periods
// across the 256 entries (2 pi / 256 = 0.0245436926), so the flow has no seam where the tile repeats.
constexpr const char* wave_script =
    "# wffunc.exp: the water's flow\n"
    "# rows shift per column by f1 + f2, columns per row by f3 + f4\n"
    "# start  step        rate   formula\n"
    "0.0      0.0490873852  0.83   0.8*sin(x)\n"
    "1.1      0.0245436926  -0.51  0.5*cos(x)+0.2\n"
    "2.3      0.0736310778  0.67   0.7*sin(x)\n"
    "0.4      0.0245436926  -0.38  0.6*cos(x)-0.1\n";

gen_content make_wave_script() { return act1_kit::text_file(wave_script); }

// The script reads as the loader reads it: four groups of three numbers and a formula that compiles.
std::string wave_script_reads(const gen_content& content)
{
    const auto& bytes = std::get<gen_bytes>(content);
    script_open(bytes.data(), bytes.size());
    for (int g = 0; g < 4; ++g) {
        for (int n = 0; n < 3; ++n) {
            const std::size_t len = script_token();
            if (!len || !script_decimal_prefix(script_token_text, true))
                return "group " + std::to_string(g + 1) + ": three numbers";
        }
        if (!script_token()) return "group " + std::to_string(g + 1) + ": a formula";
        int error = 0;
        const expr_fn fn = expr_compile(script_token_text, &error);
        if (!fn) return std::string("a formula that compiles, not ") + script_token_text;
        expr_release(fn);
    }
    return "";
}

GEN_FILE("cross.gif", gen_rule{.width = side, .height = side}, make_cross);
GEN_FILE("wavemap.gif", gen_rule{.width = side, .height = side, .max_value = wave_top}, make_wavemap);
GEN_FILE("wffunc.exp", gen_rule{.checks = {{"four groups of three numbers and a formula", wave_script_reads}}},
         make_wave_script);

}  // namespace
