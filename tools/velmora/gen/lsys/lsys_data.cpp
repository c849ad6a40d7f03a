// The L-system scenes' files: a horn shell, a bush, a tree and a seed ball as .l3 grammars with
// their palettes, the sub-scenes' stone background, and the swirling wipe that brings the fog in
// over the blob.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "resources/report.h"
#include "scenes/lsys/turtle.h"
#include "script/lsys.h"
#include "tools/velmora/gen/lsys/lsys_data.h"
#include "tools/velmora/gen/registry.h"

namespace {

constexpr int W = 320, H = 200;
constexpr float pi = std::numbers::pi_v<float>;

// ---- Grammars ----------------------------------------------------------------------------------

// A horn shell: rings of sixteen sides along a spiral, every second ring a tenth larger. The
// rings hang off the spiral on one side, so the shell has an open mouth, and neighbouring rings
// cross all round it.
constexpr const char* spiral03 =
    "# a horn shell: sixteen-sided rings along a widening spiral\n"
    "axiom A\n"
    "rule A=[R]cg+B\n"
    "rule B=[R]cg\"+A\n"
    "rule R=f^f^f^f^f^f^f^f^f^f^f^f^f^f^f^f^\n"
    "iter 38\n"
    "#      pitch  yaw   roll  warp: pitch yaw roll\n"
    "angles 22.5   16    0     1 0.8 1.2\n"
    "angwarp 0 0 0\n"
    "size 140\n"
    "rotation 75 0 0 0.5 2 0.4\n"
    "screen 236 96\n"
    "color 0\n"
    "cycling 0\n"
    "palette spiral.pal\n";

// A bush after the classic three-branch pattern: each branch rolls 112.5 and 150 degrees from
// its sibling, stems lengthen as the plant grows and carry small diamond leaves.
constexpr const char* bop02 =
    "# a bush: three branches at every fork, leaves along the stems\n"
    "axiom A\n"
    "rule A=[&f'LcA]>>>[&f'LcA]>>>>[&f'LcA]\n"
    "rule f=S>>>f\n"
    "rule S=fL\n"
    "rule L=[^^'''c-f+f|-f+f]\n"
    "iter 5\n"
    "angles 22.5 22.5 37.5 2 3 2\n"
    "angwarp 30 0 60\n"
    "size 520\n"
    "rotation 84 8 0 0 0 3\n"
    "screen 160 196\n"
    "color 0\n"
    "cycling 0\n"
    "palette bush.pal\n";

// A tree whose trunk forks into four limbs and every limb into three, the twigs curling in as
// the steps shorten. Each branch draws its own stem inside its brackets, so the last level
// leaves no empty brackets behind for the turtle to walk.
constexpr const char* bop01320 =
    "# a tree: the trunk forks, the branches curl and thin out into twigs\n"
    "axiom T\n"
    "rule T=fff[&&fB]>>>[&&fB]>>>>[&fB]f[^fB]\n"
    "rule B='[+cfB]>>[-cfB]>>>[&cfB]\n"
    "iter 5\n"
    "angles 24 28 30 2 2 3\n"
    "angwarp 0 45 90\n"
    "size 900\n"
    "rotation 83 6 0 0 0 2\n"
    "screen 160 194\n"
    "color 0\n"
    "cycling 0\n"
    "palette tree.pal\n";

// A seed ball: a pole spike, seven rings of twelve spikes at latitudes 22.5 degrees apart, and
// the opposite pole. Every spike ends in three short barbs; all of them cross at the centre.
std::string ball_text()
{
    static constexpr char rings[] = "ABDEHIJ";  // one variable per latitude, none a turtle symbol
    std::string text = "# a seed ball: spikes on seven latitudes and both poles\n";
    text += "axiom [ff[+f][-f]]" + std::string(rings) + "[&&&&&&&&ff[+f][-f]]\n";
    for (int i = 0; i < 7; ++i)
        text += std::string("rule ") + rings[i] + "=[" + std::string(static_cast<std::size_t>(i + 1), '&') +
                "ffc[+f][-f][&f]]>" + rings[i] + "\n";
    text +=
        "iter 12\n"
        "angles 22.5 25 30 6 8 5\n"
        "angwarp 0 60 120\n"
        "size 165\n"
        "rotation 30 20 192 40 60 4\n"
        "screen 160 100\n"
        "color 40\n"
        "cycling 24\n"
        "palette ball.pal\n";
    return text;
}

gen_bytes bytes_of(const std::string& text) { return gen_bytes(text.begin(), text.end()); }

// ---- Palettes ----------------------------------------------------------------------------------

// The sub-scenes keep their colour index still (cycling 0): the index advances by cycling * 3
// seconds-into-the-scene entries every frame, a step that grows to dozens of entries whatever the
// display's rate, so any cycle through a palette that changes flips the plants' colours from one
// frame to the next. Their colours follow the branch depth instead (each "c" is one step), from
// the first entry up to `last`; the entries after it lead smoothly back to the first.
gen_bytes depth_palette(std::initializer_list<gen_palette_stop> stops, int last)
{
    std::vector<gen_palette_stop> all(stops);
    for (auto& s : all) s.index = std::min(s.index, last);
    all.push_back({255, all.front().colour});
    const gen_palette ramp = gen_palette_ramp(all);
    gen_bytes out(768);
    for (int i = 0; i < 256; ++i) {
        out[static_cast<std::size_t>(3 * i)] = ramp[static_cast<std::size_t>(i)].r;
        out[static_cast<std::size_t>(3 * i + 1)] = ramp[static_cast<std::size_t>(i)].g;
        out[static_cast<std::size_t>(3 * i + 2)] = ramp[static_cast<std::size_t>(i)].b;
    }
    return out;
}

// 256 colours that repeat every `period` rows, from stops over one period (0..period).
gen_bytes periodic_palette(std::initializer_list<gen_palette_stop> stops, int period)
{
    std::vector<gen_palette_stop> one(stops);
    // Stretch the period over 256 entries, ramp, then sample it back.
    for (auto& s : one) s.index = s.index * 255 / period;
    const gen_palette ramp = gen_palette_ramp(one);
    gen_bytes out(768);
    for (int i = 0; i < 256; ++i) {
        const gen_rgb c = ramp[static_cast<std::size_t>((i % period) * 255 / period)];
        out[static_cast<std::size_t>(3 * i)] = c.r;
        out[static_cast<std::size_t>(3 * i + 1)] = c.g;
        out[static_cast<std::size_t>(3 * i + 2)] = c.b;
    }
    return out;
}

// Mother-of-pearl along the shell's 37 rings: teal at the tip, through blue and violet, to rose
// at the mouth; dim enough that only crossings reach white.
gen_content make_spiral_palette()
{
    return depth_palette({{0, {40, 160, 170}}, {12, {70, 110, 200}}, {24, {130, 80, 190}}, {36, {200, 90, 150}}}, 36);
}

// Bark at the root, leaf green along the forks, pale spring green on the leaves at the tips.
gen_content make_bush_palette()
{
    return depth_palette(
        {{0, {130, 85, 50}}, {1, {120, 115, 50}}, {2, {80, 150, 60}}, {3, {90, 185, 80}}, {4, {190, 215, 120}}}, 4);
}

// An autumn tree: brown trunk, amber limbs, red branches and gold twigs.
gen_content make_tree_palette()
{
    return depth_palette(
        {{0, {130, 85, 55}}, {1, {170, 100, 50}}, {2, {210, 110, 40}}, {3, {215, 70, 45}}, {4, {230, 180, 70}}}, 4);
}

// Warm light for the balls over the blob: gold, coral, lilac, dim enough that only the core,
// where every spike crosses, burns white. Their index follows the clock, a fraction of an entry a
// frame, so this cycle drifts.
gen_content make_ball_palette()
{
    return periodic_palette(
        {{0, {150, 110, 40}}, {40, {160, 60, 60}}, {80, {100, 60, 150}}, {110, {160, 120, 60}}, {128, {150, 110, 40}}},
        128);
}

// ---- Checks ------------------------------------------------------------------------------------

struct refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};
[[noreturn]] void throw_refused(const std::string& message) { throw refused(message); }

