// How long the soundtrack takes to make: the synthesis, and the MP3 encoding of the result.
#include <benchmark/benchmark.h>

#include "tools/velmora/audio/mp3_encode.h"
#include "tools/velmora/audio/soundtrack.h"

namespace {

void bm_render_soundtrack(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(render_soundtrack());
}
BENCHMARK(bm_render_soundtrack)->Unit(benchmark::kSecond)->Iterations(1);

void bm_encode_soundtrack(benchmark::State& state)
{
    const auto pcm = render_soundtrack();
    for (auto _ : state) benchmark::DoNotOptimize(mp3_encode_stereo(pcm, soundtrack_rate, 192));
}
BENCHMARK(bm_encode_soundtrack)->Unit(benchmark::kSecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
