// The L-system, fog and ribbon passes, per call, on the show's own data files: the turtle's walk
// of the longest grammar, the lines of a typical frame of it, a fog frame, and the ribbon's
// triangles.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "frame/scenes.h"
#include "platform/window.h"
#include "resources/heap.h"
#include "scenes/lsys/fog.h"
#include "scenes/lsys/lsys_scene.h"
#include "scenes/lsys/ribbon.h"
#include "scenes/lsys/tri_int.h"
#include "scenes/shared_pictures.h"

namespace {

void setup()
{
    static const bool done = [] {
        h_init(heap_reserved_size);
        for (auto& b : v_buffers) b = static_cast<std::uint16_t*>(h_alloc(128000, 2));
        v_buffer_size = 128000;
        if (chdir(TAVELUNE_BINARY_DIR "/data") != 0) return false;
        lsys_scene_load();
        fog_load();
        ribbon_load();
        return true;
    }();
    if (!done) std::abort();
}

// The tree of the last sub-scene, the largest of the four.
lsys& tree() { return lsys_scenes.records[lsys_bop01320]; }

void BM_turtle_run(benchmark::State& state)
{
    setup();
    lsys_work work(tree());
    int n = 0;
    for (auto _ : state) {
        n = turtle_run(tree(), work.vertices.data(), work.colours.data(), 0.01f, -0.02f, 0.015f);
        benchmark::DoNotOptimize(work.vertices.data());
    }
    state.SetItemsProcessed(state.iterations() * (n / 2));
    state.counters["segments"] = n / 2;
}
BENCHMARK(BM_turtle_run);

// Projection and lines of one frame of the tree, as the sub-scene draws it 5 s in.
void BM_lsys_lines(benchmark::State& state)
{
    setup();
    lsys_work work(tree());
    const int n = turtle_run(tree(), work.vertices.data(), work.colours.data(), 0.01f, -0.02f, 0.015f);
    const lsys& r = tree();
    const float s = 15.0f;
    for (auto _ : state) {
        std::memcpy(v_buffers[0], lsys_background, 128000);
        lsys_draw(n, work.vertices.data(), r.view_base[0] + r.view_rate[0] * s, r.view_base[1] + r.view_rate[1] * s,
                  r.view_base[2] + r.view_rate[2] * s, r.screen_x, r.screen_y, work.points.data(), work.colours.data(),
                  r.shade);
        benchmark::DoNotOptimize(v_buffers[0][32000]);
    }
    state.SetItemsProcessed(state.iterations() * (n / 2));
}
BENCHMARK(BM_lsys_lines);

// A whole sub-scene frame of each of the three records: walk, background, lines, fades.
void BM_lsys_sub_frame(benchmark::State& state)
{
    setup();
    lsys copy = lsys_scenes.records[static_cast<std::size_t>(state.range(0))];
    lsys_work work(copy);
    float t = 5.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(lsys_sub_frame(copy, 0.0f, 60.0f, t, lsys_background, work));
        t += 0.001f;
    }
}
BENCHMARK(BM_lsys_sub_frame)->Arg(lsys_spiral03)->Arg(lsys_bop02)->Arg(lsys_bop01320);

void BM_fog_draw(benchmark::State& state)
{
    setup();
    double t = 160.0;
    for (auto _ : state) {
        fog_frame(t, v_buffers[0]);
        t += 1.0 / 60.0;
        benchmark::DoNotOptimize(v_buffers[0][32000]);
    }
    state.SetItemsProcessed(state.iterations() * 320 * 200);
}
BENCHMARK(BM_fog_draw);

// The four grown ribbons of one frame: 2,048 triangles through tri_int_half.
void BM_tri_int_half(benchmark::State& state)
{
    setup();
    tri_int_set_target(v_buffers[1], 320, 200);
    ribbon_build(4.0f);
    for (auto _ : state) {
        ribbon_draw(1.0f, 1.3f, 1.2f, 7.0f);
        benchmark::DoNotOptimize(v_buffers[1][32000]);
    }
    state.SetItemsProcessed(state.iterations() * 4 * ribbon_tri_count);
}
BENCHMARK(BM_tri_int_half);

// One triangle over half the frame (32,000 pixels): the pixel loop alone.
void BM_tri_int_fill(benchmark::State& state)
{
    setup();
    tri_int_set_target(v_buffers[1], 320, 200);
    tri_int_state.texture = ribbon.texture;
    tri_int_state.colours = ribbon.half_table;
    for (auto _ : state) {
        tri_int_state.vertex[0] = {0, 0, 0, 0};
        tri_int_state.vertex[1] = {320, 0, 170, 0};
        tri_int_state.vertex[2] = {0, 200, 0, 300};
        tri_int_half();
        benchmark::DoNotOptimize(v_buffers[1][32000]);
    }
    state.SetItemsProcessed(state.iterations() * 32000);
}
BENCHMARK(BM_tri_int_fill);

void BM_ribbon_frame(benchmark::State& state)
{
    setup();
    tri_int_set_target(v_buffers[1], 320, 200);
    float t = 174.0f;
    for (auto _ : state) {
        benchmark::DoNotOptimize(ribbon_frame(t, 165.0f));
        t += 0.001f;
    }
}
BENCHMARK(BM_ribbon_frame);

}  // namespace

BENCHMARK_MAIN();
