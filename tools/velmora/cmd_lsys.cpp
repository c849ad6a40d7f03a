// velmora lsys FILE: prepares an L-system file as the show does and prints the record.
#include <cstdio>
#include <cstring>
#include <string>

#include "script/lsys.h"
#include "tools/velmora/command.h"

int velmora_lsys_run(std::span<const std::string> args);

namespace {

const velmora_command lsys_command{"lsys", "FILE", "prepare an L-system file and print its string and settings",
                                   velmora_lsys_run};
VELMORA_COMMAND(lsys_command);

void print3(const char* name, const float* v) { std::printf("%s %.9g %.9g %.9g\n", name, v[0], v[1], v[2]); }

}  // namespace

int velmora_lsys_run(std::span<const std::string> args)
{
    if (args.size() != 1) return velmora_usage_error(lsys_command);
    lsys r{};
    lsys_prepare(args[0].c_str(), r);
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
    lsys_release(r);
    return 0;
}
