// The blob scene's data: the field animation (metaballs that orbit, merge and split, looping
// after 211 key frames so the animation wraps without a jump), the glassy environment texture
// and the caption.
#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "raster/iso.h"
#include "tools/velmora/gen/act2/act2_data.h"
#include "tools/velmora/gen/registry.h"
#include "tools/velmora/gen/text.h"

namespace {

constexpr double tau = 2.0 * std::numbers::pi;
constexpr int loop_frames = 211;  // iso_positions / 64: key frame 211 is key frame 0 again

// One ball: its radius in cells and its orbit, whole turns per loop so that the motion loops.
struct ball {
    double radius;
    int turns_x, turns_y, turns_z;
    double amp_x, amp_y, amp_z;
    double phase;
};
constexpr ball balls[] = {
    {2.3, 1, 2, 1, 4.2, 2.4, 2.0, 0.0}, {2.0, 2, 1, 3, 3.8, 3.6, 1.6, 1.9}, {1.9, 3, 2, 1, 2.6, 4.0, 2.2, 3.7},
    {1.7, 1, 3, 2, 4.0, 2.0, 2.6, 5.1},
};

// The field at key frame k: 90 on the surface, lower inside, about 170 far outside.
double field(int k, double x, double y, double z)
{
    const double a = tau * k / loop_frames;
    double potential = 0.0;
    for (const ball& b : balls) {
        const double cx = 10.0 + b.amp_x * std::sin(b.turns_x * a + b.phase);
        const double cy = 10.0 + b.amp_y * std::sin(b.turns_y * a + 2.0 * b.phase + 1.0);
        const double cz = 11.0 + b.amp_z * std::cos(b.turns_z * a + b.phase);
        const double d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy) + (z - cz) * (z - cz);
        potential += b.radius * b.radius / (d2 + 0.5);
    }
    // The surface where the balls' sum reaches 1; tanh keeps the values (and their changes) small.
    return 90.0 + 80.0 * std::tanh(1.1 * (1.0 - potential));
}

}  // namespace

