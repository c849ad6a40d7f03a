// Whole-frame passes and the triangle rasterizer, per pixel. Every pass runs on one core over
// frames and tables allocated with the alignments the show gives them.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>

#include "passes/blend.h"
#include "geometry/numeric.h"
#include "raster/tri.h"
#include "resources/heap.h"
#include "passes/light_rays.h"
#include "passes/fade_zoom.h"
#include "passes/polar.h"
#include "platform/pixel_format.h"

namespace {

// Pointers into the heap, filled once by data(). All benchmarks read or overwrite the same blocks.
struct bench_data {
    std::uint16_t* a16;
    std::uint16_t* b16;
    std::uint16_t* out16;
    std::uint8_t* a8;  // 65,536-byte blocks on 64 KB boundaries
    std::uint8_t* out8;
    std::uint8_t* map8;
    std::uint16_t* tex16;
    std::uint8_t* tex8;
    std::uint16_t* colours;
};

const bench_data& data()
{
    // The static const is built on the first call. Every table builder runs before any benchmark
    // loop.
    static const bench_data d = [] {
        h_init(heap_reserved_size);
        blend_table_build();
        zoom_map_build();
        polar_tables_build();
        fade16_table_build();
        light_rays_build();
        bench_data b{};
        // The 16-bit frames sit at different offsets within a 4 KB page, as the show's
        // back-to-back 128,000-byte frames do; equal offsets would make every load look like
        // it might depend on the last store.
        b.a16 = static_cast<std::uint16_t*>(h_alloc(131072, 16));
        // Each allocation is padded by 4,096 bytes so its shifted start still leaves 131,072
        // bytes. The shift is 640 16-bit elements (1,280 bytes) for b16 and 1,280 (2,560 bytes)
        // for out16.
        b.b16 = static_cast<std::uint16_t*>(h_alloc(131072 + 4096, 16)) + 640;
        b.out16 = static_cast<std::uint16_t*>(h_alloc(131072 + 4096, 16)) + 1280;
        b.a8 = static_cast<std::uint8_t*>(h_alloc(65536, 16));
        b.out8 = static_cast<std::uint8_t*>(h_alloc(65536, 16));
        b.map8 = static_cast<std::uint8_t*>(h_alloc(65536, 16));
        b.tex16 = static_cast<std::uint16_t*>(h_alloc(131072, 17));
        b.tex8 = static_cast<std::uint8_t*>(h_alloc(65536, 16));
        // 512 bytes hold 256 16-bit colours, filled after the main loop.
        b.colours = static_cast<std::uint16_t*>(h_alloc(512, 9));
        std::mt19937 rng(7);
        for (int i = 0; i < 65536; ++i) {
            b.a16[i] = static_cast<std::uint16_t>(rng());
            b.b16[i] = static_cast<std::uint16_t>(rng());
            // Only the first frame_pixels bytes of a8 are random; the rest of the 65,536-byte
            // block is zero.
            b.a8[i] = i < frame_pixels ? static_cast<std::uint8_t>(rng()) : 0;
            // Maps are smooth masks, as the scenes' are: a radial ramp 0..64.
            const int x = i % frame_width - 160, y = i / frame_width - 100;
            b.map8[i] = static_cast<std::uint8_t>(std::min(64.0, std::sqrt(double(x * x + y * y)) / 3));
            b.tex16[i] = static_cast<std::uint16_t>(rng());
            // When rng() % 4 is 0 the texel is 0; otherwise a second draw supplies the value.
            // About one texel in four is zero.
            b.tex8[i] = static_cast<std::uint8_t>(rng() % 4 ? rng() : 0);
        }
        for (int i = 0; i < 256; ++i) b.colours[i] = static_cast<std::uint16_t>(rng());
        return b;
    }();
    return d;
}

// Reports time per pixel (the "ns/px" column, in seconds: 0.5n is half a nanosecond).
void per_pixel(benchmark::State& state, double pixels)
{
    // kIsIterationInvariantRate multiplies pixels by the iteration count and divides by the
    // elapsed time, giving pixels per second; kInvert turns that into seconds per pixel.
    state.counters["ns/px"] = benchmark::Counter(pixels, benchmark::Counter::kIsIterationInvariantRate |
                                                             benchmark::Counter::kInvert);
}

void BM_zoom_feedback(benchmark::State& state)
{
    const auto& d = data();
    for (auto _ : state) {
        zoom_feedback(d.out16, zoom_map, static_cast<int>(state.range(0)));
        // ClobberMemory makes the pass's writes count as observed, so the call cannot be dropped.
        benchmark::ClobberMemory();
    }
    per_pixel(state, frame_pixels);
}
BENCHMARK(BM_zoom_feedback)->Arg(0)->Arg(1);

// The frame-composition passes, on each path (0 the plain loop, 1 AVX2, 2 AVX-512).
template <typename Pass>
void on_path(benchmark::State& state, Pass pass)
{
    // The argument picks the path for the timed loop. Afterwards passes_vector is set back to
    // avx512, so later benchmarks are not left on the path chosen here.
    passes_vector = static_cast<vector_paths>(state.range(0));
    for (auto _ : state) {
        pass();
        benchmark::ClobberMemory();
    }
    passes_vector = vector_paths::avx512;
    per_pixel(state, frame_pixels);
}

void BM_sat_add16(benchmark::State& state)
{
    const auto& d = data();
    on_path(state, [&] { sat_add16(d.a16, d.b16, frame_pixels * 2, d.out16); });
}
// Only paths 0 and 1 are registered here and for smooth16; sat_add8 also runs path 2.
BENCHMARK(BM_sat_add16)->Arg(0)->Arg(1);

void BM_sat_add8(benchmark::State& state)
{
    const auto& d = data();
    on_path(state, [&] { sat_add8(d.a8, frame_pixels * 2, d.b16, d.colours, d.out16); });
}
BENCHMARK(BM_sat_add8)->Arg(0)->Arg(1)->Arg(2);

void BM_smooth16(benchmark::State& state)
{
    const auto& d = data();
    on_path(state, [&] { smooth16(d.a16, d.out16); });
}
BENCHMARK(BM_smooth16)->Arg(0)->Arg(1);

void BM_blend_by_map(benchmark::State& state)
{
    const auto& d = data();
    for (auto _ : state) {
        blend_by_map(d.a16, d.b16, d.map8, d.out16);
        benchmark::ClobberMemory();
    }
    per_pixel(state, frame_pixels);
}
BENCHMARK(BM_blend_by_map);

void BM_blend_by_map_lum(benchmark::State& state)
{
    const auto& d = data();
    for (auto _ : state) {
        blend_by_map_lum(d.a16, d.b16, d.map8, d.out16);
        benchmark::ClobberMemory();
    }
    per_pixel(state, frame_pixels);
}
BENCHMARK(BM_blend_by_map_lum);

void BM_blend_wipe(benchmark::State& state)
{
    const auto& d = data();
    for (auto _ : state) {
        blend_wipe(d.a16, d.b16, d.map8, d.out16, 60);
        benchmark::ClobberMemory();
    }
    per_pixel(state, frame_pixels);
}
BENCHMARK(BM_blend_wipe);

void BM_fade8(benchmark::State& state)
{
    const auto& d = data();
    for (auto _ : state) {
        fade8(40, d.a8, d.out8);
        benchmark::ClobberMemory();
    }
    per_pixel(state, frame_pixels);
}
BENCHMARK(BM_fade8);

void BM_fade16(benchmark::State& state)
{
    const auto& d = data();
    for (auto _ : state) {
        fade16(40, d.a16, d.out16);
        benchmark::ClobberMemory();
    }
    per_pixel(state, frame_pixels);
}
BENCHMARK(BM_fade16);

void BM_fade16_mix(benchmark::State& state)
{
    const auto& d = data();
    for (auto _ : state) {
        fade16_mix(40, d.a16, d.b16, d.out16);
        benchmark::ClobberMemory();
    }
    per_pixel(state, frame_pixels);
}
BENCHMARK(BM_fade16_mix);

void BM_zoom_rect16(benchmark::State& state)
{
    const auto& d = data();
    // Both rect benchmarks set the shared zoom_rect themselves, so their order does not matter.
    zoom_rect = {37, 21, 290, 180};
    for (auto _ : state) {
        zoom_rect16(d.a16, d.out16);
        benchmark::ClobberMemory();
    }
    per_pixel(state, frame_pixels);
}
BENCHMARK(BM_zoom_rect16);

void BM_zoom_rect8(benchmark::State& state)
{
    const auto& d = data();
    zoom_rect = {37, 21, 290, 180};
    for (auto _ : state) {
        zoom_rect8(d.a8, d.out8);
        benchmark::ClobberMemory();
    }
    per_pixel(state, frame_pixels);
}
BENCHMARK(BM_zoom_rect8);

void BM_polar_sample(benchmark::State& state)
{
    const auto& d = data();
    for (auto _ : state) {
        polar_sample(12, -7, d.a8, polar_tex_a);
        benchmark::ClobberMemory();
    }
    // This pass and polar_blur are counted per polar texel, not per frame pixel.
    per_pixel(state, polar_texels);
}
BENCHMARK(BM_polar_sample);

void BM_polar_unwarp(benchmark::State& state)
{
    const auto& d = data();
    for (auto _ : state) {
        polar_unwarp(12, -7, polar_tex_a, d.out8);
        benchmark::ClobberMemory();
    }
    per_pixel(state, frame_pixels);
}
BENCHMARK(BM_polar_unwarp);

void BM_polar_blur(benchmark::State& state)
{
    // Called only for its side effect of building the polar tables; the blur reads and writes the
    // global polar textures.
    data();  // the tables and textures
    for (auto _ : state) {
        polar_blur(static_cast<int>(state.range(0)), polar_tex_a, polar_tex_b);
        benchmark::ClobberMemory();
    }
    per_pixel(state, polar_texels);
}
BENCHMARK(BM_polar_blur)->Arg(1)->Arg(24);

void BM_ray_pass(benchmark::State& state)
{
    const auto& d = data();
    // Rounding is set to round down while timing and set back to nearest afterwards.
    set_round_mode(round_mode::down);
    float t = 0;
    for (auto _ : state) {
        // The copy restores the same input each iteration and is included in the measured time.
        std::memcpy(d.out8, d.a8, 65536);
        light_rays(t, 160, 100, 10, 10, d.out8);
        t += 0.1f;
        benchmark::ClobberMemory();
    }
    set_round_mode(round_mode::nearest);
    per_pixel(state, frame_pixels);
}
BENCHMARK(BM_ray_pass);

// Triangles: the whole frame as two triangles, and a mesh of small ones (64 pixels each) where
// the per-triangle set-up counts.
void draw_mesh(int cell, double& pixels)
{
    const float c = static_cast<float>(cell);
    // Cells are placed while y + cell ≤ 199 and x + cell ≤ 320. Cell 8 gives 24 rows × 40 columns
    // = 960 cells, or 61,440 pixels. Cell 199 gives a single cell of 39,601 pixels.
    for (int y = 0; y + cell <= 199; y += cell)
        for (int x = 0; x + cell <= 320; x += cell) {
            const float fx = static_cast<float>(x), fy = static_cast<float>(y);
            // Texture coordinates are x × 3 and y × 2, spanning 40 texels across each cell in both
            // directions; the two triangles share the cell's diagonal.
            tri_state.slot[0] = {fx, fy, fx * 3, fy * 2};
            tri_state.slot[1] = {fx + c, fy, fx * 3 + 40, fy * 2};
            tri_state.slot[2] = {fx, fy + c, fx * 3, fy * 2 + 40};
            tri_draw();
            tri_state.slot[0] = {fx + c, fy, fx * 3 + 40, fy * 2};
            tri_state.slot[1] = {fx + c, fy + c, fx * 3 + 40, fy * 2 + 40};
            tri_state.slot[2] = {fx, fy + c, fx * 3, fy * 2 + 40};
            tri_draw();
            pixels += cell * cell;
        }
}

template <int Filler>
void BM_tri_draw(benchmark::State& state)
{
    // Indexed by the template argument. Only span_tex8_add (index 3) draws into the 8-bit out8;
    // the other three draw into the 16-bit out16.
    static constexpr span_filler fillers[] = {span_tex8_key, span_tex16, span_tex16_half, span_tex8_add};
    const auto& d = data();
    set_round_mode(round_mode::down);
    if (Filler == 3)
        tri_set_target(d.out8, 320, 200, 1);
    else
        tri_set_target(d.out16, 320, 200, 2);
    tri_state.tex16 = d.tex16;
    tri_state.tex8 = d.tex8;
    tri_state.colour_table = d.colours;
    tri_state.filler = fillers[Filler];
    const int cell = static_cast<int>(state.range(0));
    double pixels = 0;
    for (auto _ : state) {
        // The count is reset each iteration so the counter gets one iteration's pixels, not a
        // running total.
        pixels = 0;
        draw_mesh(cell, pixels);
        benchmark::ClobberMemory();
    }
    set_round_mode(round_mode::nearest);
    per_pixel(state, pixels);
}
// Each filler is registered under its own name, with cell sizes 8 and 199.
BENCHMARK(BM_tri_draw<0>)->Name("BM_tri_draw/span_tex8_key")->Arg(8)->Arg(199);
BENCHMARK(BM_tri_draw<1>)->Name("BM_tri_draw/span_tex16")->Arg(8)->Arg(199);
BENCHMARK(BM_tri_draw<2>)->Name("BM_tri_draw/span_tex16_half")->Arg(8)->Arg(199);
BENCHMARK(BM_tri_draw<3>)->Name("BM_tri_draw/span_tex8_add")->Arg(8)->Arg(199);

}  // namespace

BENCHMARK_MAIN();
