// The voxel scene's data: the object (a ring with the letter V hanging in it, bevelled and
// polished), its two environment textures (grey for the film frames, chrome blue for the flight),
// the film strip, the caption that fills the film frames, and the flight path.
#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "scenes/act2/vox.h"
#include "tools/velmora/gen/act2/act2_data.h"
#include "tools/velmora/gen/act2/vox_build.h"
#include "tools/velmora/gen/registry.h"
#include "tools/velmora/gen/text.h"

namespace {

constexpr float tau = 2.0f * std::numbers::pi_v<float>;

// ---- the object ----

// The film frames show the image columns 54..163 around the object's centre at column 128, so
// the ring's outer radius (0.64 pixel a voxel at scale 1, 0.8 in the frames) stays within the 36
// pixels on the right; as large as that allows, for the flight.
constexpr int box = 160, depth = 36;  // voxels across and deep
constexpr float ring_radius = 61.0f, ring_tube = 9.0f;
constexpr float letter_half = 8.0f, bevel = 5.0f;

// The letter's coverage, and each covered pixel's distance to the outline (capped at the bevel).
gen_field letter_depth()
{
    gen_field cover(box, box);
    gen_text_style style;
    style.font = "DejaVuSans-Bold.ttf";
    style.pixels = 130;
    gen_draw_text(cover, "V", box / 2.0f, box / 2.0f + 47.0f, style);
    const int reach = static_cast<int>(bevel) + 1;
    gen_field d(box, box);
    for (int y = 0; y < box; ++y)
        for (int x = 0; x < box; ++x) {
            if (cover.at(x, y) < 0.5f) continue;
            float nearest = bevel;
            for (int dy = -reach; dy <= reach; ++dy)
                for (int dx = -reach; dx <= reach; ++dx) {
                    const int px = x + dx, py = y + dy;
                    const bool out = px < 0 || py < 0 || px >= box || py >= box || cover.at(px, py) < 0.5f;
                    if (out) nearest = std::min(nearest, std::hypot(static_cast<float>(dx), static_cast<float>(dy)) - 0.5f);
                }
            // A rounded bevel: half the thickness at the outline, all of it a bevel's width inside.
            const float e = bevel - std::max(nearest, 0.0f);
            d.at(x, y) = letter_half - bevel + std::sqrt(bevel * bevel - e * e);
        }
    return d;
}

}  // namespace

gen_content make_hhh_object()
{
    const gen_field letter = letter_depth();
    vox_solid solid(box, box, depth);
    for (int z = 0; z < depth; ++z)
        for (int y = 0; y < box; ++y)
            for (int x = 0; x < box; ++x) {
                const float px = x - box / 2 + 0.5f, py = y - box / 2 + 0.5f, pz = z - depth / 2 + 0.5f;
                const float ring = std::hypot(std::hypot(px, py) - ring_radius, pz);
                const float h = letter.at(x, y);
                solid.inside[solid.index(x, y, z)] = ring <= ring_tube || (h > 0 && std::fabs(pz) <= h);
            }
    // Texture coordinates from the normal, as a sphere map centred in the texture.
    return vox_build(solid, [](float nx, float ny, float) {
        return std::pair<int, int>{static_cast<int>(std::lround(128 + 110 * nx)), static_cast<int>(std::lround(128 + 110 * ny))};
    });
}

