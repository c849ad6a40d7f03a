// velmora vox FILE [-angles A B G] [-scale S] [-png OUT]: what a voxel object holds (points,
// pushes, deepest stack, bounding box), and optionally the object rendered as the show renders it
// into a 256x256 grey PNG of texel values, with a test texture whose texel (u, v) is u XOR v.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/png_write.h"
#include "resources/heap.h"
#include "scenes/act2/vox.h"
#include "tools/velmora/command.h"

namespace {

int run_vox(std::span<const std::string> args);
const velmora_command vox_command{"vox", "FILE [-angles A B G] [-scale S] [-png OUT]",
                                  "survey a voxel object; with -png render it (default angles 0 0 0; scale 1, kept "
                                  "within 0.1..1 as the show keeps it)",
                                  run_vox};
VELMORA_COMMAND(vox_command);

bool read_float(const std::string& s, float& out)
{
    char* end = nullptr;
    out = std::strtof(s.c_str(), &end);
    return !s.empty() && *end == '\0';
}

int run_vox(std::span<const std::string> args)
{
    if (args.empty()) return velmora_usage_error(vox_command);
    float angles[3] = {0, 0, 0}, scale = 1.0f;
    std::string png;
    for (std::size_t i = 1; i < args.size(); ++i) {
        if (args[i] == "-angles" && i + 3 < args.size()) {
            for (float& a : angles)
                if (!read_float(args[++i], a)) return velmora_usage_error(vox_command);
        } else if (args[i] == "-scale" && i + 1 < args.size()) {
            if (!read_float(args[++i], scale)) return velmora_usage_error(vox_command);
        } else if (args[i] == "-png" && i + 1 < args.size()) {
            png = args[++i];
        } else {
            return velmora_usage_error(vox_command);
        }
    }

    // vox_load refuses a broken object through the panic path with the file's name.
    const vox_object object = vox_load(args[0].c_str());
    const vox_survey s = vox_survey_bytes({object.bytes, object.size});
    std::printf("%s: %u points, %u pushes, deepest stack %d\n", args[0].c_str(), s.points, s.pushes, s.deepest);
    std::printf("box: x %lld..%lld, y %lld..%lld, z %lld..%lld\n", static_cast<long long>(s.low[0]),
                static_cast<long long>(s.high[0]), static_cast<long long>(s.low[1]), static_cast<long long>(s.high[1]),
                static_cast<long long>(s.low[2]), static_cast<long long>(s.high[2]));
    if (!png.empty()) {
        std::vector<std::uint8_t> texture(65536), image(65536);
        for (int v = 0; v < 256; ++v)
            for (int u = 0; u < 256; ++u) texture[static_cast<std::size_t>(v * 256 + u)] = static_cast<std::uint8_t>(u ^ v);
        std::vector<std::int32_t> depth(65536);
        vox_depth = depth.data();
        vox_render(angles[0], angles[1], angles[2], object, scale, image.data(), texture.data());
        vox_depth = nullptr;
        if (!png_write_file(png, png_encode_grey(256, 256, image))) {
            std::fprintf(stderr, "velmora vox: cannot write %s\n", png.c_str());
            std::free(const_cast<std::uint8_t*>(object.bytes));
            return 1;
        }
    }
    std::free(const_cast<std::uint8_t*>(object.bytes));
    return 0;
}

}  // namespace
