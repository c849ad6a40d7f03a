// L-system files through the whole drawing path: prepared as the show prepares them (with the
// rewriting capped so one input stays quick), walked by the turtle with warp angles and drawn as
// additive lines at view angles taken from the input; then raw line coordinates from the input's
// last bytes, NaN, infinities and values beyond 16.16 included.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "platform/window.h"
#include "scenes/lsys/aa_line.h"
#include "scenes/lsys/turtle.h"
#include "script/lsys.h"

namespace {

float float_at(const std::uint8_t* data, std::size_t size, std::size_t i)
{
    float v = 0;
    if (size >= 4) std::memcpy(&v, data + (i * 4) % (size - 3), 4);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Palette names are opened as files: keep the fuzzer away from devices and process files.
    const std::string text(reinterpret_cast<const char*>(data), size);
    if (text.find('/') != std::string::npos) return 0;
    fuzz_setup();
    static std::vector<std::uint16_t> frame(320 * 200);
    v_buffers[0] = frame.data();
    lsys r{};
    try {
        lsys_load_text("fuzz.l3", data, size, r);
        if (r.string) {
            lsys_shade_build(r);
            for (std::int32_t i = 0; i < r.iter && i < 8 && std::strlen(r.string) < (1u << 18); ++i) lsys_rewrite(r);
            lsys_shrink(r);
            const std::size_t n = turtle_f_count(r.string);
            std::vector<vec3> vertices(2 * n);
            std::vector<screen_point> points(2 * n);
            std::vector<std::uint8_t> colours(n);
            const int count = turtle_run(r, vertices.data(), colours.data(), float_at(data, size, 0),
                                         float_at(data, size, 1), float_at(data, size, 2));
            if (static_cast<std::size_t>(count) > 2 * n) __builtin_trap();
            lsys_draw(count, vertices.data(), r.view_base[0], r.view_base[1], r.view_base[2], r.screen_x, r.screen_y,
                      points.data(), colours.data(), r.shade);
            for (std::size_t k = 0; k + 4 <= 32 && size >= 16; k += 4)
                aa_line_add(float_at(data, size, k + 3), float_at(data, size, k + 4), float_at(data, size, k + 5),
                            float_at(data, size, k + 6), r.shade, frame.data());
        }
    } catch (const fuzz_refused&) {
    }
    lsys_release(r);
    return static_cast<int>(fuzz_touch(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size() * 2) & 0);
}
