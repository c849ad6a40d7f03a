// velmora pack OUT PROGRAM FILE...: a copy of PROGRAM with the files appended as its archive.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <stdexcept>

#include "tools/velmora/command.h"
#include "tools/velmora/pack.h"

namespace {

int run_pack(std::span<const std::string> args);
const velmora_command pack_command{"pack", "OUT PROGRAM FILE...",
                                   "append FILEs as the archive to a copy of PROGRAM, written to OUT", run_pack};
VELMORA_COMMAND(pack_command);

int run_pack(std::span<const std::string> args)
{
    // OUT and PROGRAM are required. With no FILEs, archive_build receives an empty list.
    if (args.size() < 2) return velmora_usage_error(pack_command);
    const std::string& out = args[0];
    std::vector<std::uint8_t> image;
    if (!read_whole_file(args[1], image)) {
        std::fprintf(stderr, "velmora pack: cannot read %s\n", args[1].c_str());
        return 1;
    }
    std::vector<pack_file> files;
    for (const std::string& path : args.subspan(2)) {
        // Only the last path component is stored as the entry's name, so "data/a.gif" is packed as
        // "a.gif".
        pack_file f{std::filesystem::path(path).filename().string(), {}};
        if (!read_whole_file(path, f.bytes)) {
            std::fprintf(stderr, "velmora pack: cannot read %s\n", path.c_str());
            return 1;
        }
        files.push_back(std::move(f));
    }
    // Any exception from archive_build is reported and ends the command with 1 before OUT is
    // written.
    try {
        const std::vector<std::uint8_t> archive = archive_build(files);
        image.insert(image.end(), archive.begin(), archive.end());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "velmora pack: %s\n", e.what());
        return 1;
    }
    // The copy is made executable like the program it came from. A chmod failure is reported the
    // same way as a failed write.
    if (!write_whole_file(out, image) || chmod(out.c_str(), 0755) != 0) {
        std::fprintf(stderr, "velmora pack: cannot write %s\n", out.c_str());
        return 1;
    }
    return 0;
}

}  // namespace