// How a scene moves a record: its view and warp angles at time x into the scene.
struct scene_motion {
    float seconds;  // how long the scene shows it
    float scale;  // scene time unit per second
    float warp_rate[3];
    std::vector<std::array<int, 3>> views;  // which of a, b, c go where
    float max_radius;  // in pixels around the screen centre; 0: the frame
    int max_segments;
    // The colour index each frame: the sub-scenes add cycling * (scene time) to it, the balls set
    // it to cycling * (scene time).
    bool colour_accumulates;
    // Where the scene puts each view (one per view) across the frame, swaying by 10 sin c pixels;
    // empty: at the record's own screen position.
    std::vector<float> copy_x = {};
};

// The rates a display may show the scenes at; the show draws one frame per refresh.
constexpr int display_rates[] = {60, 75, 120, 144};
// How far the drawn colours may move in one frame: the mean over the segments of the largest
// component change, out of 255.
constexpr double max_colour_step = 6.0;

// Walks the colour index frame by frame as the scene does, at every display rate, and finds the
// largest change of the drawn colours from one frame to the next. `offsets` counts the segments by
// their colour index relative to the record's start colour.
std::string colour_cycle_problem(const lsys& r, const std::array<std::size_t, 256>& offsets, const gen_bytes& palette,
                                 const scene_motion& motion)
{
    std::size_t segments = 0;
    for (std::size_t n : offsets) segments += n;
    auto colour_at = [&](std::uint32_t index, int component) {
        return static_cast<int>(palette[3 * (index & 255u) + static_cast<std::size_t>(component)]);
    };
    for (const int rate : display_rates) {
        // The first frame, at scene time 0.
        auto previous = motion.colour_accumulates ? static_cast<std::uint32_t>(r.color) : 0u;
        for (int k = 1; k <= static_cast<int>(motion.seconds * static_cast<float>(rate)); ++k) {
            const double s = static_cast<double>(k) / rate * motion.scale;
            const double advanced = (motion.colour_accumulates ? static_cast<double>(previous) : 0.0) +
                                    static_cast<double>(static_cast<std::uint32_t>(r.cycling)) * s;
            // The index is an unsigned 32-bit value; only its low byte picks the colour.
            const auto index = static_cast<std::uint32_t>(std::fmod(std::trunc(advanced), 4294967296.0));
            double change = 0.0;
            for (std::uint32_t o = 0; o < 256; ++o) {
                if (offsets[o] == 0) continue;
                int largest = 0;
                for (int c = 0; c < 3; ++c)
                    largest = std::max(largest, std::abs(colour_at(index + o, c) - colour_at(previous + o, c)));
                change += static_cast<double>(offsets[o] * static_cast<std::size_t>(largest));
            }
            change /= static_cast<double>(segments);
            if (change > max_colour_step)
                return "its colours jump by " + std::to_string(static_cast<int>(change)) + " of 255 in one frame at " +
                       std::to_string(rate) + " Hz, " + std::to_string(static_cast<double>(k) / rate) + " s in";
            previous = index;
        }
    }
    return "";
}

