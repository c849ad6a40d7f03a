// The fog's files: the tiling mist texture it feeds back into itself, the four displacement
// formulas, and the wipe that hands the fog over to the ribbon scene's picture.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "tools/velmora/gen/formulas.h"
#include "tools/velmora/gen/registry.h"

namespace {

constexpr int W = 320, H = 200;

// Soft mist that tiles in both directions (the warp wraps through the whole texture): deep
// blue-violet valleys and wisps that lean to pale teal in some places and to rose in others.
gen_content make_fog_texture()
{
    const gen_field body = gen_noise(256, 256, 4, 5, 0.6f, 0xF06A1u);
    const gen_field wisp = gen_noise(256, 256, 8, 4, 0.5f, 0xF06A2u);
    const gen_field hue = gen_noise(256, 256, 2, 3, 0.5f, 0xF06A3u);
    const gen_palette_stop teal[] = {{0, {8, 10, 30}},      {70, {30, 34, 84}},    {130, {70, 90, 150}},
                                     {180, {110, 160, 190}}, {220, {150, 215, 220}}, {255, {235, 245, 250}}};
    const gen_palette_stop rose[] = {{0, {12, 8, 30}},      {70, {48, 26, 78}},    {130, {120, 70, 140}},
                                     {180, {190, 120, 170}}, {220, {230, 170, 200}}, {255, {250, 235, 245}}};
    const gen_palette cool = gen_palette_ramp(teal), warm = gen_palette_ramp(rose);
    gen_rgb_image out(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const float mist = std::clamp(0.75f * body.at(x, y) + 0.25f * wisp.at(x, y), 0.0f, 1.0f);
            // Wisps with dark gaps between them, so the warp's trails show.
            const float v = std::clamp((mist - 0.3f) * 1.9f, 0.0f, 1.0f);
            const float streak = std::pow(0.5f + 0.5f * std::sin(10.0f * wisp.at(x, y) + 6.0f * body.at(x, y)), 3.0f);
            const auto i = static_cast<std::size_t>(std::lround(v * 255.0f));
            const gen_rgb c = gen_mix(cool[i], warm[i], std::clamp((hue.at(x, y) - 0.3f) * 2.5f, 0.0f, 1.0f));
            out.at(x, y) = gen_mix(c, {200, 205, 235}, 0.18f * streak * v);
        }
    return out;
}

// Four groups of start, step per table entry and rate per unit of time, then the formula. The
// first pair moves columns up and down, the second moves rows sideways; each shift is a pixel
// or two a frame and changes slowly along the table, so the mist shears into slow eddies.
constexpr const char* fog_formulas =
    "# fog: start  step    rate    formula\n"
    "0.0     0.0245  0.0210  7.0*sin(x)\n"
    "1.3     0.0490  -0.0170 4.0*cos(x*1.3)\n"
    "0.4     0.0123  0.0150  6.0*sin(x)+2.0*cos(2*x)\n"
    "2.0     0.0368  0.0230  6.0*cos(x)\n";

gen_content make_fog_formulas()
{
    const std::string text = fog_formulas;
    return gen_bytes(text.begin(), text.end());
}

// The hand-over to the ribbon scene's picture: from the middle outward in soft rings, broken
// up like melting frost. Larger values turn first; every value stays within 0..64.
gen_content make_fog_out_wipe()
{
    gen_field order = gen_wipe_radial(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            float& v = order.at(x, y);
            v = 1.0f - v + 0.06f * std::sin(v * 40.0f);
        }
    gen_normalize(order);
    return gen_mask(gen_wipe_dissolve(order, 0.3f, 0xF0607u), 64);
}

GEN_FILE("fogmap.jpg", gen_rule{.width = 256, .height = 256}, make_fog_texture);
GEN_FILE("fogfunc.exp",
         gen_rule{.checks = {{"four groups of start, step, rate and a formula that compiles",
                              [](const gen_content& c) { return gen_formula_groups_problem(c, 4, 3); }}}},
         make_fog_formulas);
GEN_FILE("fogoutsh.gif", gen_rule{.width = W, .height = H, .max_value = 64}, make_fog_out_wipe);

}  // namespace
