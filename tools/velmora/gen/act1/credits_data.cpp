// The credits: three entries (code, music, graphics), each a ray picture, an overlay and a blur
// picture, and the closing picture, all through one palette that rises from black through a
// cool blue glow to warm white. The overlay uses only bits 6 and 7 (levels 64, 128, 192) and the
// blur picture only bits 0..5, so OR joins them into one picture.
#include <cmath>
#include <string>

#include "script/reader.h"
#include "tools/velmora/gen/act1/act1_kit.h"
#include "tools/velmora/gen/registry.h"
#include "tools/velmora/gen/text.h"

namespace {

using namespace act1_kit;
constexpr int w = 320, h = 200;
constexpr int overlay_bits = 0xC0, blur_bits = 0x3F;

gen_palette credit_palette()
{
    const gen_palette_stop stops[] = {
        {0, {0, 0, 0}},         {24, {20, 60, 130}},    {63, {110, 196, 255}}, {64, {116, 198, 255}},
        {128, {210, 205, 245}}, {192, {255, 232, 190}}, {255, {255, 255, 250}},
    };
    return rising(gen_palette_ramp(stops));
}

gen_image with_palette(gen_image img)
{
    img.palette = credit_palette();
    return img;
}

gen_field text_field(const char* text, float x, float y, const char* font, int pixels, float tracking)
{
    gen_field f(w, h);
    const gen_text_style style = text_style(font, pixels, tracking);
    gen_draw_text(f, text, x, y, style);
    return f;
}

struct credit_layout {
    const char* role;
    const char* detail;
    float icon_x, icon_y;  // centre of the blur picture's emblem (and of its blur)
    float text_x;          // left edge of the role word
};

constexpr credit_layout layouts[3] = {
    {"code", "engine  effects  tools", 92, 100, 140},
    {"music", "composed and synthesized", 228, 100, 40},
    {"graphics", "pictures  fonts  skies", 76, 100, 122},
};

// The emblem of each role, drawn with shapes.
gen_field emblem(int entry, float cx, float cy)
{
    gen_field f(w, h);
    if (entry == 0) {
        // Angle brackets around a slash.
        line(f, cx - 14, cy - 22, cx - 34, cy, 3.0f);
        line(f, cx - 34, cy, cx - 14, cy + 22, 3.0f);
        line(f, cx + 14, cy - 22, cx + 34, cy, 3.0f);
        line(f, cx + 34, cy, cx + 14, cy + 22, 3.0f);
        line(f, cx + 8, cy - 26, cx - 8, cy + 26, 2.5f);
    } else if (entry == 1) {
        // Two beamed notes inside sound rings.
        ring(f, cx - 14, cy + 16, 7, 7);
        ring(f, cx + 16, cy + 10, 7, 7);
        line(f, cx - 8, cy + 16, cx - 8, cy - 22, 2.0f);
        line(f, cx + 22, cy + 10, cx + 22, cy - 28, 2.0f);
        line(f, cx - 8, cy - 22, cx + 22, cy - 28, 4.0f);
        for (int k = 0; k < 3; ++k) ring(f, cx + 2, cy, 42.0f + 10 * k, 1.0f, 0.8f - 0.2f * k, -0.8f, 0.8f);
    } else {
        // A prism: a triangle with a beam split into a fan.
        line(f, cx, cy - 28, cx - 26, cy + 20, 2.5f);
        line(f, cx - 26, cy + 20, cx + 26, cy + 20, 2.5f);
        line(f, cx + 26, cy + 20, cx, cy - 28, 2.5f);
        line(f, cx - 60, cy + 4, cx - 12, cy - 2, 1.5f, 0.9f);
        for (int k = 0; k < 4; ++k) line(f, cx + 12, cy - 2, cx + 60, cy - 12 + 8 * k, 1.2f, 0.9f - 0.1f * k);
    }
    const gen_field halo = gen_glow(f, 4, 1.5f);
    for (std::size_t i = 0; i < f.v.size(); ++i) f.v[i] = std::max(f.v[i], halo.v[i] * 0.45f);
    return f;
}

gen_content make_blur(int entry)
{
    const credit_layout& l = layouts[entry];
    const gen_field f = emblem(entry, l.icon_x, l.icon_y);
    gen_image img(w, h);
    for (std::size_t i = 0; i < f.v.size(); ++i)
        img.pixels[i] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(std::lround(f.v[i] * 63)), 0, 63));
    return with_palette(img);
}

gen_content make_overlay(int entry)
{
    const credit_layout& l = layouts[entry];
    // Left-aligned at text_x: the centre is half the width further on.
    const float width = gen_text_width(l.role, text_style("DejaVuSans-Bold.ttf", 30, 2.0f));
    const float detail_width = gen_text_width(l.detail, text_style("DejaVuSans.ttf", 10, 1.0f));
    const gen_field f = text_field(l.role, l.text_x + width / 2, 104, "DejaVuSans-Bold.ttf", 30, 2.0f);
    const gen_field detail = text_field(l.detail, l.text_x + 1 + detail_width / 2, 124, "DejaVuSans.ttf", 10, 1.0f);
    gen_field line_f(w, h);
    line(line_f, l.text_x, 111, l.text_x + std::max(width, 120.0f), 111, 0.5f, 0.67f);
    gen_image img(w, h);
    for (std::size_t i = 0; i < f.v.size(); ++i) {
        const float c = std::max({f.v[i], detail.v[i] * 0.8f, line_f.v[i]});
        img.pixels[i] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(std::lround(c * 3)), 0, 3) << 6);
    }
    return with_palette(img);
}

