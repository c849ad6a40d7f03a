// velmora gen DIR [FILE...]: makes every data file the show loads (or only the files named),
// checks each against its rule and writes it into DIR. A file that breaks its rule is not
// written and the command fails.
#include <cstdio>

#include "tools/velmora/command.h"
#include "tools/velmora/gen/registry.h"

namespace {

int run_gen(std::span<const std::string> args);
const velmora_command gen_command{"gen", "DIR [FILE...]", "make every data file of the show (or the named ones) in DIR",
                                  run_gen};
VELMORA_COMMAND(gen_command);

int run_gen(std::span<const std::string> args)
{
    if (args.empty()) return velmora_usage_error(gen_command);
    const std::filesystem::path dir = args[0];
    const std::set<std::string> wanted(args.begin() + 1, args.end());
    for (const auto& name : wanted) {
        bool known = false;
        for (const auto& f : gen_files()) known |= f.name == name;
        if (!known) {
            std::fprintf(stderr, "velmora gen: no generator makes %s\n", name.c_str());
            return 2;
        }
    }
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    if (ec) {
        std::fprintf(stderr, "velmora gen: cannot make %s: %s\n", dir.c_str(), ec.message().c_str());
        return 1;
    }
    return gen_write(dir, gen_files(), wanted) ? 1 : 0;
}

}  // namespace
