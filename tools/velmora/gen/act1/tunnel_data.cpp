// The tunnel scene's pictures: the intro mask and wipe maps, the letterbox picture added over the
// tunnel, the terrain (heights and colours) that becomes the wall texture, the two picture
// strips with their mask and wipe, and the text texture of the scrolling bands.
#include <cmath>
#include <numbers>

#include "tools/velmora/gen/act1/act1b_kit.h"
#include "tools/velmora/gen/registry.h"
#include "tools/velmora/gen/text.h"

namespace {

constexpr int W = 320, H = 200;

// 0 in a rounded box around the centre (the first window into the tunnel), 63 outside. The
// intro zooms into the centre five times over in two seconds and then shows the tunnel alone, so
// the box is just the middle fifth of the frame (what fills the screen at the end) with a short
// soft edge: any smaller and the last intro frame would still show the title around the tunnel.
gen_content make_intro_mask()
{
    gen_field f(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const float ex = std::fabs(x + 0.5f - 160.0f) / 33.0f, ey = std::fabs(y + 0.5f - 100.0f) / 21.0f;
            const float r = std::pow(std::pow(ex, 4.0f) + std::pow(ey, 4.0f), 0.25f);
            f.at(x, y) = act1b_smooth(1.0f, 1.3f, r);
        }
    return gen_mask(f, 63);
}

// A wipe turning from the outside in, broken up by noise; larger values turn first.
gen_image wipe_map(int width, int height, const gen_field& order, std::uint32_t seed)
{
    const gen_field d = gen_wipe_dissolve(order, 0.25f, seed);
    gen_field f(width, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) f.at(x, y) = 1.0f - d.at(x, y);
    gen_normalize(f);
    return gen_mask(f, 64);
}

gen_content make_wipe_map()
{
    gen_field radial = gen_wipe_radial(W, H);
    for (float& v : radial.v) v = 1.0f - v;
    return wipe_map(W, H, radial, 0xFADE7u);
}

// Added in full over the tunnel: black but for two letterbox bars with bright rims and a small
// signature, so the tunnel keeps its colours.
gen_content make_letterbox()
{
    gen_field word(W, H);
    gen_text_style style;
    style.font = "DejaVuSans-ExtraLight.ttf";
    style.pixels = 11;
    style.tracking = 3.0f;
    style.align = gen_align::right;
    gen_draw_text(word, "tavelune", 312.0f, 196.0f, style);
    style.align = gen_align::left;
    gen_draw_text(word, "velmora", 8.0f, 11.0f, style);
    const gen_field halo = gen_glow(word, 3, 2.0f);
    gen_rgb_image out(W, H);
    const gen_rgb teal{20, 60, 80}, rim{120, 220, 255}, warm{255, 200, 140};
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            gen_rgb c{0, 0, 0};
            const float bar = y < 16 ? 1.0f - y / 16.0f : (y >= 184 ? (y - 183) / 16.0f : 0.0f);
            c = act1b_mix(c, teal, bar * 0.8f);
            const float line = std::exp(-std::pow(std::fmin(std::fabs(y - 16.5f), std::fabs(y - 182.5f)), 2.0f) / 1.2f);
            const float across = 0.4f + 0.6f * std::sin(std::numbers::pi_v<float> * (x + 0.5f) / W);
            c = act1b_add(c, rim, line * across * 0.8f);
            c = act1b_add(c, warm, std::min(1.0f, word.at(x, y) + 0.5f * halo.at(x, y)));
            out.at(x, y) = c;
        }
    return out;
}

// Rolling hills that tile, smooth at the scale of the wall's 8 x 8 blocks: the wall is drawn by
// interpolating texture coordinates between rays 8 pixels apart, and the silhouettes of each row
// shift with the wave every frame, so fine detail turns into square specks and boils. From height
// 93 up a ring reaches past the row's ends, so the peaks paint whole rows and no texel of the
// wall stays unpainted for long.
constexpr int height_floor = 24;
constexpr int height_limit = 127;
gen_field terrain()
{
    const gen_field base = gen_noise(256, 256, 3, 3, 0.45f, 0x7E44Au);
    gen_field f(256, 256);
    for (std::size_t i = 0; i < f.v.size(); ++i) {
        const float ridge = 1.0f - std::fabs(2.0f * base.v[i] - 1.0f);
        f.v[i] = 0.6f * base.v[i] + 0.4f * ridge * ridge;
    }
    f = gen_blur(f, 3, true);
    gen_normalize(f);
    return f;
}

