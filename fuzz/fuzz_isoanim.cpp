// The field animation: the input, repeated to the full file size, rebuilt into key frames, then
// sampled and polygonized at positions the input chooses, into a frame through the half-mixing
// filler. Hostile fields (wrapping differences, flat regions without normals, vertices far off
// screen) must still draw only inside the frame. Inputs whose first byte is odd are handed over
// as they are, to exercise the size check.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fuzz/fuzz_support.h"
#include "geometry/numeric.h"
#include "raster/iso.h"
#include "raster/tri.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    fuzz_setup();
    if (size == 0) return 0;
    static std::vector<std::uint16_t> frame(320 * 200), environment = [] {
        std::vector<std::uint16_t> t(65536);
        for (int i = 0; i < 65536; ++i) t[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i * 40503u);
        return t;
    }();
    std::vector<std::uint8_t> file;
    if (data[0] & 1) {
        file.assign(data, data + size);
    } else {
        file.resize(iso_file_size);
        for (std::size_t i = 0; i < file.size(); ++i) file[i] = data[i % size];
    }
    h_done();
    h_init(iso_file_size * 2 + 4096);
    try {
        iso_frames_build(file, "isoanim.dat");
    } catch (const fuzz_refused&) {
        return 0;
    }
    tri_set_target(frame.data(), 320, 200, 2);
    tri_state.filler = span_tex16_half;
    tri_state.tex16 = environment.data();
    set_round_mode(size & 2 ? round_mode::down : round_mode::nearest);
    const int p = static_cast<int>((data[size - 1] << 8 | data[size / 2]) * 13u);
    iso_sample(p);
    iso_polygonize(static_cast<std::int16_t>(data[0] << 4), iso_grid);
    iso_view.zoom_even = static_cast<float>(data[size / 3]) / 64.0f;
    iso_view.zoom_odd = static_cast<float>(data[size / 4]) / 32.0f;
    iso_polygonize_split(90, iso_grid);
    iso_view = iso_view_record{};
    fuzz_touch(reinterpret_cast<const std::uint8_t*>(frame.data()), frame.size() * 2);
    return 0;
}
