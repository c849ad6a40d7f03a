// The light-logo scene: the engine logo picture (also where the start scene ends), the logo the
// light shines through, the coloured light map the beams reveal, and the light's strength over
// time (llogo.scr).
#include <cmath>
#include <sstream>

#include "script/reader.h"
#include "tools/velmora/gen/act1/act1_kit.h"
#include "tools/velmora/gen/registry.h"
#include "tools/velmora/gen/text.h"

namespace {

using namespace act1_kit;

gen_content make_engine_logo()
{
    constexpr int w = 320, h = 200;
    gen_field word(w, h);
    const gen_text_style style = text_style("DejaVuSans-Bold.ttf", 46, 5.0f);
    gen_draw_text(word, "velmora", 160, 114, style);
    const gen_field glow = gen_glow(word, 6, 1.6f);
    gen_field sub(w, h);
    const gen_text_style small = text_style("DejaVuSans.ttf", 10, 3.0f);
    gen_draw_text(sub, "software rendering engine", 160, 136, small);
    const gen_field grain = gen_noise(w, h, 5, 4, 0.5f, 0x7E10u);
    gen_rgb_image out(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const float r = std::hypot((x - 160) / 180.0f, (y - 100) / 120.0f);
            const float base = std::max(0.0f, 1.0f - r) * (0.6f + 0.4f * grain.at(x, y));
            // Brushed silver letters, lighter at the top of each stroke.
            const float metal = word.at(x, y) * (0.55f + 0.45f * (1.0f - (y - 80) / 40.0f));
            const float g = glow.at(x, y) * 0.35f;
            out.at(x, y) = rgb_clamp(10 + 22 * base + 150 * metal + 30 * g + 90 * sub.at(x, y),
                                     12 + 26 * base + 160 * metal + 60 * g + 100 * sub.at(x, y),
                                     26 + 46 * base + 180 * metal + 110 * g + 120 * sub.at(x, y));
        }
    return out;
}

gen_content make_logo()
{
    // Where the light gets through: a bright, finely streaked field with the title cut out of it
    // and slots around the place where the light first stands, so the beams carry the shadows of
    // the letters and their streaks.
    constexpr int w = 320, h = 200;
    const gen_field fine = gen_noise(w, h, 24, 2, 0.45f, 0x11A7u);
    const gen_field broad = gen_noise(w, h, 5, 3, 0.5f, 0x22B8u);
    gen_field cut(w, h);
    const gen_text_style style = text_style("DejaVuSans-Bold.ttf", 40, 4.0f);
    gen_draw_text(cut, "tavelune", 160, 118, style);
    for (int k = 0; k < 12; ++k) {
        const float a = k * 3.14159265f / 6 + 0.2f;
        line(cut, 140 + std::cos(a) * 16, 65 + std::sin(a) * 16, 140 + std::cos(a) * 34, 65 + std::sin(a) * 34, 2.0f);
    }
    ring(cut, 140, 65, 44, 1.5f);
    gen_field f(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Blotches of light and shade: each throws its own beam.
            const float holes = std::clamp((fine.at(x, y) - 0.42f) * 5.0f, 0.0f, 1.0f);
            const float light = (0.25f + 0.75f * holes) * (0.6f + 0.4f * broad.at(x, y));
            f.at(x, y) = light * (1.0f - cut.at(x, y));
        }
    ring(f, 140, 65, 6, 6, 1.0f);
    return gen_quantize(f, 251, gen_grey_palette());
}

gen_content make_light_map()
{
    // A nebula of colour: the beams light up whichever part of it lies under them.
    constexpr int w = 640, h = 400;
    const gen_palette_stop stops[] = {
        {0, {20, 160, 190}}, {50, {40, 90, 230}}, {100, {130, 60, 220}}, {150, {220, 70, 170}},
        {200, {255, 140, 60}}, {255, {255, 220, 110}},
    };
    const gen_field hue = gen_noise(w, h, 3, 4, 0.5f, 0x1A9Bu);
    const gen_field detail = gen_noise(w, h, 10, 3, 0.5f, 0x2B8Cu);
    gen_field f(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) f.at(x, y) = std::clamp(hue.at(x, y) * 0.85f + detail.at(x, y) * 0.15f, 0.0f, 1.0f);
    gen_normalize(f);
    return gen_quantize(f, 256, gen_palette_ramp(stops));
}

// Light strength (0..255) over the scene: value, bias, time per line.
const char* const llogo_script =
    "# light strength: value bias time\n"
    "0 0 5.0\n"
    "30 0 6.0\n"
    "150 0 8.0\n"
    "110 0 10.0\n"
    "210 0 12.5\n"
    "140 0 14.5\n"
    "230 0 16.5\n"
    "170 0 18.3\n"
    "250 0 20.0\n"
    "190 0 22.0\n"
    "240 0 24.0\n"
    "180 0 26.0\n"
    "235 0 28.0\n"
    "255 0 29.8\n"
    "255 0 31.0\n";

gen_content make_llogo() { return text_file(llogo_script); }

// The scene reads at most 30 records of three numbers, with rising times.
std::string check_llogo(const gen_content& c)
{
    const auto& bytes = std::get<gen_bytes>(c);
    script_open(bytes.data(), bytes.size());
    int records = 0;
    float last = -1e30f;
    while (script_token()) {
        script_number();
        const float t = script_number();
        if (t <= last) return "times rise";
        last = t;
        ++records;
    }
    if (records == 0 || records > 30) return std::to_string(records) + " records";
    return "";
}

GEN_FILE("velmora.jpg", gen_rule{.width = 320, .height = 200}, make_engine_logo);
// Values stay below 252: 64 texels of 252 summed and divided by 63 still fit a byte.
GEN_FILE("lightlo1.gif", gen_rule{.width = 320, .height = 200, .max_value = 250}, make_logo);
GEN_FILE("lightmap.gif", gen_rule{.width = 640, .height = 400}, make_light_map);
GEN_FILE("llogo.scr", gen_rule{.checks = {{"1 to 30 records of value, bias, time with rising times", check_llogo}}},
         make_llogo);

}  // namespace
