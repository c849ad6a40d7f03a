#include "tools/velmora/command.h"

#include <algorithm>
#include <cstdio>

namespace {
std::vector<velmora_command>& registry()
{
    static std::vector<velmora_command> commands;
    return commands;
}
}  // namespace

velmora_registrar::velmora_registrar(const velmora_command& command)
{
    auto& r = registry();
    r.push_back(command);
    std::sort(r.begin(), r.end(), [](const auto& a, const auto& b) { return std::string_view(a.name) < b.name; });
}

const std::vector<velmora_command>& velmora_commands() { return registry(); }

int velmora_usage_error(const velmora_command& command)
{
    std::fprintf(stderr, "usage: velmora %s %s\n", command.name, command.usage);
    return 2;
}
