// The fog's formula file on arbitrary text, read as its loader reads it: four groups of three
// numbers and a formula, compiled, with every failure a fatal message. What compiles then builds
// the displacement tables at a few times and warps a state through them, as the scene's frames do.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "scenes/lsys/fog.h"
#include "script/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 4096) return 0;
    fuzz_setup();
    // The texture and the two states, made once: the warp reads and writes whole 256x256 tiles.
    static std::vector<std::uint16_t> texture(65536, 0x8410), in(65536, 0x1234), out(65536);
    fog.texture = texture.data();
    for (fog_group& g : fog.groups) g = {};
    bool read = false;
    try {
        script_open(data, size);
        fog_read_groups("fogfunc.exp");
        read = true;
    } catch (const fuzz_refused&) {
    }
    if (read) {
        for (double t : {140.0, 152.5, 158.3, 164.99, -1e6}) {
            fog_tables(t);
            fog_warp(in.data(), out.data());
        }
        volatile std::uint16_t keep = out[fog_first_row * 256];
        (void)keep;
    }
    for (fog_group& g : fog.groups)
        if (g.fn) expr_release(g.fn);
    return 0;
}