gen_content make_rays(int entry)
{
    // The role word, large and soft, shining from the middle of the band.
    const gen_field f = text_field(layouts[entry].role, 160, 116, "DejaVuSerif-Bold.ttf", 44, 4.0f);
    const gen_field halo = gen_glow(f, 3, 1.4f);
    gen_image img(w, h);
    for (std::size_t i = 0; i < f.v.size(); ++i) {
        const float c = std::max(f.v[i] * 0.75f, halo.v[i] * 0.3f);
        img.pixels[i] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(std::lround(c * 255)), 0, 200));
    }
    return with_palette(img);
}

// The title stands above the middle and its line below it: the tunnel that follows opens its
// first window in the middle of this picture (rows 79..121) and zooms it, so the words part
// and leave the screen instead of being covered.
gen_content make_closing()
{
    gen_field f = text_field("tavelune", 160, 78, "DejaVuSerif-Bold.ttf", 38, 4.0f);
    const gen_field sub = text_field("a tribute to orven tulke", 160, 138, "DejaVuSerif-Italic.ttf", 13, 1.5f);
    const gen_field halo = gen_glow(f, 4, 1.2f);
    gen_image img(w, h);
    for (std::size_t i = 0; i < f.v.size(); ++i) {
        const float c = std::max({f.v[i] * 0.8f, sub.v[i] * 0.65f, halo.v[i] * 0.3f});
        img.pixels[i] = static_cast<std::uint8_t>(std::clamp(static_cast<int>(std::lround(c * 200)), 0, 170));
    }
    return with_palette(img);
}

// T_end and T_out, then per entry: blur picture, its centre x y, overlay, ray picture, the rays'
// centre x y, and six times.
gen_content make_credits_script()
{
    std::string s = "# credits end, closing picture out\n51.0 55.4\n";
    const char* names[3] = {"code", "music", "graph"};
    for (int e = 0; e < 3; ++e) {
        const float t0 = 33.0f + 6.0f * e;
        char line[256];
        std::snprintf(line, sizeof line, "%sb.gif %.0f %.0f %so.gif %sr.gif 160 100 %.1f %.1f %.1f %.1f %.1f %.1f\n",
                      names[e], layouts[e].icon_x, layouts[e].icon_y, names[e], names[e], t0, t0 + 1.4f, t0 + 2.2f,
                      t0 + 3.4f, t0 + 4.2f, t0 + 5.4f);
        s += line;
    }
    return text_file(s);
}

// Two numbers, then at most three records whose six times rise.
std::string check_credits(const gen_content& c)
{
    const auto& bytes = std::get<gen_bytes>(c);
    script_open(bytes.data(), bytes.size());
    const float end = script_number(), out = script_number();
    if (!(end < out && out < 56.2f)) return "T_end < T_out < 56.2";
    int records = 0;
    while (script_token()) {
        script_number(), script_number(), script_expect_token(), script_expect_token();
        const float rx = script_number(), ry = script_number();
        if (rx < 10 || rx > 309 || ry < 10 || ry > 189) return "ray centres inside the frame by 10";
        float last = 0;
        for (int k = 0; k < 6; ++k) {
            const float t = script_number();
            if (t <= last) return "six rising times";
            last = t;
        }
        if (last > end) return "entries that end before T_end";
        ++records;
    }
    return records == 3 ? "" : std::to_string(records) + " records, not 3";
}

const gen_rule overlay_rule{.width = w, .height = h, .bits = overlay_bits, .rising_palette = true};
const gen_rule blur_rule{.width = w, .height = h, .bits = blur_bits, .rising_palette = true};
const gen_rule ray_rule{.width = w, .height = h, .rising_palette = true};

GEN_FILE("codeb.gif", blur_rule, [] { return make_blur(0); });
GEN_FILE("codeo.gif", overlay_rule, [] { return make_overlay(0); });
GEN_FILE("coder.gif", ray_rule, [] { return make_rays(0); });
GEN_FILE("musicb.gif", blur_rule, [] { return make_blur(1); });
GEN_FILE("musico.gif", overlay_rule, [] { return make_overlay(1); });
GEN_FILE("musicr.gif", ray_rule, [] { return make_rays(1); });
GEN_FILE("graphb.gif", blur_rule, [] { return make_blur(2); });
GEN_FILE("grapho.gif", overlay_rule, [] { return make_overlay(2); });
GEN_FILE("graphr.gif", ray_rule, [] { return make_rays(2); });
GEN_FILE("allgl.gif", ray_rule, make_closing);
GEN_FILE("credits.scr", gen_rule{.checks = {{"T_end, T_out and three entries of rising times", check_credits}}},
         make_credits_script);

}  // namespace