// Prepares the text as the show would, without its palette line (the palette is a file of its
// own), and walks and projects it over the scene's time.
std::string check_grammar(const gen_content& content, const scene_motion& motion)
{
    const auto& bytes = std::get<gen_bytes>(content);
    std::string text(bytes.begin(), bytes.end());
    std::string palette_name;
    if (const auto p = text.find("palette "); p != std::string::npos) {
        const auto end = text.find('\n', p);
        palette_name = text.substr(p + 8, end == std::string::npos ? std::string::npos : end - p - 8);
        text.erase(p, end - p);
    }
    const panic_handler previous = s_set_panic_handler(throw_refused);
    struct owned_record {
        lsys r{};
        ~owned_record() { lsys_release(r); }
    } owned;
    lsys& r = owned.r;
    std::string problem;
    try {
        lsys_load_text("check.l3", text.data(), text.size(), r);
        if (!r.string) throw refused("no axiom");
        lsys_shade_build(r);
        for (int i = 0; i < r.iter; ++i) lsys_rewrite(r);
        lsys_shrink(r);
    } catch (const refused& e) {
        problem = e.what();
    }
    s_set_panic_handler(previous);
    if (!problem.empty()) return "does not prepare: " + problem;
    const std::size_t n = turtle_f_count(r.string);
    if (n == 0) return "draws nothing";
    if (n > static_cast<std::size_t>(motion.max_segments))
        return std::to_string(n) + " segments, more than " + std::to_string(motion.max_segments);

    std::vector<vec3> vertices(2 * n);
    std::vector<std::uint8_t> colours(n);
    std::vector<screen_point> points(2 * n);

    // The palette is a file of its own, made by its own maker.
    const gen_file* palette_file = nullptr;
    for (const gen_file& f : gen_files())
        if (f.name == palette_name) palette_file = &f;
    if (!palette_file) return "names the palette \"" + palette_name + "\", which is not made";
    const auto palette_content = palette_file->make();
    const auto* palette = std::get_if<gen_bytes>(&palette_content);
    if (!palette || palette->size() != 768) return "its palette " + palette_name + " is not 256 colours";
    std::array<std::size_t, 256> offsets{};
    const int walked = turtle_run(r, vertices.data(), colours.data(), 0.0f, 0.0f, 0.0f);
    for (int i = 0; i < walked / 2; ++i)
        ++offsets[static_cast<std::uint8_t>(colours[static_cast<std::size_t>(i)] - static_cast<std::uint8_t>(r.color))];
    if (std::string problem = colour_cycle_problem(r, offsets, *palette, motion); !problem.empty()) return problem;
    for (float x = 0; x <= motion.seconds; x += 0.25f) {
        const float s = x * motion.scale;
        const float warp[3] = {r.warp_pitch * std::sin(r.warp_phase[0] + motion.warp_rate[0] * s),
                               r.warp_yaw * std::sin(r.warp_phase[1] + motion.warp_rate[1] * s),
                               r.warp_roll * std::sin(r.warp_phase[2] + motion.warp_rate[2] * s)};
        const int count = turtle_run(r, vertices.data(), colours.data(), warp[0], warp[1], warp[2]);
        const float angle[3] = {r.view_base[0] + r.view_rate[0] * s, r.view_base[1] + r.view_rate[1] * s,
                                r.view_base[2] + r.view_rate[2] * s};
        for (std::size_t k = 0; k < motion.views.size(); ++k) {
            const auto& v = motion.views[k];
            lsys_view.matrix = lsys_view_matrix(angle[v[0]], angle[v[1]], angle[v[2]]);
            lsys_project(count, vertices.data(), r.screen_x, r.screen_y, points.data());
            const float shift =
                motion.copy_x.empty() ? 0.0f : motion.copy_x[k] + 10.0f * std::sin(angle[2]) - r.screen_x;
            int outside = 0, beside = 0;
            for (int i = 0; i < count; ++i) {
                const screen_point p = points[static_cast<std::size_t>(i)];
                if (motion.max_radius > 0 ? std::hypot(p.x - r.screen_x, p.y - r.screen_y) > motion.max_radius
                                          : (!(p.x > -20 && p.x < W + 20 && p.y > -20 && p.y < H + 20)))
                    ++outside;
                if (p.x + shift < 0.0f || p.x + shift > W - 1.0f) ++beside;
            }
            // A few tips may leave the frame for a moment; the object as a whole stays.
            if (outside * 50 > count)
                return "leaves the frame " + std::to_string(x) + " s in (" + std::to_string(outside) + " of " +
                       std::to_string(count) + " points)";
            if (beside * 50 > count)
                return "copy " + std::to_string(k) + " leaves the side of the frame " + std::to_string(x) + " s in (" +
                       std::to_string(beside) + " of " + std::to_string(count) + " points)";
        }
    }
    return "";
}

