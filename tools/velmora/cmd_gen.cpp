// velmora gen DIR [FILE...]: makes every data file the show loads (or only the files named),
// checks each against its rule and writes it into DIR. A file that breaks its rule is not
// written and the command fails.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "tools/velmora/command.h"
#include "tools/velmora/gen/registry.h"

namespace {

bool write_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(f);
}

int run_gen(std::span<const std::string> args);
const velmora_command gen_command{"gen", "DIR [FILE...]", "make every data file of the show (or the named ones) in DIR",
                                  run_gen};
VELMORA_COMMAND(gen_command);

int run_gen(std::span<const std::string> args)
{
    if (args.empty()) return velmora_usage_error(gen_command);
    const std::filesystem::path dir = args[0];
    std::set<std::string> wanted(args.begin() + 1, args.end());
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
    int failures = 0;
    for (const gen_file& file : gen_files()) {
        if (!wanted.empty() && !wanted.count(file.name)) continue;
        const gen_content content = file.make();
        if (const auto problem = gen_violation(file, content)) {
            std::fprintf(stderr, "velmora gen: refused %s\n", problem->c_str());
            ++failures;
            continue;
        }
        if (!write_file(dir / file.name, gen_encode(file, content))) {
            std::fprintf(stderr, "velmora gen: cannot write %s\n", (dir / file.name).c_str());
            ++failures;
        }
    }
    return failures ? 1 : 0;
}

}  // namespace
