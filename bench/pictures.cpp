// Picture decoding against the reference libraries, in one run: a 320x200 colour JPEG (2x1 and
// 2x2 luma) to 5:6:5 and a 256x256 8-bit GIF to indices. libjpeg uses its float IDCT without
// fancy upsampling, as ours, and writes 24-bit RGB; giflib reads the whole file.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "pictures/picture.h"
#include "tests/pictures/oracle.h"

namespace {

using oracle::bytes;

const bytes& jpeg_file(oracle::sampling s)
{
    static const bytes h2v1 = oracle::jpeg_encode(oracle::test_rgb(320, 200), 320, 200, oracle::sampling::h2v1);
    static const bytes h2v2 = oracle::jpeg_encode(oracle::test_rgb(320, 200), 320, 200, oracle::sampling::h2v2);
    return s == oracle::sampling::h2v1 ? h2v1 : h2v2;
}

const bytes& gif_file()
{
    static const bytes file = [] {
        oracle::indexed_picture p{256, 256, {}, {}};
        // Smooth bands with some noise: codes of every length and a few table resets.
        std::uint32_t seed = 1;
        for (int y = 0; y < 256; ++y)
            for (int x = 0; x < 256; ++x) {
                seed = seed * 1103515245u + 12345u;
                p.pixels.push_back(static_cast<std::uint8_t>((x + y) / 2 + ((seed >> 16) & 3)));
            }
        for (int i = 0; i < 768; ++i) p.palette.push_back(static_cast<std::uint8_t>(i));
        return oracle::gif_encode(p, 8);
    }();
    return file;
}

void ours_jpeg(benchmark::State& state, oracle::sampling s)
{
    const bytes& file = jpeg_file(s);
    for (auto _ : state) {
        picture_record r;
        jpeg_decode(file, "bench.jpg", r, 3, 0);
        benchmark::DoNotOptimize(r.pixels);
        std::free(r.pixels);
    }
}

void libjpeg_jpeg(benchmark::State& state, oracle::sampling s)
{
    const bytes& file = jpeg_file(s);
    for (auto _ : state) benchmark::DoNotOptimize(oracle::jpeg_decode(file, false).data());
}

void ours_gif(benchmark::State& state)
{
    const bytes& file = gif_file();
    for (auto _ : state) {
        picture_record r;
        gif_decode(file, "bench.gif", r, 2, 0);
        benchmark::DoNotOptimize(r.pixels);
        std::free(r.pixels);
    }
}

void giflib_gif(benchmark::State& state)
{
    const bytes& file = gif_file();
    for (auto _ : state) benchmark::DoNotOptimize(oracle::gif_decode(file).pixels.data());
}

BENCHMARK_CAPTURE(ours_jpeg, 320x200_2x1, oracle::sampling::h2v1);
BENCHMARK_CAPTURE(libjpeg_jpeg, 320x200_2x1, oracle::sampling::h2v1);
BENCHMARK_CAPTURE(ours_jpeg, 320x200_2x2, oracle::sampling::h2v2);
BENCHMARK_CAPTURE(libjpeg_jpeg, 320x200_2x2, oracle::sampling::h2v2);
BENCHMARK(ours_gif);
BENCHMARK(giflib_gif);

}  // namespace

BENCHMARK_MAIN();