const std::vector<std::array<int, 3>> sub_view = {{0, 1, 2}};
// The five balls pass the angles on in these orders.
const std::vector<std::array<int, 3>> ball_views = {{1, 0, 2}, {0, 2, 2}, {2, 1, 0}, {1, 0, 2}, {0, 2, 1}};
const std::vector<float> ball_x = {20, 91, 172, 237, 297};

gen_rule grammar_rule(scene_motion motion)
{
    return gen_rule{.checks = {{"prepares, draws, keeps to its segment budget, stays in view and changes colour "
                                "smoothly at every display rate",
                                [motion](const gen_content& c) { return check_grammar(c, motion); }}}};
}

std::string palette_size(const gen_content& c) { return std::get<gen_bytes>(c).size() == 768 ? "" : "768 bytes"; }
const gen_rule palette_rule{.checks = {{"256 colours of three bytes", palette_size}}};

// ---- Pictures ----------------------------------------------------------------------------------

// Polished dark stone: blue-grey granite with pale veins, lit a little more where the plants
// stand, so the added light of the lines shows in its colours.
gen_content make_stone()
{
    const gen_field grain = gen_noise(W, H, 40, 3, 0.6f, 0x4B1F1u);
    const gen_field cloud = gen_noise(W, H, 4, 5, 0.55f, 0x4B1F2u);
    const gen_field warp_x = gen_noise(W, H, 5, 4, 0.5f, 0x4B1F3u);
    const gen_field warp_y = gen_noise(W, H, 5, 4, 0.5f, 0x4B1F4u);
    const gen_field veins = gen_noise(W, H, 3, 5, 0.55f, 0x4B1F5u);
    gen_rgb_image out(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const float dx = (x - 160.0f) / 200.0f, dy = (y - 110.0f) / 150.0f;
            const float light = std::exp(-(dx * dx + dy * dy) * 1.6f);
            // Veins: where a slowly warped noise crosses its middle, thin and pale.
            const float wx = x + 40.0f * (warp_x.at(x, y) - 0.5f), wy = y + 40.0f * (warp_y.at(x, y) - 0.5f);
            const float level = veins.sample_wrap(wx, wy);
            const float vein = std::exp(-std::pow((level - 0.5f) * 28.0f, 2.0f));
            const float base = 0.05f + 0.09f * cloud.at(x, y) + 0.05f * grain.at(x, y);
            gen_rgb c = gen_mix({6, 8, 14}, {40, 52, 72}, base * 3.0f * (0.55f + 0.6f * light));
            c = gen_mix(c, {84, 98, 118}, 0.28f * vein * (0.5f + 0.5f * light));
            out.at(x, y) = c;
        }
    return out;
}