gen_content make_heights()
{
    const gen_field f = terrain();
    gen_image out(256, 256);
    out.palette = gen_grey_palette();
    for (std::size_t i = 0; i < f.v.size(); ++i)
        out.pixels[i] = static_cast<std::uint8_t>(std::lround(height_floor + std::pow(f.v[i], 1.3f) * (height_limit - height_floor)));
    return out;
}

// The colours of the terrain: broad bands from the night sky of the scene before (violet, deep
// blue, teal) to a rose glow on the crests, changing slowly across each row so that a silhouette
// shifted by a few samples keeps its colour. The wall's shading scales 8-bit components straight
// into 6-bit levels, so components stay below 80 to keep their hue at full light.
gen_content make_terrain_colours()
{
    const gen_field f = terrain();
    const gen_field drift = gen_blur(gen_noise(256, 256, 2, 2, 0.5f, 0xC0105u), 4, true);
    const gen_palette_stop stops[] = {
        {0, {0, 0, 0}},      {1, {8, 4, 24}},     {50, {24, 10, 52}},  {100, {16, 24, 64}},
        {150, {10, 44, 58}}, {195, {24, 56, 58}}, {230, {58, 32, 60}}, {255, {76, 52, 66}},
    };
    gen_field mix(256, 256);
    for (std::size_t i = 0; i < f.v.size(); ++i)
        mix.v[i] = std::clamp(0.7f * f.v[i] + 0.4f * (drift.v[i] - 0.35f), 0.0f, 1.0f);
    return gen_quantize(mix, 256, gen_palette_ramp(stops));
}

// Strips: rows 0..110 are seen, scrolling sideways, so each picture tiles across its width.
gen_content make_strip(const gen_palette& palette, int cells, std::uint32_t seed, bool bands)
{
    const gen_field cloud = gen_noise(256, 256, cells, 5, 0.55f, seed);
    const gen_field fine = gen_noise(256, 256, 32, 2, 0.5f, seed ^ 0x5555u);
    gen_field f(256, 256);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            float v = cloud.at(x, y);
            if (bands) v = 0.5f + 0.5f * std::sin(10.0f * v + (y % 110) * 0.05f);
            const float edge = act1b_smooth(0.0f, 8.0f, static_cast<float>(y % 110)) * act1b_smooth(110.0f, 100.0f, static_cast<float>(y % 110));
            f.at(x, y) = std::clamp((0.85f * v + 0.15f * fine.at(x, y)) * (0.35f + 0.65f * edge), 0.0f, 1.0f);
        }
    gen_rgb_image out = gen_colourize(f, palette);
    out.quality = 92;
    return out;
}

// The text bands are added over the strips from 77.9 s on, so the strips stay below mid-grey:
// glowing embers and deep water, not full light.
gen_content make_live0()
{
    const gen_palette_stop stops[] = {
        {0, {6, 3, 20}}, {90, {70, 14, 56}}, {170, {140, 60, 26}}, {230, {170, 120, 60}}, {255, {190, 160, 110}}};
    return make_strip(gen_palette_ramp(stops), 4, 0x11FE0u, false);
}

gen_content make_live1()
{
    const gen_palette_stop stops[] = {
        {0, {0, 6, 14}}, {80, {0, 46, 66}}, {150, {20, 110, 100}}, {210, {100, 150, 110}}, {255, {150, 170, 150}}};
    return make_strip(gen_palette_ramp(stops), 2, 0x11FE1u, true);
}

// Where the strips hide the tunnel: low inside the band, rising at its top and bottom edges and
// in thin seams between the strips.
gen_content make_strip_mask()
{
    gen_field f(W, 110);
    const float seams[] = {110, 180, 205, 230, 255};
    for (int y = 0; y < 110; ++y)
        for (int x = 0; x < W; ++x) {
            float v = 0.1f;
            v = std::max(v, 1.0f - act1b_smooth(0.0f, 9.0f, static_cast<float>(y)));
            v = std::max(v, act1b_smooth(100.0f, 109.0f, static_cast<float>(y)));
            for (float s : seams) v = std::max(v, std::exp(-std::pow(x + 0.5f - s, 2.0f) / 2.0f));
            f.at(x, y) = v;
        }
    return gen_mask(f, 63);
}

