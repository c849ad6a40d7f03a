/*
 * Keeps the toolkit's command list and two checks that the commands share. Each registrar
 * constructor appends its command to a function-local vector and sorts it by name, so
 * velmora_commands returns them in alphabetical order whatever order static initialisation runs
 * in. The local static is created by its first use, so it exists before any registrar touches it.
 */
#include "tools/velmora/command.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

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
    // Usage errors return 2, which keeps them apart from the 1 that commands return when they
    // fail.
    return 2;
}

bool velmora_file_exists(const char* name, const std::string& path)
{
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f) {
        std::fclose(f);
        return true;
    }
    // errno from the failed fopen decides whether the file is reported missing or unreadable with
    // its reason.
    if (errno == ENOENT)
        std::fprintf(stderr, "velmora %s: %s does not exist\n", name, path.c_str());
    else
        std::fprintf(stderr, "velmora %s: cannot read %s: %s\n", name, path.c_str(), std::strerror(errno));
    return false;
}
