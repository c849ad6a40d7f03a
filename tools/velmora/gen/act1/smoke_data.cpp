// The smoke scene's data: the four words of the dedication, the smoke source, the background
// and the smoke mask, the voxel scene's background the smoke fades into, and the smoke script.
#include <cmath>
#include <string>

#include "tools/velmora/gen/formulas.h"
#include "tools/velmora/gen/act1/act1b_kit.h"
#include "tools/velmora/gen/registry.h"
#include "tools/velmora/gen/text.h"

namespace {

constexpr int W = 320, H = 200;

// Word levels rise through one palette (tribute.gif's, shared by all four): the reveal's glow
// and the fade scale the levels, so darker must mean lower. The words use levels up to 56; the
// reveal's glow feeds each pixel from its left and upper neighbours with a gain above one near
// the edge, so whatever it touches there runs up to 255. Above the words' levels the palette
// stays at their own warm gold instead of rising to white, so the edge burns like the letters.
gen_palette word_palette()
{
    const gen_palette_stop stops[] = {{0, {0, 0, 0}},        {16, {110, 34, 8}},     {48, {250, 170, 90}},
                                      {56, {255, 196, 120}}, {120, {255, 204, 132}}, {255, {255, 210, 140}}};
    return gen_palette_ramp(stops);
}

// The word, and nothing around it: any faint level near the letters (a halo, a soft shadow) would
// be run up to full by the glow ahead of the letters, a lone blob before the word appears.
gen_content make_word(std::string_view text, float size)
{
    gen_field cover(W, H);
    gen_text_style style;
    style.font = "DejaVuSerif-BoldItalic.ttf";
    style.pixels = static_cast<int>(size);
    style.tracking = 2.0f;
    gen_draw_text(cover, text, 160.0f, 100.0f + size * 0.36f, style);
    gen_image out(W, H);
    out.palette = word_palette();
    for (std::size_t i = 0; i < cover.v.size(); ++i)
        out.pixels[i] = static_cast<std::uint8_t>(std::lround(std::clamp(cover.v[i] * 56.0f, 0.0f, 56.0f)));
    return out;
}

gen_content make_smoke_source()
{
    const gen_field a = gen_noise(256, 256, 2, 5, 0.55f, 0x5E0CEu);
    const gen_field b = gen_noise(256, 256, 4, 4, 0.5f, 0x5E0CFu);
    const gen_palette_stop stops[] = {{0, {10, 0, 30}},     {60, {80, 10, 120}},  {110, {220, 40, 120}}, {150, {255, 140, 40}},
                                      {190, {255, 230, 120}}, {220, {60, 200, 220}}, {255, {200, 255, 255}}};
    const gen_palette palette = gen_palette_ramp(stops);
    gen_rgb_image out(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const float v = std::clamp(0.7f * a.at(x, y) + 0.3f * b.at(x, y), 0.0f, 1.0f);
            const float wisps = std::pow(0.5f + 0.5f * std::sin(9.0f * b.at(x, y) + 5.0f * a.at(x, y)), 2.0f);
            const gen_rgb c = palette[static_cast<std::size_t>(std::lround(v * 255.0f))];
            out.at(x, y) = act1b_mix({0, 0, 0}, c, 0.65f + 0.35f * wisps);
        }
    return out;
}

gen_rgb_image backdrop(gen_rgb centre, gen_rgb edge, std::uint32_t seed, bool grid)
{
    const gen_field radial = gen_radial_gradient(W, H, 160.0f, 100.0f, 200.0f);
    const gen_field cloud = gen_noise(W, H, 5, 4, 0.5f, seed);
    gen_random random(seed);
    gen_rgb_image out(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            gen_rgb c = act1b_mix(centre, edge, radial.at(x, y) + 0.25f * (cloud.at(x, y) - 0.5f));
            if (grid) {
                const float gx = std::fabs(std::fmod(x + 0.5f - 160.0f + 1600.0f, 20.0f) - 10.0f);
                const float gy = std::fabs(std::fmod(y + 0.5f - 100.0f + 1000.0f, 20.0f) - 10.0f);
                const float line = std::exp(-std::pow(std::max(gx, gy) - 10.0f, 2.0f) / 0.8f);
                c = act1b_add(c, {40, 70, 110}, line * (1.0f - 0.7f * radial.at(x, y)));
            }
            out.at(x, y) = c;
        }
    // A few faint stars.
    for (int i = 0; i < 140; ++i) {
        const int x = random.below(W), y = random.below(H);
        out.at(x, y) = act1b_add(out.at(x, y), {200, 210, 255}, 0.3f + 0.5f * random.unit());
    }
    return out;
}

gen_content make_smoke_background() { return backdrop({26, 14, 48}, {2, 2, 8}, 0xBAC4u, false); }
gen_content make_vox_background() { return backdrop({30, 44, 70}, {4, 6, 14}, 0xC0457u, true); }

// High in a soft cloud around the middle, where the smoke shows most.
gen_content make_smoke_mask()
{
    const gen_field radial = gen_radial_gradient(W, H, 160.0f, 100.0f, 190.0f);
    const gen_field cloud = gen_noise(W, H, 4, 4, 0.55f, 0xF0A6u);
    gen_field f(W, H);
    for (std::size_t i = 0; i < f.v.size(); ++i) f.v[i] = std::clamp(1.15f - radial.v[i] * 0.9f + 0.5f * (cloud.v[i] - 0.5f), 0.0f, 1.0f);
    gen_image out = gen_mask(f, 255);
    return out;
}

// Four groups of (start, step per row, time factor, formula), then the six word times.
constexpr const char* smoke_script =
    "# smoke: the displacement formulas A, B, C, D\n"
    "# start  step   time   formula\n"
    "0.0     0.031  0.043  1.6*sin(x)+0.4\n"
    "1.3     0.017  0.029  1.2*cos(x*1.7)\n"
    "0.5     0.023  0.037  1.8*sin(x*1.3)+cos(x)\n"
    "2.1     0.029  0.051  1.4*cos(x)-0.3\n"
    "# word times: tribute, to, orven, tulke, then the last fade\n"
    "88.8 91.2 93.6 96.0 98.4 99.6\n";

gen_content make_smoke_script()
{
    const std::string text = smoke_script;
    return gen_bytes(text.begin(), text.end());
}

const gen_rule word_rule{.width = W, .height = H, .rising_palette = true};
GEN_FILE("tribute.gif", word_rule, [] { return make_word("tribute", 64.0f); });
GEN_FILE("to.gif", word_rule, [] { return make_word("to", 80.0f); });
GEN_FILE("orven.gif", word_rule, [] { return make_word("orven", 70.0f); });
GEN_FILE("tulke.gif", word_rule, [] { return make_word("tulke", 70.0f); });
GEN_FILE("smokemap.jpg", gen_rule{.width = 256, .height = 256}, make_smoke_source);
GEN_FILE("smokback.jpg", gen_rule{.width = W, .height = H}, make_smoke_background);
GEN_FILE("fogfmap.gif", gen_rule{.width = W, .height = H}, make_smoke_mask);
GEN_FILE("constan0.jpg", gen_rule{.width = W, .height = H}, make_vox_background);
GEN_FILE("smoke.scr",
         gen_rule{.checks = {{"formulas that compile",
                              [](const gen_content& c) { return gen_formula_groups_problem(c, 4, 3); }}}},
         make_smoke_script);

}  // namespace
