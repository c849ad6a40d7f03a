// The loading screen and the start scene: a dark background, and level pictures that are added
// onto it through one palette rising from black through indigo and rose to white. The slit
// opens from column 200, so the start pictures carry their detail in columns 50..300.
#include <cmath>

#include "tools/velmora/gen/act1/act1_kit.h"
#include "tools/velmora/gen/registry.h"
#include "tools/velmora/gen/text.h"

namespace {

using namespace act1_kit;
constexpr int w = 320, h = 200;

gen_palette start_palette()
{
    const gen_palette_stop stops[] = {
        {0, {0, 0, 0}}, {64, {36, 22, 92}}, {128, {150, 62, 168}}, {192, {255, 152, 118}}, {255, {255, 250, 236}},
    };
    return rising(gen_palette_ramp(stops));
}

// Text with a wide soft glow, as levels 0..1.
gen_field glowing_text(const char* text, float x, float y, const gen_text_style& style, float glow)
{
    gen_field f(w, h);
    gen_draw_text(f, text, x, y, style);
    const gen_field halo = gen_glow(f, 5, glow);
    for (std::size_t i = 0; i < f.v.size(); ++i) f.v[i] = std::max(f.v[i] * 0.92f, halo.v[i] * 0.55f);
    return f;
}

// Fine horizontal light streaks, brightest along row `row`.
void add_streaks(gen_field& f, float row, std::uint32_t seed)
{
    const gen_field n = gen_noise(w, h, 8, 3, 0.5f, seed);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float d = std::fabs(y - row) / 60.0f;
            const float streak = std::pow(n.at(x, y / 4 * 4), 3.0f) * std::exp(-d * d) * 0.45f;
            f.at(x, y) = std::max(f.at(x, y), streak);
        }
}

gen_image to_levels(const gen_field& f) { return gen_quantize(f, 255, start_palette()); }

gen_content make_background()
{
    const gen_field clouds = gen_noise(w, h, 4, 5, 0.55f, 0x5AB0Cu);
    gen_rgb_image out(w, h);
    out.quality = 97;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float fy = y / float(h), c = clouds.at(x, y);
            // Night blue at the top, a violet haze low on the horizon.
            const float haze = std::exp(-std::pow((fy - 0.68f) / 0.16f, 2.0f));
            out.at(x, y) = rgb_clamp(6 + 40 * haze * c + 10 * c, 8 + 12 * haze + 14 * c * (1 - fy), 24 + 30 * (1 - fy) * c + 34 * haze);
        }
    return out;
}

gen_content make_loading()
{
    const gen_text_style title = text_style("DejaVuSerif-Bold.ttf", 50, 3.0f);
    gen_field f = glowing_text("tavelune", 160, 104, title, 2.2f);
    const gen_text_style small = text_style("DejaVuSans.ttf", 12, 2.0f);
    gen_field sub(w, h);
    gen_draw_text(sub, "a tribute to orven tulke", 160, 132, small);
    for (std::size_t i = 0; i < f.v.size(); ++i) f.v[i] = std::max(f.v[i], sub.v[i] * 0.7f);
    line(f, 70, 114, 250, 114, 0.5f, 0.45f);
    return to_levels(f);
}

gen_content make_start0()
{
    // "velmora", its letters spread over the columns the slit opens.
    const gen_text_style style = text_style("DejaVuSans-Bold.ttf", 44, 6.0f);
    gen_field f = glowing_text("velmora", 178, 116, style, 2.0f);
    add_streaks(f, 100, 0xA11u);
    return to_levels(f);
}

gen_content make_start1()
{
    // "presents" over arcs that sweep through the whole opening.
    gen_field f(w, h);
    for (int k = 0; k < 7; ++k) ring(f, 200, 100, 22.0f + 18.0f * k, 0.6f, 0.55f - 0.05f * k);
    const gen_text_style style = text_style("DejaVuSerif-Italic.ttf", 34, 4.0f);
    const gen_field text = glowing_text("presents", 176, 112, style, 2.0f);
    for (std::size_t i = 0; i < f.v.size(); ++i) f.v[i] = std::max(f.v[i], text.v[i]);
    add_streaks(f, 112, 0xB22u);
    return to_levels(f);
}

gen_content make_start2()
{
    // A radiant star at (240, 100), where the last, narrow swing opens.
    gen_field f(w, h);
    for (int k = 0; k < 16; ++k) {
        const float a = k * 3.14159265f / 8;
        const float len = k % 2 ? 34.0f : 70.0f;
        line(f, 240, 100, 240 + std::cos(a) * len, 100 + std::sin(a) * len, k % 2 ? 0.6f : 1.0f, k % 2 ? 0.55f : 0.8f);
    }
    ring(f, 240, 100, 9, 9, 1.0f);
    ring(f, 240, 100, 26, 0.7f, 0.6f);
    const gen_field halo = gen_glow(f, 8, 2.0f);
    for (std::size_t i = 0; i < f.v.size(); ++i) f.v[i] = std::max(f.v[i], halo.v[i] * 0.6f);
    add_streaks(f, 100, 0xC33u);
    return to_levels(f);
}

const gen_rule level_rule{.width = w, .height = h, .rising_palette = true};

GEN_FILE("startbck.jpg", gen_rule{.width = w, .height = h}, make_background);
GEN_FILE("loading.gif", level_rule, make_loading);
GEN_FILE("start0.gif", level_rule, make_start0);
GEN_FILE("start1.gif", level_rule, make_start1);
GEN_FILE("start2.gif", level_rule, make_start2);

}  // namespace