namespace {

std::string object_rule(const gen_content& content) { return vox_file_problem(std::get<gen_bytes>(content), 20000); }

// ---- the environment textures: a studio reflection that tiles both ways ----

// 0..1: a bright sky band, a dark floor band, two soft highlights, a little grain.
gen_field studio()
{
    const gen_field grain = gen_noise(256, 256, 8, 3, 0.5f, 0xC4803u);
    gen_field f(256, 256);
    auto wrap = [](float d) { return d - 256.0f * std::round(d / 256.0f); };
    for (int v = 0; v < 256; ++v)
        for (int u = 0; u < 256; ++u) {
            const float a = tau * v / 256.0f;
            float b = 0.42f + 0.22f * std::cos(a - 0.9f) + 0.08f * std::cos(2.0f * a + 0.4f) + 0.05f * std::cos(tau * u / 256.0f * 2.0f);
            // The horizon: a thin bright line over a dark band.
            const float h = wrap(v - 150.0f);
            b += 0.45f * std::exp(-h * h / 18.0f) - 0.25f * std::exp(-(h - 14.0f) * (h - 14.0f) / 60.0f);
            for (const auto& [su, sv, r, k] : {std::array<float, 4>{72, 64, 16, 0.8f}, std::array<float, 4>{196, 196, 10, 0.6f},
                                                std::array<float, 4>{30, 200, 7, 0.35f}}) {
                const float du = wrap(u - su), dv = wrap(v - sv);
                b += k * std::exp(-(du * du + dv * dv) / (2 * r * r));
            }
            f.at(u, v) = std::clamp(b + 0.08f * (grain.at(u, v) - 0.5f), 0.0f, 1.0f);
        }
    return f;
}

// The film's own palette is a warm sepia; the frame texture's values go through it.
gen_palette film_palette()
{
    const gen_palette_stop stops[] = {{0, {0, 0, 0}},         {1, {14, 9, 6}},        {40, {54, 36, 22}}, {100, {150, 110, 70}},
                                      {170, {232, 198, 146}}, {220, {244, 222, 180}}, {255, {255, 250, 236}}};
    return gen_palette_ramp(stops);
}

gen_content make_frame_texture()
{
    const gen_field f = studio();
    gen_image out(256, 256);
    out.palette = film_palette();
    for (std::size_t i = 0; i < f.v.size(); ++i) out.pixels[i] = static_cast<std::uint8_t>(std::lround(44 + 211 * std::pow(f.v[i], 0.8f)));
    return out;
}

// Chrome blue rising to white; 137 and up are bright, as the switched-off line shows them.
gen_content make_object_texture()
{
    const gen_field f = studio();
    gen_image out(256, 256);
    const gen_palette_stop stops[] = {{0, {0, 0, 0}},         {1, {6, 8, 26}},        {60, {30, 48, 110}}, {110, {70, 110, 180}},
                                      {137, {120, 170, 230}}, {190, {190, 228, 255}}, {255, {255, 255, 255}}};
    out.palette = gen_palette_ramp(stops);
    for (std::size_t i = 0; i < f.v.size(); ++i) out.pixels[i] = static_cast<std::uint8_t>(std::lround(8 + 247 * f.v[i]));
    return out;
}

// ---- the film strip ----

constexpr int window_x = 20, window_w = 110, window_h = 122;
constexpr int window_rows[2] = {3, 132};

// What the film itself carries in its frames, seen while the object flies (117 to 125.5 s, when
// nothing is pasted into them): the ring and its letter printed dark on the projector light,
// face on in the upper frame and tilted in the lower, as the frames showed it running.
float printed_object(const gen_field& letter, int frame, float x, float y)
{
    const float squash = frame == 0 ? 1.0f : 0.5f;
    const float cx = window_x + window_w / 2.0f, cy = window_rows[frame] + window_h / 2.0f;
    const float dx = x + 0.5f - cx, dy = (y + 0.5f - cy) / squash;
    const float ring = std::clamp(4.5f - std::fabs(std::hypot(dx, dy) - 33.0f), 0.0f, 1.0f);
    const float v = letter.sample_wrap(window_w / 2.0f + dx, window_h / 2.0f + dy);
    return std::max(ring, std::clamp(v, 0.0f, 1.0f));
}

gen_content make_film()
{
    const gen_field grain = gen_noise(256, 256, 16, 3, 0.6f, 0xF11Au);
    gen_field letter(window_w, window_h);
    gen_text_style style;
    style.font = "DejaVuSans-Bold.ttf";
    style.pixels = 66;
    gen_draw_text(letter, "V", window_w / 2.0f, window_h / 2.0f + 24.0f, style);
    letter = gen_blur(letter, 1);
    gen_image out(256, 256);
    out.palette = film_palette();
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            float value = 16 + 10 * grain.at(x, y);
            // Sprocket borders: a hole every 16 rows, 8 by 8 with rounded corners, a lighter rim.
            for (int hole_x : {5, 137}) {
                const float cx = hole_x + 3.5f, cy = static_cast<float>(y & ~15) + 7.5f;
                const float dx = std::max(std::fabs(x - cx) - 2.0f, 0.0f), dy = std::max(std::fabs(y - cy) - 2.0f, 0.0f);
                const float d = std::hypot(dx, dy);
                if (d < 2.2f) value = 0;
                else if (d < 3.4f) value = 46;
            }
            // Frame windows: projector light, brighter in the middle, with grain and a thin edge.
            for (int frame = 0; frame < 2; ++frame) {
                const int top = window_rows[frame];
                if (x < window_x || x >= window_x + window_w || y < top || y >= top + window_h) continue;
                const float ex = (x - (window_x + window_w / 2.0f)) / (window_w / 2.0f);
                const float ey = (y - (top + window_h / 2.0f)) / (window_h / 2.0f);
                const float edge = std::min({x - window_x, window_x + window_w - 1 - x, y - top, top + window_h - 1 - y});
                value = edge < 1 ? 70 : 196 - 46 * (ex * ex + ey * ey) + 22 * (grain.at(x, y) - 0.5f);
                if (edge >= 1)
                    value += (60.0f - value) * 0.85f *
                             printed_object(letter, frame, static_cast<float>(x), static_cast<float>(y));
            }
            out.at(x, y) = static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L));
        }
    return out;
}

