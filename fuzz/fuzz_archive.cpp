// Fuzzes the archive reader: the input is a program file with an archive appended; every entry
// of its directory is loaded the way the show loads it.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz/fuzz_support.h"
#include "resources/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz_setup();
    // A file in memory where there is one: a disk file per input would make the fuzzer crawl.
    static const std::string name = "fuzz_archive_" + std::to_string(getpid());
    static std::string path = "/dev/shm/" + name;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) f = std::fopen((path = "/tmp/" + name).c_str(), "wb");
    if (!f) return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    try {
        open_archive(path.c_str());
        const archive_state& a = archive();
        for (std::uint32_t i = 0; !a.no_archive && i < a.count && i < 64; ++i) {
            const archive_entry& e = a.directory[i];
            // An unpacked size is taken on trust before decoding; keep the fuzzer's memory bounded.
            if (e.method == archive_lzss && e.unpacked_size > (1u << 16)) continue;
            std::uint8_t* bytes = nullptr;
            try {
                const std::int32_t n = l_loadfile(e.name, &bytes, 0);
                volatile unsigned sink = fuzz_touch(bytes, static_cast<std::size_t>(n));
                (void)sink;
                std::free(bytes);
            } catch (const fuzz_refused&) {
            }
        }
    } catch (const fuzz_refused&) {
    }
    return 0;
}
