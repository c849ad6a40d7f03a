// The Julia scene's data: the voxel object and its colours, the planes' texture, the particle
// colours and the burst picture, the four lines of the closing words and the wipe map.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "tools/velmora/gen/act1/act1_kit.h"
#include "scenes/act2/vox.h"
#include "tools/velmora/gen/act2/julia_vox.h"
#include "tools/velmora/gen/act2/vox_build.h"
#include "tools/velmora/gen/registry.h"
#include "tools/velmora/gen/text.h"

namespace {

using act1_kit::text_style;

constexpr int W = 320, H = 200;
constexpr float pi = std::numbers::pi_v<float>;

// julienv.gif: four families of 64 shades (violet, blue, teal, gold), each from shadow through
// its colour to a pale highlight. The object's points pick the family with v and the shade
// with u, so the texture is the family's ramp across and the families down.
gen_palette object_palette()
{
    const gen_palette_stop stops[] = {
        {0, {12, 4, 30}},       {40, {112, 56, 210}},   {63, {238, 222, 255}}, {64, {4, 12, 34}},
        {104, {44, 108, 226}},  {127, {222, 238, 255}}, {128, {2, 22, 24}},    {168, {24, 176, 170}},
        {191, {222, 255, 244}}, {192, {28, 14, 4}},     {232, {226, 156, 44}}, {255, {255, 246, 214}},
    };
    return gen_palette_ramp(stops);
}

gen_content make_object_texture()
{
    gen_image out(256, 256);
    out.palette = object_palette();
    // Texel 0 would leave the object see-through.
    for (int v = 0; v < 256; ++v)
        for (int u = 0; u < 256; ++u) out.at(u, v) = static_cast<std::uint8_t>((v >> 6) * 64 + std::max(1, u >> 2));
    return out;
}

// planetex.gif: a lattice of glowing seams every 64 texels over dark marbled plates. The planes
// show it shrunk and mostly dim, so the shapes are broad and the palette is bright.
gen_content make_plane_texture()
{
    const gen_field marble = gen_noise(256, 256, 4, 5, 0.55f, 0x91A7Eu);
    gen_field f(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const float dx = std::fabs(std::remainder(x + 0.5f, 64.0f)),
                        dy = std::fabs(std::remainder(y + 0.5f, 64.0f));
            const float seam = std::max(std::exp(-dx * dx / 30.0f), std::exp(-dy * dy / 30.0f));
            const float node = std::exp(-(dx * dx + dy * dy) / 90.0f);
            const float veins = std::pow(0.5f + 0.5f * std::sin(10.0f * marble.at(x, y) + x * 0.05f), 6.0f);
            f.at(x, y) =
                std::clamp(0.12f + 0.16f * marble.at(x, y) + 0.14f * veins + 0.62f * seam + 0.3f * node, 0.0f, 1.0f);
        }
    const gen_palette_stop stops[] = {{0, {6, 8, 30}},       {60, {26, 34, 110}},    {120, {70, 60, 200}},
                                      {170, {60, 170, 240}}, {215, {170, 236, 255}}, {255, {255, 255, 255}}};
    return gen_quantize(f, 256, gen_palette_ramp(stops));
}

// partsys.gif: only its palette is used, a spark's glow from ember red to white heat.
gen_content make_particle_palette()
{
    const gen_palette_stop stops[] = {{0, {0, 0, 0}},        {24, {96, 14, 0}},      {80, {236, 96, 12}},
                                      {150, {255, 204, 70}}, {215, {255, 246, 206}}, {255, {255, 255, 255}}};
    gen_image out(256, 8);
    out.palette = gen_palette_ramp(stops);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 256; ++x) out.at(x, y) = static_cast<std::uint8_t>(x);
    return out;
}

// partstar.gif: a star of 32 rays, long and short in turn, each lit pixel one spark.
gen_content make_particle_star()
{
    gen_image out(W, H);
    out.palette[1] = {255, 255, 255};
    constexpr int rays = 32;
    for (int k = 0; k < rays; ++k) {
        const float angle = 2.0f * pi * k / rays + 0.05f;
        const float reach = k % 2 ? 46.0f : 88.0f;
        for (float r = 14.0f; r <= reach; r += 0.5f) {
            const int x = static_cast<int>(std::lround(160.0f + r * std::cos(angle)));
            const int y = static_cast<int>(std::lround(100.0f + r * std::sin(angle)));
            if (x >= 0 && x < W && y >= 0 && y < H) out.at(x, y) = 1;
        }
    }
    return out;
}

// The credits palette's levels: the glow sits in its blue lower range, letters in its warm top.
constexpr float text_body = 214.0f, text_glow = 46.0f;

struct text_line {
    const char* words;
    float x, baseline;
    gen_align align;
    int first_row, last_row;  // the band the line keeps to, so the four never overlap when OR-ed
};

