// Fuzzes the LZSS decoder: two bytes of unpacked size (so at most 64 KB of output), then the stream.
#include <cstdio>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "resources/archive.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 3) return 0;
    fuzz_setup();
    const std::uint32_t unpacked = data[0] | (data[1] << 8);
    std::vector<std::uint8_t> stream(data + 2, data + size);
    std::FILE* f = fmemopen(stream.data(), stream.size(), "rb");
    if (!f) return 0;
    std::vector<std::uint8_t> out(unpacked);
    try {
        lzss_decode(f, out.data(), unpacked, static_cast<std::uint32_t>(stream.size()));
    } catch (const fuzz_refused&) {
    }
    std::fclose(f);
    volatile unsigned sink = fuzz_touch(out.data(), out.size());
    (void)sink;
    return 0;
}
