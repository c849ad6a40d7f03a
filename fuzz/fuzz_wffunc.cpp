// The wave scene's formula file on arbitrary text, read as its loader reads it: four groups of
// three numbers and a formula, compiled, with every failure a fatal message. What compiles
// then builds the displacement tables at a few times, as the scene's frames do.
#include <cstddef>
#include <cstdint>

#include "fuzz/fuzz_support.h"
#include "scenes/late/wave.h"
#include "script/reader.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 4096) return 0;
    fuzz_setup();
    for (wave_group& g : wave.groups) g = {};
    bool read = false;
    try {
        script_open(data, size);
        wave_read_script();
        read = true;
    } catch (const fuzz_refused&) {
    }
    if (read) {
        for (float w : {-3.0f, 0.0f, 1.5f, 7.0f}) wave_tables(w);
        unsigned sum = 0;
        for (int i = 0; i < 256; ++i) sum += wave.dy[i] + wave.dx[i];
        volatile unsigned keep = sum;
        (void)keep;
    }
    for (wave_group& g : wave.groups)
        if (g.fn) expr_release(g.fn);
    return 0;
}
