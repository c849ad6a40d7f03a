// velmora list PROGRAM: the archive's directory, read the way the show reads it.
#include <cstdio>

#include "resources/archive.h"
#include "tools/velmora/command.h"

namespace {

int run_list(std::span<const std::string> args);
const velmora_command list_command{"list", "PROGRAM", "list the archive appended to PROGRAM", run_list};
VELMORA_COMMAND(list_command);

int run_list(std::span<const std::string> args)
{
    if (args.size() != 1) return velmora_usage_error(list_command);
    if (!velmora_file_exists("list", args[0])) return 1;
    // open_archive fills the shared state that archive() returns. The listing reads that state
    // instead of parsing the file itself, so it shows the directory exactly as the show loads it.
    open_archive(args[0].c_str());
    const archive_state& a = archive();
    // A damaged archive also sets no_archive. The damaged flag only picks the wording of the
    // message, and both cases exit with 1.
    if (a.no_archive) {
        std::fprintf(stderr, "velmora list: %s carries %s\n", args[0].c_str(),
                     a.damaged ? "a damaged archive" : "no archive");
        return 1;
    }
    std::printf("%-12s %-6s %10s %10s %10s\n", "name", "method", "size", "packed", "offset");
    for (std::uint32_t i = 0; i < a.count; ++i) {
        const archive_entry& e = a.directory[i];
        // A method code other than stored or LZSS is listed as "?" instead of stopping the
        // listing.
        const char* method = e.method == archive_stored ? "stored" : e.method == archive_lzss ? "lzss" : "?";
        std::printf("%-12s %-6s %10u %10u %10u\n", e.name, method, e.unpacked_size, e.packed_size, e.offset);
    }
    return 0;
}

}  // namespace
