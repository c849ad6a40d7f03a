// The first act's own passes, one call per iteration: the skybox view (every pixel textured),
// and the light-logo chain of smear, softening and shading.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "passes/blend.h"
#include "platform/window.h"
#include "resources/heap.h"
#include "scenes/act1/light_logo.h"
#include "passes/fade_zoom.h"
#include "passes/polar.h"
#include "scenes/act1/skybox.h"

namespace {

// Every benchmark calls this first. The static lambda runs once per process, so the heap, tables,
// buffers and textures are built before the first timed loop and then shared by all three
// benchmarks.
void setup()
{
    static const bool done = [] {
        h_init(heap_reserved_size);
        polar_tables_build();
        scale_table_build();
        std::uint8_t palette[768];
        // Each of the 768 bytes is i % 64, so every value stays in 0..63; byte 130, for example,
        // gets 2.
        for (int i = 0; i < 768; ++i) palette[i] = static_cast<std::uint8_t>(i % 64);
        light_ramp_build(palette);
        // Each buffer is 128,000 bytes, room for 64,000 16-bit pixels, so index 32000 read after
        // each draw lies inside it.
        v_buffers[0] = static_cast<std::uint16_t*>(h_alloc(128000, 2));
        v_buffers[1] = static_cast<std::uint16_t*>(h_alloc(128000, 2));
        // The fixed seed makes the texture contents the same on every run, so timings can be
        // compared.
        std::mt19937 rng(7);
        for (auto& t : skybox_textures) {
            // 131,072 bytes per texture is exactly the 65,536 16-bit texels the next loop fills.
            t = static_cast<std::uint16_t*>(h_alloc(131072, 17));
            for (int i = 0; i < 65536; ++i) t[i] = static_cast<std::uint16_t>(rng());
        }
        skybox_setup();
        return true;
    }();
    (void)done;
}

void BM_skybox_draw(benchmark::State& state)
{
    setup();
    float t = 0;
    for (auto _ : state) {
        // t grows by 0.01 per call, so each iteration draws another view; after 100 calls the
        // angles are -0.33, -0.32 and 0.31.
        skybox_draw(t * -0.33f, t * -0.32f, t * 0.31f);
        t += 0.01f;
        benchmark::DoNotOptimize(v_buffers[0][32000]);
    }
    // Counting frame_pixels per iteration makes the reported rate pixels per second.
    state.SetItemsProcessed(state.iterations() * frame_pixels);
}
BENCHMARK(BM_skybox_draw);

// Straight ahead: one face fills the view, its texels read along their rows.
void BM_skybox_ahead(benchmark::State& state)
{
    setup();
    for (auto _ : state) {
        skybox_draw(0, 0, 0);
        benchmark::DoNotOptimize(v_buffers[0][32000]);
    }
    state.SetItemsProcessed(state.iterations() * frame_pixels);
}
BENCHMARK(BM_skybox_ahead);

void BM_light_chain(benchmark::State& state)
{
    setup();
    std::vector<std::uint8_t> map(640 * 400);
    std::mt19937 rng(9);
    for (auto& b : map) b = static_cast<std::uint8_t>(rng());
    // Masking with 127 keeps every polar texel in 0..127.
    for (int i = 0; i < polar_texels; ++i) polar_tex_a[i] = static_cast<std::uint8_t>(rng() & 127);
    std::vector<std::uint8_t> frame(65536);
    for (auto _ : state) {
        // The four calls run in order: smear into polar_tex_b, unwarp that into frame, smooth
        // frame, then shade it with map into v_buffers[1].
        light_smear(200, polar_tex_a, polar_tex_b);
        polar_unwarp(-20, -35, polar_tex_b, frame.data());
        smooth4(frame.data());
        light_shade(-20, -35, frame.data(), map.data(), light_ramp, v_buffers[1]);
        benchmark::DoNotOptimize(v_buffers[1][32000]);
    }
    state.SetItemsProcessed(state.iterations() * frame_pixels);
}
BENCHMARK(BM_light_chain);

}  // namespace

BENCHMARK_MAIN();
