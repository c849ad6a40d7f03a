// The renderers of the Julia, wave and end scenes, per call, on tables and buffers laid out as
// their loaders lay them out and filled with deterministic stand-in pictures.
#include <benchmark/benchmark.h>

#include <array>
#include <cstdint>
#include <cmath>
#include <cstring>
#include <vector>

#include "frame/loading.h"
#include "geometry/numeric.h"
#include "resources/heap.h"
#include "scenes/act2/julia.h"
#include "scenes/act2/particles.h"
#include "scenes/act2/planes.h"
#include "scenes/late/end.h"
#include "scenes/late/wave.h"
#include "scenes/late/water.h"
#include "scenes/shared_pictures.h"
#include "tools/velmora/gen/act2/julia_vox.h"

namespace {

// frame receives every draw. picture is copied into frame, untimed, before each glow call.
struct bench_frames {
    std::array<std::uint16_t, 320 * 200> frame;
    std::array<std::uint16_t, 320 * 200> picture;
};

bench_frames& data()
{
    // The lambda runs once. Its allocations feed every benchmark below, and the order of the
    // demo_rand calls decides what each table holds, so reordering them changes the data.
    static bench_frames* d = [] {
        h_init(heap_reserved_size);
        auto* b = new bench_frames;
        demo_srand(11);
        std::array<std::uint8_t, 768> palette;
        // demo_rand() % 64 keeps each palette byte in 0..63.
        for (auto& c : palette) c = static_cast<std::uint8_t>(demo_rand() % 64);

        plane_texture = static_cast<std::uint8_t*>(h_alloc(65536, 16));
        for (int i = 0; i < 65536; ++i) plane_texture[i] = static_cast<std::uint8_t>(demo_rand());
        // 64 × 256 × 2 bytes is room for 16,384 16-bit entries.
        plane_shade_table = static_cast<std::uint16_t*>(h_alloc(64 * 256 * 2, 16));
        plane_shade_table_build(palette.data(), plane_shade_table);
        // The plane vectors of the Julia scene turned a little.
        plane_vectors = {{2100, 34900, -1500}, {-2100, -34900, 1500}, {40, 11, 255}, {255, -16, -40}};

        wave.cross = static_cast<std::uint8_t*>(h_alloc(65536, 16));
        wave.map = static_cast<std::uint8_t*>(h_alloc(65536, 16));
        for (int i = 0; i < 65536; ++i) wave.cross[i] = static_cast<std::uint8_t>(demo_rand());
        // % 14 keeps each map byte in 0..13.
        for (int i = 0; i < 65536; ++i) wave.map[i] = static_cast<std::uint8_t>(demo_rand() % 14);
        // Iterating over the addresses of the three pointers lets one allocate-and-clear cover
        // texture, prev and next; each gets 131,072 bytes, all zero.
        for (auto** p : {&wave.texture, &wave.prev, &wave.next}) {
            *p = static_cast<std::uint16_t*>(h_alloc(131072, 17));
            std::memset(*p, 0, 131072);
        }
        wave.shade = static_cast<std::uint16_t*>(h_alloc(64 * 256 * 2, 17));
        shade_table_build(palette.data(), wave.shade);
        // The formula is compiled once, and every wave group below shares the same function
        // pointer.
        static const expr_fn flow = [] {
            int error = 0;
            return expr_compile("0.8*sin(x)+0.1", &error);
        }();
        for (wave_group& g : wave.groups) g = {0.3f, 0.049f, 0.7f, flow};

        work8 = static_cast<std::uint8_t*>(h_alloc(65536, 16));
        work8b = static_cast<std::uint8_t*>(h_alloc(65536, 16));
        // A ring of sparks, as the burst picture might hold.
        std::vector<std::uint8_t> star(320 * 200, 0);
        // Each of the 1,800 sparks sits at radius 40 + a % 50 (40..89), with its height scaled by
        // 0.9. So rows stay within 100 ± 80 and columns within 160 ± 89. a = 0 gives r = 40, t = 0
        // and index 100 × 320 + 200 = 32,200.
        for (int a = 0; a < 1800; ++a) {
            const double r = 40 + (a % 50), t = a * 0.0349;
            star[static_cast<std::size_t>((100 + static_cast<int>(r * std::sin(t) * 0.9)) * 320 + 160 +
                                          static_cast<int>(r * std::cos(t)))] = 1;
        }
        // count is cleared before the picture's sparks are added.
        particles.count = 0;
        particle_add_picture(star.data());
        particles.colours = static_cast<std::uint16_t*>(h_alloc(512, 9));
        // i × 257 copies the byte into both halves of the 16-bit value; i = 3 gives 0x0303 = 771.
        for (int i = 0; i < 256; ++i) particles.colours[i] = static_cast<std::uint16_t>(i * 257);

        for (auto& p : b->picture) p = static_cast<std::uint16_t>(demo_rand() * 2);

        // The bytes are held in a static vector so that the pointer stored in julia.object stays
        // valid after the lambda returns.
        static const std::vector<std::uint8_t> object = make_julia_vox_bytes();
        julia.object = {object.data(), static_cast<std::uint32_t>(object.size())};
        julia.texture = static_cast<std::uint8_t*>(h_alloc(65536, 16));
        // 1 + demo_rand() % 255 gives 1..255, so no texel is zero.
        for (int i = 0; i < 65536; ++i) julia.texture[i] = static_cast<std::uint8_t>(1 + demo_rand() % 255);
        vox_frame_images[0] = static_cast<std::uint8_t*>(h_alloc(65536, 16));
        // The Julia scene shares the particles' colour table.
        julia.colours = particles.colours;
        vox_depth_alloc();
        return b;
    }();
    return *d;
}

// One layer of the planes sliding on by `step` texels a frame.
void plane_layer(benchmark::State& state, void (*draw)(std::int32_t, std::int32_t, std::uint16_t*), std::int32_t step,
                 std::int32_t v0)
{
    bench_frames& d = data();
    std::int32_t m = 0;
    for (auto _ : state) {
        // m grows by step before each draw: 17, 34, 51 and so on for the plain layer.
        draw(m += step, v0, d.frame.data());
        benchmark::DoNotOptimize(d.frame[0]);
    }
}
// The plain layer moves 17 texels a frame with v0 = 0; the half layer moves 68 with v0 = 127.
void BM_plane_draw(benchmark::State& state) { plane_layer(state, plane_draw, 17, 0); }
void BM_plane_draw_half(benchmark::State& state) { plane_layer(state, plane_draw_half, 68, 127); }
BENCHMARK(BM_plane_draw);
BENCHMARK(BM_plane_draw_half);

// The object of julia.vox over both planes, as the scene draws it every frame before 197 s.
void BM_julia_draw(benchmark::State& state)
{
    bench_frames& d = data();
    float h = 4.0f;
    for (auto _ : state) {
        // h starts at 4 and grows by 1/60 per call. The fourth argument truncates 63.467 × h, so
        // the first call, with h ≈ 4.0167, passes 254.
        h += 1.0f / 60.0f;
        julia_draw(0.4027f * h, 0.4231f * h, -0.3935f * h, static_cast<std::int32_t>(63.467f * h), julia.object, 0.9f,
                   d.frame.data());
        benchmark::DoNotOptimize(d.frame[0]);
    }
}
BENCHMARK(BM_julia_draw);

void BM_wave_frame(benchmark::State& state)
{
    bench_frames& d = data();
    float t = 197.0f;
    for (auto _ : state) {
        // t is incremented before the call, so the first frame is at 197 + 1/60.
        wave_frame_at(t += 1.0f / 60.0f, d.frame.data());
        benchmark::DoNotOptimize(d.frame[0]);
    }
}
BENCHMARK(BM_wave_frame);

void BM_glow(benchmark::State& state)
{
    bench_frames& d = data();
    const int strength = static_cast<int>(state.range(0));
    for (auto _ : state) {
        // Restoring the picture outside the timed region gives every glow call the same input;
        // without it, each call would glow the previous result.
        state.PauseTiming();
        d.frame = d.picture;
        state.ResumeTiming();
        glow(strength, d.frame.data());
        benchmark::DoNotOptimize(d.frame[0]);
    }
}
BENCHMARK(BM_glow)->Arg(1)->Arg(3);

// A frame of the burst: plot, glow, add and move all sparks, over the first 20 frames after
// 197 s, when the sparks are brightest and most of them on screen.
void BM_particle_step(benchmark::State& state)
{
    bench_frames& d = data();
    // The starting spark set is saved so it can be restored every 20 frames.
    const particle_system start = particles;
    int k = 0;
    for (auto _ : state) {
        // After 20 steps, the sparks are restored untimed and k restarts. The times passed are
        // therefore 197 + k/60 for k = 0..19, because k++ is divided as a float by 60.0f.
        if (k == 20) {
            state.PauseTiming();
            particles = start;
            k = 0;
            state.ResumeTiming();
        }
        particle_step(197.0f + k++ / 60.0f, d.frame.data());
        benchmark::DoNotOptimize(d.frame[0]);
    }
}
BENCHMARK(BM_particle_step);

}  // namespace

BENCHMARK_MAIN();