gen_content make_iso_field()
{
    std::vector<std::int16_t> frames(std::size_t{iso_key_frames} * iso_samples);
    for (int k = 0; k < iso_key_frames; ++k)
        for (int z = 0; z < iso_side; ++z)
            for (int y = 0; y < iso_side; ++y)
                for (int x = 0; x < iso_side; ++x)
                    frames[std::size_t(k) * iso_samples + std::size_t(z * 484 + y * 22 + x)] =
                        static_cast<std::int16_t>(std::lround(field(k % loop_frames, x, y, z)));
    gen_bytes out;
    out.reserve(iso_file_size);
    for (int j = 0; j < iso_samples; ++j) {
        const auto v = static_cast<std::uint16_t>(frames[std::size_t(j)]);
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    for (int k = 1; k < iso_key_frames; ++k)
        for (int j = 0; j < iso_samples; ++j) {
            const int d = frames[std::size_t(k) * iso_samples + std::size_t(j)] - frames[std::size_t(k - 1) * iso_samples + std::size_t(j)];
            // Out-of-range steps are caught by the rule; store them clamped so the rule sees them.
            out.push_back(static_cast<std::uint8_t>(static_cast<std::int8_t>(std::clamp(d, -128, 127))));
        }
    return out;
}

namespace {

// Exactly the file size, every step within a signed byte, and the surface inside the grid: the
// outer two layers of every key frame stay outside (above 90).
std::string field_rule(const gen_content& content)
{
    const auto& bytes = std::get<gen_bytes>(content);
    if (bytes.size() != iso_file_size) return std::to_string(bytes.size()) + " bytes";
    std::vector<std::int16_t> frame(iso_samples);
    for (int j = 0; j < iso_samples; ++j) frame[std::size_t(j)] = static_cast<std::int16_t>(bytes[2 * j] | bytes[2 * j + 1] << 8);
    std::size_t at = 2 * iso_samples;
    for (int k = 0; k < iso_key_frames; ++k) {
        int inside = 0;
        for (int z = 0; z < iso_side; ++z)
            for (int y = 0; y < iso_side; ++y)
                for (int x = 0; x < iso_side; ++x) {
                    const std::int16_t v = frame[std::size_t(z * 484 + y * 22 + x)];
                    inside += v <= 90;
                    const int edge = std::min({x, y, z, iso_side - 1 - x, iso_side - 1 - y, iso_side - 1 - z});
                    if (edge < 3 && v <= 90) return "key frame " + std::to_string(k) + " reaches the outer layers";
                }
        if (inside < 50) return "key frame " + std::to_string(k) + " has almost no inside";
        if (k + 1 == iso_key_frames) break;
        // The next key frame, checking that the stored step was the real one.
        const std::int16_t* next_exact = nullptr;
        (void)next_exact;
        for (int j = 0; j < iso_samples; ++j, ++at) {
            const auto d = static_cast<std::int8_t>(bytes[at]);
            frame[std::size_t(j)] = static_cast<std::int16_t>(frame[std::size_t(j)] + d);
        }
    }
    // The steps were clamped when written: compare the rebuilt last frame with the field itself.
    for (int z = 0; z < iso_side; ++z)
        for (int y = 0; y < iso_side; ++y)
            for (int x = 0; x < iso_side; ++x)
                if (frame[std::size_t(z * 484 + y * 22 + x)] != std::lround(field((iso_key_frames - 1) % loop_frames, x, y, z)))
                    return "a key-frame step beyond a signed byte";
    return "";
}

// Glass: a deep blue middle you see through, a bright cyan rim where the surface turns away, a
// warm highlight up and to the left. u follows the normal's y and v its x.
gen_content make_environment()
{
    gen_rgb_image out(256, 256);
    out.quality = 92;
    for (int v = 0; v < 256; ++v)
        for (int u = 0; u < 256; ++u) {
            const double nx = (v - 128.0) / 127.0, ny = (u - 128.0) / 127.0;
            const double r2 = std::min(1.0, nx * nx + ny * ny);
            const double rim = std::pow(r2, 2.2);
            const double sky = 0.5 - 0.5 * ny;  // up is bright
            const double hx = nx + 0.45, hy = ny + 0.5;
            const double spot = std::exp(-(hx * hx + hy * hy) / 0.03);
            const double streak = std::exp(-std::pow(ny - 0.35, 2) / 0.004) * (1.0 - r2) * 0.5;
            auto channel = [&](double base, double rim_c, double sky_c, double spot_c) {
                return static_cast<std::uint8_t>(std::clamp(std::lround(base + rim_c * rim + sky_c * sky + spot_c * (spot + streak)), 0L, 255L));
            };
            out.at(u, v) = {channel(18, 150, 40, 240), channel(40, 215, 60, 235), channel(110, 145, 70, 210)};
        }
    return out;
}

// Through the credits palette (black, a blue glow, warm white), added to the frame.
gen_content make_caption()
{
    gen_field text(320, 200);
    gen_text_style title;
    title.font = "DejaVuSans-ExtraLight.ttf";
    title.pixels = 34;
    title.tracking = 9.0f;
    gen_draw_text(text, "metaballs", 160.0f, 168.0f, title);
    gen_text_style line;
    line.font = "DejaVuSans.ttf";
    line.pixels = 11;
    line.tracking = 4.0f;
    gen_draw_text(text, "an iso-surface in motion", 160.0f, 186.0f, line);
    const gen_field glow = gen_glow(text, 4, 1.4f);
    gen_image out(320, 200);
    const gen_palette_stop stops[] = {{0, {0, 0, 0}}, {24, {20, 60, 130}}, {63, {110, 196, 255}}, {128, {210, 205, 245}}, {255, {255, 255, 250}}};
    out.palette = gen_palette_ramp(stops);
    for (std::size_t i = 0; i < text.v.size(); ++i)
        out.pixels[i] = static_cast<std::uint8_t>(std::lround(std::clamp(text.v[i] * 230.0f + glow.v[i] * 40.0f, 0.0f, 255.0f)));
    return out;
}

GEN_FILE("isoanim.dat", gen_rule{.checks = {{"216 key frames inside the grid, steps within a signed byte", field_rule}}}, make_iso_field);
GEN_FILE("ogcenv.jpg", gen_rule{.width = 256, .height = 256}, make_environment);
GEN_FILE("blobtext.gif", gen_rule{.width = 320, .height = 200, .rising_palette = true}, make_caption);

}  // namespace