gen_content make_strip_wipe()
{
    gen_field order = gen_wipe_linear(W, 110, 0.0f);
    return wipe_map(W, 110, order, 0x1FADEu);
}

// Text levels for the bands (added through the credits palette, so 0 is nothing). Eight bands
// read this texture, most of them sharing rows and all of them overlapping on screen, so each
// text sits in rows that land where no other band draws anything but a dim haze:
//   rows 2..24    "TAVELUNE": band 1 (screen rows 17..44) and its faster echo in band 7 (57..79)
//   rows 60..74   a soft row of lights, read by bands 2, 3 and 8 (stretched up to four times
//                 high, where letters would turn into streaks) and the edges of bands 4 and 7
//   rows 110..124 "velmora": band 4 (screen rows 116..130) and band 7 (165..179)
//   rows 130..144 the dedication, read by band 5 alone (screen rows 82..96)
//   rows 226..252 "2026", read by band 6 alone (screen rows 134..160)
// Every other row stays black. Each row tiles across the 256 columns.
gen_content make_band_text()
{
    gen_field cover(256, 256);
    gen_text_style style;
    auto line = [&](std::string_view text, float baseline, int pixels, const char* font, float tracking) {
        style.font = font;
        style.pixels = pixels;
        style.tracking = tracking;
        style.align = gen_align::centre;
        for (float x : {128.0f, 128.0f - 256.0f, 128.0f + 256.0f}) gen_draw_text(cover, text, x, baseline, style);
    };
    line("TAVELUNE", 24.0f, 30, "DejaVuSans-Bold.ttf", 2.0f);
    line("velmora", 123.0f, 17, "DejaVuSerif-BoldItalic.ttf", 2.0f);
    line("a tribute to orven tulke", 142.0f, 12, "DejaVuSans-Bold.ttf", 0.5f);
    line("2026", 251.0f, 32, "DejaVuSansMono-Bold.ttf", 10.0f);
    const gen_field halo = gen_glow(cover, 3, 1.5f);
    gen_image out(256, 256);
    out.palette = gen_grey_palette();
    for (int v = 0; v < 256; ++v)
        for (int u = 0; u < 256; ++u) {
            float level = std::clamp(0.75f * cover.at(u, v) + 0.3f * halo.at(u, v), 0.0f, 1.0f);
            if (v >= 60 && v <= 74) {
                // Eight soft lights across the width, dim enough to pass under the words.
                const float across = 0.5f + 0.5f * std::cos(2.0f * std::numbers::pi_v<float> * u / 32.0f);
                const float down = std::exp(-std::pow((v - 67.0f) / 3.5f, 2.0f));
                level = std::max(level, 0.26f * down * across * across);
            }
            out.at(u, v) = static_cast<std::uint8_t>(std::lround(level * 84.0f));
        }
    return out;
}

GEN_FILE("bandai.gif", gen_rule{.width = W, .height = H, .max_value = 63}, make_intro_mask);
GEN_FILE("fadetor.gif", gen_rule{.width = W, .height = H, .max_value = 64}, make_wipe_map);
GEN_FILE("constan1.jpg", gen_rule{.width = W, .height = H}, make_letterbox);
GEN_FILE("vt_hmap.gif", gen_rule{.width = 256, .height = 256, .max_value = 127}, make_heights);
GEN_FILE("vt_text.gif", gen_rule{.width = 256, .height = 256}, make_terrain_colours);
GEN_FILE("live0.jpg", gen_rule{.width = 256, .height = 256}, make_live0);
GEN_FILE("live1.jpg", gen_rule{.width = 256, .height = 256}, make_live1);
GEN_FILE("livemap.gif", gen_rule{.width = W, .min_height = 110, .max_value = 63}, make_strip_mask);
GEN_FILE("livefade.gif", gen_rule{.width = W, .min_height = 110, .max_value = 64}, make_strip_wipe);
GEN_FILE("livetext.gif", gen_rule{.width = 256, .height = 256, .rising_palette = true}, make_band_text);

}  // namespace
