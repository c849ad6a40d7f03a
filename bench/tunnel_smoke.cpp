// The tunnel renderer and the smoke passes, per call, on tables and buffers laid out as the
// loaders lay them out.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cstring>

#include "frame/loading.h"
#include "geometry/numeric.h"
#include "resources/heap.h"
#include "scenes/act1/smoke.h"
#include "scenes/act1/tunnel.h"

namespace {

// Buffers the tunnel benchmarks share; terrain holds two 65,536-byte planes, so it is allocated at
// twice that size.
struct bench_data {
    std::uint8_t* terrain;  // heights, then colours 65,536 bytes on
    std::uint8_t* wall;
    std::array<std::uint8_t, 256> wave;
    std::array<std::uint16_t, 320 * 200> frame;
};

bench_data& data()
{
    // The lambda runs once, on the first call from whichever benchmark runs first, so all four
    // benchmarks see the same tables and the heap is filled in the same order on every run.
    static bench_data* d = [] {
        // The heap must exist before tunnel_tables_alloc and any h_alloc below.
        h_init(heap_reserved_size);
        auto* b = new bench_data;
        tunnel_tables_alloc();
        tunnel_tables_build();
        std::array<std::uint8_t, 768> palette;
        // Fills all 768 palette bytes with 0 to 79, repeating, so the ramp has varied input.
        for (int i = 0; i < 768; ++i) palette[i] = static_cast<std::uint8_t>(i % 80);
        tunnel_ramp_build(palette.data(), tunnel_ramp);
        b->terrain = static_cast<std::uint8_t*>(h_alloc(2 * 65536, 16));
        b->wall = static_cast<std::uint8_t*>(h_alloc(65536, 16));
        // A fixed seed makes every buffer below hold the same contents on every run.
        demo_srand(5);
        // Heights are 24 plus 0 to 103, so they run from 24 to 127.
        for (int i = 0; i < 65536; ++i) b->terrain[i] = static_cast<std::uint8_t>(24 + demo_rand() % 104);
        for (int i = 0; i < 65536; ++i) b->terrain[65536 + i] = static_cast<std::uint8_t>(demo_rand());
        for (auto& w : b->wave) w = static_cast<std::uint8_t>(demo_rand());
        smoke_tables_build();
        // Three planes of 65,536 16-bit values laid end to end: source, then latest, then older.
        smoke.source = static_cast<std::uint16_t*>(h_alloc(3 * 131072, 17));
        smoke.latest = smoke.source + 65536;
        smoke.older = smoke.latest + 65536;
        // Doubling then truncating to 16 bits leaves every value even.
        for (int i = 0; i < 3 * 65536; ++i) smoke.source[i] = static_cast<std::uint16_t>(demo_rand() * 2);
        // Compiled once; the error code is not checked.
        static const expr_fn wave_fn = [] {
            int error = 0;
            return expr_compile("1.5*sin(x)+0.5", &error);
        }();
        for (smoke_formula& f : smoke.formulas) f = {0.3f, 0.02f, 0.05f, wave_fn};
        work8 = static_cast<std::uint8_t*>(h_alloc(65536, 16));
        // Values from 0 to 99.
        for (int i = 0; i < 65536; ++i) work8[i] = static_cast<std::uint8_t>(demo_rand() % 100);
        return b;
    }();
    return *d;
}

void BM_terrain_texture(benchmark::State& state)
{
    bench_data& d = data();
    int k = 0;
    for (auto _ : state) {
        // The first argument cycles through 256 values, so successive calls do not repeat the same
        // work.
        terrain_texture(k++ & 255, d.wave.data(), d.terrain, ring_table, d.wall);
        benchmark::DoNotOptimize(d.wall[0]);
    }
}
BENCHMARK(BM_terrain_texture);

void BM_tunnel_draw(benchmark::State& state)
{
    bench_data& d = data();
    int a = 0;
    for (auto _ : state) {
        // Every argument is derived from a, so each iteration draws a different view.
        tunnel_draw(a, a / 3, a / 2, a & 255, d.wall, d.frame.data());
        ++a;
        benchmark::DoNotOptimize(d.frame[0]);
    }
}
BENCHMARK(BM_tunnel_draw);

void BM_smoke_step(benchmark::State& state)
{
    data();
    float h = 0.0f;
    for (auto _ : state) {
        // h advances by 0.33 per step, and each step works on the planes the previous step left.
        smoke_step(h);
        h += 0.33f;
        benchmark::DoNotOptimize(smoke.latest[0]);
    }
}
BENCHMARK(BM_smoke_step);

void BM_word_glow(benchmark::State& state)
{
    data();
    int b = 0;
    for (auto _ : state) {
        word_glow(b, work8);
        // Because 7 and 320 share no factor, b visits all 320 columns before it repeats.
        b = (b + 7) % 320;
        benchmark::DoNotOptimize(work8[0]);
    }
}
BENCHMARK(BM_word_glow);

}  // namespace

// Supplies main, which runs every registered benchmark.
BENCHMARK_MAIN();
