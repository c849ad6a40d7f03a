// velmora extract PROGRAM NAME OUT: one entry of the archive, loaded the way the show loads it.
#include <cstdio>
#include <cstdlib>

#include "resources/archive.h"
#include "tools/velmora/command.h"
#include "tools/velmora/pack.h"

namespace {

int run_extract(std::span<const std::string> args);
const velmora_command extract_command{"extract", "PROGRAM NAME OUT",
                                      "write the archive entry NAME of PROGRAM to OUT", run_extract};
VELMORA_COMMAND(extract_command);

int run_extract(std::span<const std::string> args)
{
    if (args.size() != 3) return velmora_usage_error(extract_command);
    if (!velmora_file_exists("extract", args[0])) return 1;
    open_archive(args[0].c_str());
    // The show would fall back to a loose file of that name; extracting must not.
    if (l_findentry(args[1].c_str()) < 0) {
        std::fprintf(stderr, "velmora extract: %s is not in the archive of %s\n", args[1].c_str(), args[0].c_str());
        return 1;
    }
    std::uint8_t* bytes = nullptr;
    const std::int32_t size = l_loadfile(args[1].c_str(), &bytes, 0);
    const bool ok = write_whole_file(args[2], {bytes, static_cast<std::size_t>(size)});
    std::free(bytes);
    if (!ok) {
        std::fprintf(stderr, "velmora extract: cannot write %s\n", args[2].c_str());
        return 1;
    }
    return 0;
}

}  // namespace
