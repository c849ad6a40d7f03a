// velmora lsys FILE [-segments] [-png OUT [-time T]]: prepares an L-system file as the show does
// and prints the record, or the turtle's segments, or draws it as its sub-scene would.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/png_write.h"
#include "platform/window.h"
#include "resources/data_path.h"
#include "scenes/lsys/lsys_scene.h"
#include "scenes/lsys/turtle.h"
#include "script/lsys.h"
#include "tools/velmora/command.h"

int velmora_lsys_run(std::span<const std::string> args);

namespace {

const velmora_command lsys_command{
    "lsys", "FILE [-segments] [-png OUT [-time T]]",
    "prepare an L-system file and print its settings, its segments (x0 y0 z0 x1 y1 z1 colour), or draw it "
    "over black as its sub-scene would T seconds in",
    velmora_lsys_run};
VELMORA_COMMAND(lsys_command);

void print3(const char* name, const float* v) { std::printf("%s %.9g %.9g %.9g\n", name, v[0], v[1], v[2]); }

void print_record(const lsys& r)
{
    const std::size_t length = std::strlen(r.string);
    std::printf("length %zu\n", length);
    std::printf("string %.200s\n", r.string);
    std::printf("iter %d\n", r.iter);
    std::printf("rules %d\n", r.rule_count);
    for (int i = 0; i < r.rule_count; ++i) std::printf("rule %s=%s\n", r.rules[i].predecessor, r.rules[i].successor);
    std::printf("turn yaw %.9g roll %.9g pitch %.9g\n", r.turn_yaw, r.turn_roll, r.turn_pitch);
    std::printf("warp yaw %.9g roll %.9g pitch %.9g\n", r.warp_yaw, r.warp_roll, r.warp_pitch);
    print3("warp phase", r.warp_phase);
    print3("view base", r.view_base);
    print3("view rate", r.view_rate);
    std::printf("size %.9g\n", r.size);
    std::printf("screen %.9g %.9g\n", r.screen_x, r.screen_y);
    std::printf("color %d\n", r.color);
    std::printf("cycling %d\n", r.cycling);
    std::printf("palette %s\n", r.palette ? "yes" : "none");
}

// The turtle's walk with the warp angles at zero: what the file's grammar draws.
void print_segments(const lsys& r)
{
    // The buffers hold two vertices and one colour for each F counted in the string. turtle_run
    // returns a vertex count, so count / 2 segments are printed, each with the colour at its own
    // index.
    const std::size_t n = turtle_f_count(r.string);
    std::vector<vec3> vertices(2 * n);
    std::vector<std::uint8_t> colours(n);
    const int count = turtle_run(r, vertices.data(), colours.data(), 0.0f, 0.0f, 0.0f);
    for (int k = 0; k < count / 2; ++k) {
        const vec3 a = vertices[static_cast<std::size_t>(2 * k)], b = vertices[static_cast<std::size_t>(2 * k + 1)];
        std::printf("%.9g %.9g %.9g %.9g %.9g %.9g %u\n", a.x, a.y, a.z, b.x, b.y, b.z,
                    unsigned{colours[static_cast<std::size_t>(k)]});
    }
}

bool draw_png(const lsys& r, const std::string& out, float time)
{
    // A 320x200 frame of 5:6:5 pixels, all zero, which is black.
    std::vector<std::uint16_t> frame(320 * 200, 0);
    // The sub-scene draws into v_buffers[0], so that pointer is aimed at the local frame for the
    // draw. It is put back before encoding, so the shared pointer never outlives the vector.
    std::uint16_t* const previous = v_buffers[0];
    v_buffers[0] = frame.data();
    lsys_work work(r);
    lsys_sub_draw(r, time, work);
    v_buffers[0] = previous;
    return png_write_file(out, png_encode_rgb(320, 200, rgb_from_565(frame)));
}

bool read_time(const std::string& text, float& time)
{
    char* end = nullptr;
    time = std::strtof(text.c_str(), &end);
    // Empty text or trailing characters are refused. For example, "2.5s" fails because strtof
    // stops at the 's'.
    return !text.empty() && *end == '\0';
}

}  // namespace

int velmora_lsys_run(std::span<const std::string> args)
{
    if (args.empty()) return velmora_usage_error(lsys_command);
    bool segments = false;
    std::string png;
    float time = 0.0f;
    bool timed = false;
    // Options start after the file name in args[0]. -png and -time take the next argument, and a
    // -time value that does not parse wholly falls through to the usage error.
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "-segments") {
            segments = true;
        } else if (args[i] == "-png" && i + 1 < args.size()) {
            png = args[++i];
        } else if (args[i] == "-time" && i + 1 < args.size() && read_time(args[i + 1], time)) {
            timed = true;
            ++i;
        } else {
            return velmora_usage_error(lsys_command);
        }
    }
    // The time only affects drawing, so -time without -png is refused.
    if (timed && png.empty()) return velmora_usage_error(lsys_command);
    // The palette the file names lies beside it, wherever the command runs.
    if (const auto slash = args[0].rfind('/'); slash != std::string::npos)
        data_add_search_dir(slash == 0 ? "/" : args[0].substr(0, slash));
    lsys r{};
    // Every exit after this point goes through lsys_release, including the failed PNG write.
    lsys_prepare(args[0].c_str(), r);
    if (segments) print_segments(r);
    if (!png.empty() && !draw_png(r, png, time)) {
        std::fprintf(stderr, "velmora lsys: cannot write %s\n", png.c_str());
        lsys_release(r);
        return 1;
    }
    // The record is printed only when neither -segments nor -png was given. Those two options may
    // be combined.
    if (!segments && png.empty()) print_record(r);
    lsys_release(r);
    return 0;
}