constexpr text_line closing_lines[4] = {
    {"for orven tulke,", 22.0f, 33.0f, gen_align::left, 0, 49},
    {"who drew light", 298.0f, 82.0f, gen_align::right, 50, 99},
    {"out of numbers", 22.0f, 131.0f, gen_align::left, 100, 149},
    {"and gave it away.", 298.0f, 180.0f, gen_align::right, 150, 199},
};

gen_content make_text(int i)
{
    const text_line& line = closing_lines[i];
    gen_field cover(W, H);
    gen_text_style style = text_style("DejaVuSerif-Italic.ttf", 23, 0.8f);
    style.align = line.align;
    gen_draw_text(cover, line.words, line.x, line.baseline, style);
    const gen_field halo = gen_glow(cover, 3, 2.2f);
    gen_image out(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
            out.at(x, y) =
                static_cast<std::uint8_t>(std::lround(std::max(cover.at(x, y) * text_body, halo.at(x, y) * text_glow)));
    // The credits palette shows them; this one only previews them.
    out.palette = gen_grey_palette();
    return out;
}

std::string keeps_to_band(const gen_content& content, int i)
{
    const auto& img = std::get<gen_image>(content);
    for (int y = 0; y < H; ++y)
        if (y < closing_lines[i].first_row || y > closing_lines[i].last_row)
            for (int x = 0; x < W; ++x)
                if (img.at(x, y)) return "a lit pixel at row " + std::to_string(y);
    return "";
}

gen_rule text_rule(int i)
{
    const text_line& line = closing_lines[i];
    return {.width = W,
            .height = H,
            .checks = {{"rows " + std::to_string(line.first_row) + ".." + std::to_string(line.last_row) + " only",
                        [i](const gen_content& c) { return keeps_to_band(c, i); }}}};
}

// julifade.gif: the wipe reveals the object from the middle out through a cloudy edge. The
// wipe runs for 74 of its 127 steps and a pixel takes 63 to turn, so the map keeps to 44..64:
// every pixel starts within the first 20 steps and is nearly done when the wipe stops.
gen_content make_wipe()
{
    const gen_field radial = gen_radial_gradient(W, H, 160.0f, 100.0f, 150.0f);
    const gen_field cloud = gen_noise(W, H, 6, 4, 0.55f, 0x1F4DEu);
    gen_field f(W, H);
    for (std::size_t i = 0; i < f.v.size(); ++i) f.v[i] = 0.7f * radial.v[i] + 0.3f * cloud.v[i];
    gen_normalize(f);
    gen_image out(W, H);
    out.palette = gen_grey_palette();
    for (std::size_t i = 0; i < f.v.size(); ++i)
        out.pixels[i] = static_cast<std::uint8_t>(64 - std::lround(f.v[i] * 20.0f));
    return out;
}

// The object turns freely, so every point must stay inside the image rows the scene shows in
// any direction: 173 voxels at scale 0.9 (100 pixels); the corners of its box are kept to 170.
// Its point count keeps a render well under a millisecond.
constexpr std::uint32_t vox_point_budget = 90000;
constexpr double vox_max_radius = 170.0;

std::string julia_chain_ok(const gen_content& content)
{
    const auto& bytes = std::get<gen_bytes>(content);
    if (std::string problem = vox_file_problem(bytes, 1); !problem.empty()) return problem;
    const vox_survey s = vox_survey_bytes(bytes);
    if (s.end + 1 != bytes.size()) return "bytes after the end code";
    if (s.points > vox_point_budget) return std::to_string(s.points) + " points";
    double corner = 0.0;
    for (int k = 0; k < 3; ++k) {
        const double reach = static_cast<double>(std::max(-s.low[k], s.high[k]));
        corner += reach * reach;
    }
    if (std::sqrt(corner) > vox_max_radius)
        return "a box reaching " + std::to_string(std::sqrt(corner)) + " voxels out";
    return "";
}

gen_content make_julia_vox() { return make_julia_vox_bytes(); }

GEN_FILE("julia.vox",
         gen_rule{.checks =
                      {{"a chain that walks to its end code, every push popped, at most 90000 points within 170 voxels",
                        julia_chain_ok}}},
         make_julia_vox);
GEN_FILE("julienv.gif", gen_rule{.width = 256, .height = 256, .min_value = 1}, make_object_texture);
GEN_FILE("planetex.gif", gen_rule{.width = 256, .height = 256}, make_plane_texture);
GEN_FILE("partsys.gif", gen_rule{}, make_particle_palette);
GEN_FILE("partstar.gif", gen_rule{.width = W, .height = H, .max_set = 1999}, make_particle_star);
GEN_FILE("julitxt1.gif", text_rule(0), [] { return make_text(0); });
GEN_FILE("julitxt2.gif", text_rule(1), [] { return make_text(1); });
GEN_FILE("julitxt3.gif", text_rule(2), [] { return make_text(2); });
GEN_FILE("julitxt4.gif", text_rule(3), [] { return make_text(3); });
GEN_FILE("julifade.gif", gen_rule{.width = W, .height = H, .min_value = 44, .max_value = 64}, make_wipe);

}  // namespace
