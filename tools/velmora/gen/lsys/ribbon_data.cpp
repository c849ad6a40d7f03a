// The ribbon scene's pictures: the band's texture, whose text runs along the loop, and the
// moonlit picture the ribbons turn over (and the fog scene wipes into).
#include <algorithm>
#include <cmath>
#include <numbers>

#include "tools/velmora/gen/registry.h"
#include "tools/velmora/gen/text.h"

namespace {

constexpr int W = 320, H = 200;
// The band uses texture columns 0..170 (three places across it at 0, 85, 170); along the loop
// each ring takes 6 rows, so the 256 rows repeat three times around it.
constexpr int band_columns = 171;

// Each texel is drawn as half of itself over half of what lies below, and four copies of the
// loop overlap, so most of the band is dark glass that dims what it passes over; only the hems
// and the words are light.
gen_palette band_palette()
{
    const gen_palette_stop stops[] = {{0, {6, 4, 18}},       {70, {30, 18, 64}},    {130, {70, 40, 110}},
                                      {170, {150, 80, 130}}, {215, {240, 160, 80}}, {255, {255, 240, 200}}};
    return gen_palette_ramp(stops);
}

// The band: dark violet glass with a slow shimmer along the loop, a bright gold stripe at each
// hem that draws the loop's outline, and the name along it in pale rose.
gen_content make_band_texture()
{
    // The words are set along a 256-wide strip and turned so that they run down the texture.
    gen_field words(256, band_columns);
    gen_text_style style;
    style.font = "DejaVuSerif-BoldItalic.ttf";
    style.pixels = 40;
    style.tracking = 2.0f;
    gen_draw_text(words, "tavelune", 128.0f, 100.0f, style);
    const gen_field halo = gen_glow(words, 4, 1.8f);
    const gen_field weave = gen_noise(256, 256, 8, 2, 0.5f, 0xB4ADu);

    gen_image out(256, 256);
    out.palette = band_palette();
    for (int v = 0; v < 256; ++v)
        for (int u = 0; u < 256; ++u) {
            float level;
            if (u >= band_columns) {
                level = 0.15f;
            } else {
                const float across = u / (band_columns - 1.0f);  // 0 .. 1 over the band
                const float shimmer = 0.5f + 0.5f * std::sin(v * (2.0f * std::numbers::pi_v<float> / 64.0f));
                level = 0.12f + 0.1f * shimmer + 0.08f * (weave.at(u, v) - 0.5f);
                // The hems: a solid stripe a tenth of the band wide at each edge, with a dark seam
                // inside it so the edge reads against the glass.
                const float edge = std::fabs(2.0f * across - 1.0f);
                if (edge > 0.9f)
                    level = 0.95f;
                else if (edge > 0.84f)
                    level = 0.04f;
                // words(x, y): x runs along the loop (texture row v), y across the band (column u,
                // counted from the far hem so that the words are turned, not mirrored).
                const float word = words.at(v, band_columns - 1 - u), rim = halo.at(v, band_columns - 1 - u);
                level = level * (1.0f - 0.6f * std::min(rim, 1.0f));
                level = std::max(level, 0.78f * word);
            }
            out.at(u, v) = static_cast<std::uint8_t>(std::clamp(std::lround(level * 255.0f), 0L, 255L));
        }
    return out;
}

// Dusk over still water: a large pale moon with a halo, thin clouds, stars, and the moon's
// broken reflection; the name small in the corner.
gen_content make_moon_picture()
{
    constexpr float mx = 238.0f, my = 58.0f, mr = 30.0f;
    constexpr float horizon = 150.0f;
    const gen_field cloud = gen_noise(W, H, 6, 5, 0.55f, 0x7A7E1u);
    const gen_field ripple = gen_noise(W, H, 24, 3, 0.5f, 0x7A7E2u);
    const gen_field crater = gen_noise(W, H, 20, 3, 0.6f, 0x7A7E3u);
    gen_field name(W, H);
    gen_text_style style;
    style.font = "DejaVuSerif-Italic.ttf";
    style.pixels = 15;
    style.align = gen_align::right;
    style.tracking = 2.0f;
    gen_draw_text(name, "tavelune", 310.0f, 192.0f, style);

    gen_random random(0x57A125u);
    gen_rgb_image out(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            gen_rgb c;
            const bool water = y >= horizon;
            // Above the horizon the sky; below, the sky seen again in the water, a little darker.
            const float sy = water ? 2 * horizon - y + 6.0f * (ripple.at(x, y) - 0.5f) : static_cast<float>(y);
            const float t = std::clamp(sy / horizon, 0.0f, 1.0f);
            c = gen_mix({12, 8, 40}, {70, 40, 90}, t * t);
            const float d = std::hypot(x - mx, sy - my);
            c = gen_mix(c, {150, 140, 170}, 0.55f * std::exp(-d / 38.0f));  // halo
            const float band = std::exp(-std::pow((sy - 60.0f - 40.0f * cloud.at(x, y)) / 7.0f, 2.0f));
            c = gen_mix(c, {120, 90, 130}, 0.35f * band * cloud.at(x, y));
            if (d < mr) {
                const float edge = std::clamp((mr - d) / 1.5f, 0.0f, 1.0f);
                const float shade = 0.85f + 0.15f * std::sqrt(std::max(0.0f, 1.0f - (d * d) / (mr * mr)));
                const gen_rgb moon = gen_mix({200, 196, 180}, {245, 240, 225}, crater.at(x, y) * shade);
                c = gen_mix(c, moon, edge);
            }
            if (water) {
                // The reflection breaks into streaks; the water darkens toward the viewer.
                const float streak = 0.5f + 0.5f * std::sin(y * 2.1f + 9.0f * ripple.at(x, y));
                c = gen_mix(c, {6, 4, 20}, 0.35f + 0.3f * streak * (y - horizon) / (H - horizon));
            }
            c = gen_mix(c, {230, 220, 240}, 0.8f * name.at(x, y));
            out.at(x, y) = c;
        }
    for (int i = 0; i < 170; ++i) {
        const int x = random.below(W), y = random.below(static_cast<int>(horizon) - 10);
        if (std::hypot(x - mx, y - my) < mr + 12) continue;
        out.at(x, y) = gen_mix(out.at(x, y), {230, 230, 255}, 0.35f + 0.5f * random.unit());
    }
    return out;
}

GEN_FILE("m_text.gif", gen_rule{.width = 256, .height = 256}, make_band_texture);
GEN_FILE("tavelune.jpg", gen_rule{.width = W, .height = H}, make_moon_picture);

}  // namespace
