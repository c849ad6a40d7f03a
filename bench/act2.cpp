// The second act's renderers, one call per iteration: the voxel object of the voxel scene
// rendered whole, and a typical frame of the blob (the field sampled, then polygonized and drawn
// half-transparently).
#include <benchmark/benchmark.h>

#include "geometry/numeric.h"

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "frame/loading.h"
#include "passes/fade_zoom.h"
#include "platform/window.h"
#include "raster/iso.h"
#include "scenes/act2/blob.h"
#include "scenes/shared_pictures.h"
#include "raster/tri.h"
#include "resources/heap.h"
#include "scenes/act2/vox.h"
#include "tools/velmora/gen/act2/act2_data.h"

namespace {

// Members are initialised in declaration order before the constructor body runs. std::get throws
// std::bad_variant_access if make_hhh_object's result does not hold gen_bytes.
struct act2_setup {
    gen_bytes object = std::get<gen_bytes>(make_hhh_object());
    // image and texture hold 65,536 bytes each; frame holds 320 × 200 = 64,000 16-bit pixels.
    std::vector<std::uint8_t> image = std::vector<std::uint8_t>(65536), texture = std::vector<std::uint8_t>(65536);
    std::vector<std::uint16_t> frame = std::vector<std::uint16_t>(320 * 200), environment = std::vector<std::uint16_t>(65536);

    act2_setup()
    {
        // The heap must exist before vox_depth_alloc and the h_alloc calls below.
        h_init(heap_reserved_size);
        vox_depth_alloc();
        iso_frames_build(std::get<gen_bytes>(make_iso_field()), "isoanim.dat");
        for (int i = 0; i < 65536; ++i) {
            // OR-ing in 1 keeps every texel odd and so never zero. For i = 0x0102: (0x01 ^ 0x0102)
            // = 0x0103, cast to 8 bits gives 0x03, and OR 1 leaves 0x03.
            texture[i] = static_cast<std::uint8_t>(((i >> 8) ^ i) | 1);
            // The product wraps in 32-bit unsigned arithmetic and keeps its top 16 bits; i = 1
            // gives 2654435761 >> 16 = 40503.
            environment[i] = static_cast<std::uint16_t>(i * 2654435761u >> 16);
        }
        // What the blob scene reads besides its own pictures.
        fade8_table_build();
        work8 = static_cast<std::uint8_t*>(h_alloc(65536, 16));
        v_buffers[0] = static_cast<std::uint16_t*>(h_alloc(128000, 2));
        // These globals point into members of the one static act2_setup, so they stay valid for
        // the life of the program.
        vox_background = frame.data();
        credits_palette = environment.data();
        blob.environment = environment.data();
        blob.caption = texture.data();
        tri_set_target(frame.data(), 320, 200, 2);
        tri_state.filler = span_tex16_half;
        tri_state.tex16 = environment.data();
    }
};

act2_setup& setup()
{
    // The function-local static is built on the first call, and C++ makes that initialisation
    // thread-safe.
    static act2_setup s;
    return s;
}

void BM_vox_render_hhh(benchmark::State& state)
{
    act2_setup& s = setup();
    // The object is passed as a pointer and size into s.object's bytes.
    const vox_object object{s.object.data(), static_cast<std::uint32_t>(s.object.size())};
    float a = 0;
    for (auto _ : state) {
        vox_render(a, a * 1.3f, -a * 0.7f, object, 1.0f, s.image.data(), s.texture.data());
        a += 0.01f;
        benchmark::DoNotOptimize(s.image[32768]);
    }
    // Items are counted as the points vox_survey_bytes reports, so the rate is points per second.
    state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(vox_survey_bytes(s.object).points));
}
BENCHMARK(BM_vox_render_hhh);

void BM_iso_sample(benchmark::State& state)
{
    setup();
    int p = 0;
    for (auto _ : state) {
        iso_sample(p);
        // p steps by 37 modulo iso_positions, visiting 0, 37, 74 and so on, so successive samples
        // differ.
        p = (p + 37) % iso_positions;
        benchmark::DoNotOptimize(iso_grid[5000]);
    }
}
BENCHMARK(BM_iso_sample);

// The blob as the scene draws it at 138 s and, split, at 144.5 s.
void BM_iso_polygonize(benchmark::State& state)
{
    act2_setup& s = setup();
    // The grid is sampled once outside the loop, so only polygonizing is timed.
    iso_sample(2250);
    for (auto _ : state) {
        iso_polygonize(90, iso_grid);
        benchmark::DoNotOptimize(s.frame[32160]);
    }
}
BENCHMARK(BM_iso_polygonize);

void BM_iso_polygonize_split(benchmark::State& state)
{
    act2_setup& s = setup();
    iso_sample(5445);
    iso_view.zoom_even = 0.3f;
    iso_view.zoom_odd = 1.7f;
    for (auto _ : state) {
        iso_polygonize_split(90, iso_grid);
        benchmark::DoNotOptimize(s.frame[32160]);
    }
    // The view is reset to its default record so that later benchmarks start from it.
    iso_view = iso_view_record{};
}
BENCHMARK(BM_iso_polygonize_split);

// Whole blob frames across the scene, 0.1 s apart.
void BM_blob_frame(benchmark::State& state)
{
    setup();
    set_round_mode(round_mode::down);
    blob_begin();
    float t = 129.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(blob_frame(t)[32160]);
        // t wraps back to 129.0 once it would reach 152.2; from 152.15, adding 0.1 gives 152.25,
        // which is at least 152.2, so t becomes 129.0.
        t = t + 0.1f >= 152.2f ? 129.0f : t + 0.1f;
    }
    iso_view = iso_view_record{};
}
BENCHMARK(BM_blob_frame);

}  // namespace

BENCHMARK_MAIN();