// The fog's way in: a swirl from the middle out, broken up into flakes. Larger values turn
// first; every value stays within 0..64.
gen_content make_swirl_wipe()
{
    gen_field order(W, H);
    for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x) {
            const float dx = (x - 160.0f) / 160.0f, dy = (y - 100.0f) / 160.0f;
            const float r = std::hypot(dx, dy);
            const float turn = std::atan2(dy, dx) / (2 * pi) + 0.5f;
            const float arm = std::fmod(turn + 1.6f * r + 1.0f, 0.5f) * 2.0f;  // two arms
            order.at(x, y) = 1.0f - (0.7f * r + 0.3f * arm);
        }
    gen_field d = gen_wipe_dissolve(order, 0.22f, 0x71C5Eu);
    return gen_mask(d, 64);
}

GEN_FILE("spiral03.l3", grammar_rule({10.5f, 3.0f, {-0.2454f, 0.1247f, -0.19777f}, sub_view, 0, 2500, true}),
         [] { return bytes_of(spiral03); });
GEN_FILE("bop02.l3", grammar_rule({6.5f, 3.0f, {-0.2454f, 0.1247f, -0.19777f}, sub_view, 0, 3000, true}),
         [] { return bytes_of(bop02); });
GEN_FILE("bop01320.l3", grammar_rule({21.0f, 3.0f, {-0.2454f, 0.1247f, -0.19777f}, sub_view, 0, 3000, true}),
         [] { return bytes_of(bop01320); });
GEN_FILE("ball.l3", grammar_rule({6.1f, 1.0f, {0.3384f, -0.41947f, 0.50873f}, ball_views, 24.0f, 700, false, ball_x}),
         [] { return bytes_of(ball_text()); });
GEN_FILE("spiral.pal", palette_rule, make_spiral_palette);
GEN_FILE("bush.pal", palette_rule, make_bush_palette);
GEN_FILE("tree.pal", palette_rule, make_tree_palette);
GEN_FILE("ball.pal", palette_rule, make_ball_palette);
GEN_FILE("kivi.jpg", gen_rule{.width = W, .height = H}, make_stone);
GEN_FILE("tinklesh.gif", gen_rule{.width = W, .height = H, .max_value = 64}, make_swirl_wipe);

}  // namespace

namespace {

const gen_file& grammar_file(const std::string& name)
{
    for (const gen_file& f : gen_files())
        if (f.name == name) return f;
    throw std::invalid_argument("no grammar file " + name);
}

}  // namespace

std::string lsys_grammar_text(const std::string& name)
{
    const auto content = grammar_file(name).make();
    const auto& bytes = std::get<gen_bytes>(content);
    return {bytes.begin(), bytes.end()};
}

std::optional<std::string> lsys_grammar_violation(const std::string& name, const std::string& text)
{
    return gen_violation(grammar_file(name), gen_bytes(text.begin(), text.end()));
}