// Sprocket holes are the only texels 0, and only in the sprocket borders.
std::string film_rule(const gen_content& content)
{
    const auto& img = std::get<gen_image>(content);
    int holes = 0;
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 150; ++x) {
            if (img.at(x, y) != 0) continue;
            if (x >= 18 && x < 132) return "a transparent texel in the picture area at " + std::to_string(x) + "," + std::to_string(y);
            ++holes;
        }
    return holes > 0 ? "" : "no sprocket holes";
}

// ---- the caption: "VOXELS" letter by letter, one letter per reveal step, then a second line ----

constexpr int caption_x = 2, caption_y = 29;
constexpr int cells[7] = {2, 27, 43, 58, 74, 90, 106};  // the reveal widths 25, 41, 56, 72, 88, 104

gen_content make_caption()
{
    gen_field text(256, 256);
    gen_text_style big;
    big.font = "DejaVuSerif-Bold.ttf";
    big.pixels = 19;
    const char* word = "VOXELS";
    for (int i = 0; i < 6; ++i)
        gen_draw_text(text, std::string(1, word[i]), (cells[i] + cells[i + 1]) / 2.0f + (i == 0 ? 2.0f : 0.0f), caption_y + 16.0f, big);
    gen_text_style small;
    small.font = "DejaVuSerif-Italic.ttf";
    small.pixels = 13;
    gen_draw_text(text, "in motion", 54.0f, caption_y + 35.0f, small);
    const gen_field glow = gen_glow(text, 2, 0.8f);
    gen_image out(256, 256);
    out.palette = film_palette();
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) {
            const bool block = x >= caption_x && x < caption_x + 104 && y >= caption_y && y < caption_y + 44;
            const bool rule = block && (y == caption_y + 20) && x > caption_x + 10 && x < caption_x + 94;
            const float v = block ? 10 + 235 * text.at(x, y) + 30 * glow.at(x, y) + (rule ? 60 : 0) : 196;
            out.at(x, y) = static_cast<std::uint8_t>(std::clamp(std::lround(v), 1L, 255L));
        }
    return out;
}

// ---- the flight: in from the upper right, a loop over the film, settling on the centre ----
// The object's centre is at (x + 128, y + 128); it is up to 90 pixels across once its scale
// reaches 1 (at 119.5 s), so every point of the path keeps it inside the frame.
constexpr const char* flight_script =
    "# voxhhh: x y bias time (the object's centre is at x + 128, y + 128 on the screen)\n"
    "330 -170 0 117.0\n"
    "140 -50 0 118.4\n"
    "-5 10 0.2 119.8\n"
    "-30 -40 0 121.2\n"
    "80 -44 0 122.6\n"
    "120 0 0 124.0\n"
    "32 -28 0.3 125.4\n"
    "32 -28 0 126.5\n"
    "32 -28 0 128.0\n";
gen_content make_flight()
{
    const std::string text = flight_script;
    return gen_bytes(text.begin(), text.end());
}

// The scene reads four numbers a record and refuses a 31st record.
std::string flight_rule(const gen_content& content)
{
    const auto& bytes = std::get<gen_bytes>(content);
    int tokens = 0;
    bool in_token = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '#') {
            while (i < bytes.size() && bytes[i] != '\n') ++i;
            in_token = false;
        } else if (bytes[i] <= ' ') {
            in_token = false;
        } else if (!in_token) {
            in_token = true;
            ++tokens;
        }
    }
    if (tokens % 4 != 0) return std::to_string(tokens) + " numbers, not whole records";
    return tokens >= 4 && tokens <= 120 ? "" : std::to_string(tokens / 4) + " records";
}

const gen_rule texture_rule{.width = 256, .height = 256, .min_value = 1, .rising_palette = true};
GEN_FILE("hhh.vox", gen_rule{.checks = {{"a voxel object of at least 20,000 points that balances its pushes", object_rule}}}, make_hhh_object);
GEN_FILE("hhhenvg.gif", texture_rule, make_frame_texture);
GEN_FILE("hhhenv.gif", texture_rule, make_object_texture);
GEN_FILE("film256.gif", gen_rule{.width = 256, .height = 256, .rising_palette = true, .checks = {{"holes only in the sprocket borders", film_rule}}}, make_film);
GEN_FILE("voxels.gif", gen_rule{.width = 256, .height = 256, .rising_palette = true}, make_caption);
GEN_FILE("voxhhh.scr", gen_rule{.checks = {{"1 to 30 records of four numbers", flight_rule}}}, make_flight);

}  // namespace
