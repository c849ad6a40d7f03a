// `velmora gen` end to end: it makes every file, the same bytes twice; and the files are what the
// show needs: the soundtrack (decoded by mpg123), the hidden module (read by libopenmpt) and the
// hidden part's pictures (decoded by giflib).
#include <unistd.h>

#include <gtest/gtest.h>

#include <libopenmpt/libopenmpt.hpp>
#include <mpg123.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>

#include "tests/gen/gif_oracle.h"
#include "tools/velmora/audio/soundtrack.h"

namespace {

namespace fs = std::filesystem;

std::vector<std::uint8_t> read_bytes(const fs::path& path)
{
    std::ifstream f(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

int run_velmora(const std::string& args)
{
    const std::string command = std::string(TAVELUNE_BINARY_DIR) + "/velmora " + args + " 2>/dev/null";
    const int status = std::system(command.c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The files the build made (build/data) are the first run. The second run is made only by the
// test that compares the two, in a directory of its own process (the tests run side by side).
class show_files : public ::testing::Test {
protected:
    static void SetUpTestSuite() { first_ = fs::path(TAVELUNE_BINARY_DIR) / "data"; }
    static void make_second_run()
    {
        second_ = fs::temp_directory_path() / ("velmora_gen_second_" + std::to_string(::getpid()));
        fs::remove_all(second_);
        status_ = run_velmora("gen " + second_.string());
    }
    static void TearDownTestSuite()
    {
        if (!second_.empty()) fs::remove_all(second_);
    }
    static inline fs::path first_, second_;
    static inline int status_ = -1;
};

std::map<std::string, std::vector<std::uint8_t>> files_in(const fs::path& dir)
{
    std::map<std::string, std::vector<std::uint8_t>> out;
    for (const auto& e : fs::directory_iterator(dir)) out[e.path().filename().string()] = read_bytes(e.path());
    return out;
}

TEST_F(show_files, every_file_is_made_with_the_same_bytes_on_every_run)
{
    make_second_run();
    ASSERT_EQ(status_, 0);
    auto a = files_in(first_);
    a.erase(".stamp");
    const auto b = files_in(second_);
    for (const char* name : {"tavelune.mp3", "hidden.mo3", "watimage.gif", "watermap.gif", "rr.gif"})
        EXPECT_TRUE(a.count(name)) << name;
    ASSERT_EQ(a.size(), b.size());
    for (const auto& [name, bytes] : a) {
        ASSERT_TRUE(b.count(name)) << name;
        EXPECT_FALSE(bytes.empty()) << name;
        EXPECT_TRUE(bytes == b.at(name)) << name << " differs between runs";
    }
}

TEST(velmora_gen, refuses_a_file_it_does_not_make)
{
    EXPECT_EQ(run_velmora("gen " + (fs::temp_directory_path() / ("velmora_gen_unknown_" + std::to_string(::getpid()))).string() + " nothing.gif"), 2);
}

// The decoded soundtrack, mixed to mono as doubles -1..1.
struct decoded_sound {
    long rate = 0;
    int channels = 0;
    std::vector<double> mono;
    double peak = 0.0, rms = 0.0;
    std::size_t full_scale = 0;  // samples at +-32767 or -32768
};

decoded_sound decode_mp3(const fs::path& path)
{
    decoded_sound out;
    mpg123_init();
    int err = 0;
    mpg123_handle* h = mpg123_new(nullptr, &err);
    mpg123_param(h, MPG123_FLAGS, MPG123_GAPLESS | MPG123_QUIET, 0.0);
    if (mpg123_open(h, path.c_str()) != MPG123_OK) return out;
    int encoding = 0;
    mpg123_getformat(h, &out.rate, &out.channels, &encoding);
    std::vector<unsigned char> buffer(65536);
    double sum = 0.0;
    std::size_t done = 0;
    for (;;) {
        const int r = mpg123_read(h, buffer.data(), buffer.size(), &done);
        const auto* s = reinterpret_cast<const std::int16_t*>(buffer.data());
        for (std::size_t i = 0; i + 1 < done / 2; i += 2) {
            for (int c = 0; c < 2; ++c) {
                const double v = s[i + c] / 32768.0;
                out.peak = std::max(out.peak, std::abs(v));
                sum += v * v;
                out.full_scale += s[i + c] == 32767 || s[i + c] == -32768;
            }
            out.mono.push_back((s[i] + s[i + 1]) / 65536.0);
        }
        if (r != MPG123_OK) break;
    }
    mpg123_close(h);
    mpg123_delete(h);
    out.rms = std::sqrt(sum / std::max<double>(1.0, static_cast<double>(out.mono.size() * 2)));
    return out;
}

// Level in dB of a stretch of the sound, of its highs (first difference) or its lows (a 150 Hz
// one-pole low-pass).
enum class band { all, highs, lows };
double level_db(const std::vector<double>& x, long rate, double from, double to, band which)
{
    const auto a = static_cast<std::size_t>(from * rate), b = std::min(x.size(), static_cast<std::size_t>(to * rate));
    double sum = 0.0, low = 0.0;
    const double k = 1.0 - std::exp(-2.0 * M_PI * 150.0 / rate);
    for (std::size_t i = a - 4410; i < b; ++i) {  // the filter settles over the first 0.1 s
        low += (x[i] - low) * k;
        if (i < a) continue;
        const double v = which == band::all ? x[i] : which == band::highs ? x[i] - x[i - 1] : low;
        sum += v * v;
    }
    return 10.0 * std::log10(sum / static_cast<double>(b - a) + 1e-12);
}

// The strongest rise of the air band (the second difference weighs frequency squared, so cymbals
// count and snares little) in 10 ms frames against the 200 ms before them, within +-0.12 s of t:
// less than a sixteenth either side, so a drum roll into the boundary does not count.
double onset_near(const std::vector<double>& x, long rate, double t)
{
    const std::size_t frame = static_cast<std::size_t>(rate / 100);
    auto energy = [&](std::size_t f) {
        double sum = 1e-9;
        for (std::size_t i = f * frame; i < (f + 1) * frame; ++i) {
            const double d2 = x[i] - 2.0 * x[i - 1] + x[i - 2];
            sum += d2 * d2;
        }
        return std::log(sum);
    };
    const auto centre = static_cast<std::size_t>(t * 100.0);
    double best = -1e9;
    std::size_t best_frame = centre;
    for (std::size_t f = centre - 12; f <= centre + 12; ++f) {
        double before = 0.0;
        for (std::size_t k = 1; k <= 20; ++k) before += energy(f - k);
        const double rise = energy(f) - before / 20.0;
        if (rise > best) {
            best = rise;
            best_frame = f;
        }
    }
    return static_cast<double>(best_frame) / 100.0;
}

TEST_F(show_files, soundtrack_is_long_stereo_music_neither_silent_nor_clipped)
{
    const decoded_sound s = decode_mp3(first_ / "tavelune.mp3");
    ASSERT_EQ(s.rate, 44100);
    ASSERT_EQ(s.channels, 2);
    const double seconds = static_cast<double>(s.mono.size()) / s.rate;
    EXPECT_GE(seconds, 258.0);
    EXPECT_GT(s.rms, 0.1);
    EXPECT_LT(s.peak, 0.99);
    EXPECT_EQ(s.full_scale, 0u);
    std::printf("soundtrack: %.3f s, RMS %.4f, peak %.4f\n", seconds, s.rms, s.peak);
    // The music has ended by the end of the show, 256 s (only its echo remains).
    EXPECT_LT(level_db(s.mono, s.rate, 257.0, 258.0, band::all), level_db(s.mono, s.rate, 200.0, 240.0, band::all) - 30.0);
}

TEST_F(show_files, soundtrack_changes_section_on_every_scene_boundary)
{
    const decoded_sound s = decode_mp3(first_ / "tavelune.mp3");
    ASSERT_GE(s.mono.size(), static_cast<std::size_t>(258 * s.rate));
    std::printf("boundary  onset   level before/after   highs before/after   lows before/after (dB)\n");
    for (double b : soundtrack_boundaries) {
        const double onset = onset_near(s.mono, s.rate, b);
        std::printf("%7.1f  %7.2f   %6.1f %6.1f        %6.1f %6.1f        %6.1f %6.1f\n", b, onset,
                    level_db(s.mono, s.rate, b - 1.5, b - 0.05, band::all), level_db(s.mono, s.rate, b + 0.05, b + 1.5, band::all),
                    level_db(s.mono, s.rate, b - 1.5, b - 0.05, band::highs), level_db(s.mono, s.rate, b + 0.05, b + 1.5, band::highs),
                    level_db(s.mono, s.rate, b - 1.5, b - 0.05, band::lows), level_db(s.mono, s.rate, b + 0.05, b + 1.5, band::lows));
        // Every section opens with a hit (a cymbal, mostly with a boom) exactly on its boundary.
        EXPECT_NEAR(onset, b, 0.035) << "boundary " << b;
    }
}

TEST_F(show_files, hidden_module_is_14_orders_of_64_rows_lasting_about_89_seconds)
{
    const auto bytes = read_bytes(first_ / "hidden.mo3");
    openmpt::module mod(bytes);
    EXPECT_EQ(mod.get_metadata("type"), "xm");
    ASSERT_EQ(mod.get_num_orders(), 14);
    for (int o = 0; o < 14; ++o) EXPECT_EQ(mod.get_pattern_num_rows(mod.get_order_pattern(o)), 64) << "order " << o;
    EXPECT_NEAR(mod.get_duration_seconds(), 89.0, 0.5);
    // It makes sound, and not too little.
    std::vector<float> l(44100), r(44100);
    mod.set_position_seconds(20.0);
    const std::size_t n = mod.read(44100, l.size(), l.data(), r.data());
    double sum = 0.0;
    for (std::size_t i = 0; i < n; ++i) sum += l[i] * l[i] + r[i] * r[i];
    EXPECT_GT(std::sqrt(sum / (2.0 * static_cast<double>(n))), 0.03);
}

TEST_F(show_files, hidden_pictures_fit_the_water_view)
{
    const oracle_gif floor = oracle_decode_gif(read_bytes(first_ / "watimage.gif"));
    ASSERT_TRUE(floor.ok);
    EXPECT_EQ(floor.width, 384);
    // The view reads row y + h2/2 and column 32 + x + h1/2 of 384-byte rows for heights up to 255.
    const std::size_t last_read = static_cast<std::size_t>(199 + 127) * 384 + 32 + 319 + 127;
    EXPECT_LT(last_read, floor.pixels.size());

    const oracle_gif map = oracle_decode_gif(read_bytes(first_ / "watermap.gif"));
    ASSERT_TRUE(map.ok);
    EXPECT_EQ(map.width, 256);
    EXPECT_GE(map.height, 457);
    // A smooth height field that tiles: the view's offsets wrap at 256, rows repeat after 256,
    // neighbours differ little, and so do the two sides of the seams.
    int worst_step = 0, worst_seam = 0;
    for (int y = 0; y < map.height; ++y) {
        const auto* row = &map.pixels[static_cast<std::size_t>(y) * 256];
        if (y + 256 < map.height) {
            ASSERT_EQ(row[0], row[256 * 256]) << "row " << y;
        }
        for (int x = 1; x < 256; ++x) worst_step = std::max(worst_step, std::abs(row[x] - row[x - 1]));
        worst_seam = std::max(worst_seam, std::abs(row[255] - row[0]));
        if (y > 0) worst_seam = std::max(worst_seam, std::abs(row[0] - row[-256 + 0]));
    }
    EXPECT_LE(worst_step, 3);
    EXPECT_LE(worst_seam, 3);
    EXPECT_LE(*std::max_element(map.pixels.begin(), map.pixels.end()), 119);

    const oracle_gif icon = oracle_decode_gif(read_bytes(first_ / "rr.gif"));
    ASSERT_TRUE(icon.ok);
    EXPECT_EQ(icon.width, 20);
    EXPECT_EQ(icon.height, 12);
    int left = 0, right = 0;
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 20; ++x) (x < 10 ? left : right) += icon.pixels[static_cast<std::size_t>(y) * 20 + x] != 0;
    EXPECT_GT(left, 10);
    EXPECT_GT(right, 10);
}

}  // namespace
