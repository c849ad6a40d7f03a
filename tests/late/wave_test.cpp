/*
 * Tests the wave scene: its offsets, how `wave_frame_at` builds the texture from the cross picture
 * and feeds it back through `prev` and `next`, and the fade into the L-system background. The
 * `Wave` fixture points the global `wave`'s buffers at its own vectors. It fills `cross_` and
 * `shade_` with seeded random values, leaves the height map flat, and fills `texture_` with
 * 0x1234. All four formula groups get a constant zero formula, so each test only sets what it
 * changes. The last test reads the four `start` `step` `rate` formula lines of a script and checks
 * which error each bad file raises.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "geometry/numeric.h"
#include "passes/fade_zoom.h"
#include "platform/window.h"
#include "scenes/late/wave.h"
#include "scenes/shared_pictures.h"
#include "script/reader.h"
#include "tests/support/panic_capture.h"
#include "tests/support/pass_tables.h"
#include "tests/support/vector_paths.h"

namespace {

constexpr int texels = 65536;

// Shifts every 5:6:5 field right by two; the mask drops the bits that slid down from the field
// above. For example, 0xFFFF becomes 0x3FFF & 0x39E7 = 0x39E7, the fields 7, 15 and 7.
std::uint16_t quarter(std::uint16_t p) { return static_cast<std::uint16_t>((p >> 2) & 0x39E7); }

expr_fn formula(const char* text)
{
    int error = 0;
    // A failed compile is reported with its text but still returns null.
    const expr_fn f = expr_compile(text, &error);
    EXPECT_NE(f, nullptr) << text;
    return f;
}

class Wave : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A fixed seed keeps the random cross picture and shade table the same on every run.
        std::mt19937 random(21);
        for (auto& c : cross_) c = static_cast<std::uint8_t>(random());
        for (auto& s : shade_) s = static_cast<std::uint16_t>(random());
        std::fill(map_.begin(), map_.end(), std::uint8_t{0});
        // 0x1234 marks texels that were never written, as the first frame test checks for the last
        // texel.
        std::fill(texture_.begin(), texture_.end(), std::uint16_t{0x1234});
        std::fill(prev_.begin(), prev_.end(), std::uint16_t{0});
        std::fill(next_.begin(), next_.end(), std::uint16_t{0});
        wave.cross = cross_.data(), wave.map = map_.data(), wave.shade = shade_.data();
        wave.texture = texture_.data(), wave.prev = prev_.data(), wave.next = next_.data();
        // Compiled once for all tests and kept.
        static const expr_fn zero = formula("0");
        for (wave_group& g : wave.groups) g = {0.5f, 0.1f, 0.3f, zero};
    }
    std::vector<std::uint8_t> cross_ = std::vector<std::uint8_t>(texels), map_ = std::vector<std::uint8_t>(texels);
    std::vector<std::uint16_t> shade_ = std::vector<std::uint16_t>(64 * 256);
    std::vector<std::uint16_t> texture_ = std::vector<std::uint16_t>(texels),
                               prev_ = std::vector<std::uint16_t>(texels), next_ = std::vector<std::uint16_t>(texels);
};

TEST(WaveOffsets, At197AndThreeSecondsOn)
{
    struct offset_case {
        float w;
        int o1, o2, o3, o4;
    } cases[] = {
        // a1 = a4 = 0: o1 = 79, o4 = 256 mod 256.
        {0.0f, 79, 208, 233, 0},
        // trunc(-5.67) = -5 wraps to 251.
        {3.0f, 251, 181, 204, 32},
    };
    for (const auto& c : cases) {
        const wave_offsets o = wave_offsets_at(c.w);
        EXPECT_EQ(o.o1, c.o1) << c.w;
        EXPECT_EQ(o.o2, c.o2) << c.w;
        EXPECT_EQ(o.o3, c.o3) << c.w;
        EXPECT_EQ(o.o4, c.o4) << c.w;
    }
}

TEST_F(Wave, FlatWaterShowsThePictureTurnedAtLevel32AndSettlesOnIt)
{
    std::vector<std::uint16_t> frame(320 * 200);
    // With flat water and zero formulas, each row and column lookup fetches in place.
    wave_frame_at(197.0f, frame.data());
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(wave.dy[i], i);
        EXPECT_EQ(wave.dx[i], 256 * i);
    }
    for (int k = 0; k < texels - 1; ++k) {
        const int x = k & 255, y = k >> 8;
        // The texture is the cross picture turned half a turn, at (255 - y, 255 - x), lit through
        // shade row 32.
        ASSERT_EQ(texture_[k], shade_[32 * 256 + cross_[(255 - y) * 256 + 255 - x]]) << k;
    }
    EXPECT_EQ(texture_[texels - 1], 0x1234) << "the last texel is never written";
    // The first frame is a quarter of the texture; the tile repeats across the width.
    for (int y : {0, 199})
        for (int x : {0, 31, 32, 287, 288, 319})
            EXPECT_EQ(frame[y * 320 + x], quarter(texture_[(y + 28) * 256 + ((x + 224) & 255)])) << x << "," << y;
    // Without displacement every texel converges to its texture's quarters.
    for (int n = 0; n < 80; ++n) wave_frame_at(197.0f + n / 60.0f, frame.data());
    // After 80 more frames the feedback holds the texture; only the quarters are compared.
    for (int k = 0; k < texels - 1; ++k) ASSERT_EQ(quarter(wave.prev[k]), quarter(texture_[k])) << k;
}

TEST_F(Wave, FormulasShiftRowsPerColumnAndColumnsPerRow)
{
    wave.groups[0].fn = formula("1.7");  // with f2 = 0: one row down
    wave.groups[2].fn = formula("2.2");  // with f4 = 0: two columns on
    std::mt19937 random(4);
    for (auto& p : prev_) p = static_cast<std::uint16_t>(random());
    // `before` keeps the random state so the expected value can be read after `prev` has changed.
    const std::vector<std::uint16_t> before = prev_;
    std::vector<std::uint16_t> frame(320 * 200);
    wave_frame_at(198.0f, frame.data());
    for (int k = 0; k < texels; ++k) {
        // 1.7 and 2.2 move the fetch one row (256) and two columns on, and the index wraps over
        // the whole buffer: k = 65535 reads (65535 + 258) & 0xFFFF = 257.
        const std::uint16_t p = before[(k + 256 + 2) & 0xFFFF];
        ASSERT_EQ(wave.prev[k], static_cast<std::uint16_t>(quarter(texture_[k]) + p - quarter(p))) << k;
    }
}

TEST_F(Wave, EveryPathGivesTheSameWater)
{
    // Heights up to 255 wrap the light level; formulas of a few texels shift in every direction.
    std::mt19937 random(8);
    for (auto& h : map_) h = static_cast<std::uint8_t>(random());
    for (auto& p : prev_) p = static_cast<std::uint16_t>(random());
    wave.groups[0].fn = formula("2.5*sin(x)");
    wave.groups[1].fn = formula("cos(x*3)");
    wave.groups[2].fn = formula("3.7*cos(x)");
    wave.groups[3].fn = formula("0-1.5*sin(x*2)");
    const std::vector<std::uint16_t> start = prev_;
    // `passes_vector` is global and is restored after the loop.
    const vector_paths saved = passes_vector;
    std::vector<std::vector<std::uint16_t>> results;
    for (vector_paths path : all_paths) {
        passes_vector = path;
        // Each path starts from the same feedback state and the same sentinel texture, so the
        // frames and textures can be compared whole.
        prev_ = start;
        std::fill(next_.begin(), next_.end(), std::uint16_t{0});
        std::fill(texture_.begin(), texture_.end(), std::uint16_t{0x1234});
        wave.prev = prev_.data(), wave.next = next_.data();
        std::vector<std::uint16_t> frames;
        std::vector<std::uint16_t> frame(320 * 200);
        for (float t : {197.0f, 198.3f, 201.7f}) {
            wave_frame_at(t, frame.data());
            frames.insert(frames.end(), frame.begin(), frame.end());
        }
        frames.insert(frames.end(), texture_.begin(), texture_.end());
        results.push_back(frames);
    }
    passes_vector = saved;
    // Each path is compared with the first one.
    for (std::size_t i = 1; i < results.size(); ++i) EXPECT_EQ(results[i], results[0]) << path_name(all_paths[i]);
}

TEST_F(Wave, FadesIntoTheLSystemBackgroundInTheLastSecond)
{
    pass_tables();
    // Rounding down makes the level truncate: 203.5 s gives 0.5 * 63 = 31.5, which becomes 31.
    set_round_mode(round_mode::down);
    struct level_case {
        float t;
        int level;
    } cases[] = {{203.0f, 0}, {203.5f, 31}, {203.99f, 62}, {204.0f, 63}};
    for (const auto& c : cases) EXPECT_EQ(wave_fade_level(c.t), c.level) << c.t;

    std::vector<std::uint16_t> background(320 * 200, 0xF81F), shown(320 * 200), water(320 * 200);
    std::uint16_t* saved = v_buffers[0];
    // The scene draws into `v_buffers[0]`, so pointing it at `shown` captures the scene's output.
    v_buffers[0] = shown.data();
    lsys_background = background.data();
    for (float t : {202.5f, 203.5f}) {
        // The same frame again from the same feedback state, without the fade.
        std::uint16_t* const p = wave.prev;
        std::uint16_t* const q = wave.next;
        const std::vector<std::uint16_t> prev(p, p + texels);
        wave_scene_frame(t);
        std::copy(prev.begin(), prev.end(), p);
        wave.prev = p, wave.next = q;
        wave_frame_at(t, water.data());
        if (t < 203.0f) {
            EXPECT_EQ(shown, water);
        } else {
            // At 203.5 s the water is mixed with the background at the same level 31 that the
            // scene used.
            fade16_mix(31, water.data(), background.data(), water.data());
            EXPECT_EQ(shown, water);
        }
    }
    lsys_background = nullptr;
    v_buffers[0] = saved;
    set_round_mode(round_mode::nearest);
}

TEST_F(Wave, FormulaFileGroupsAndTheirErrors)
{
    struct script_case {
        std::string text, message;
    } cases[] = {
        {"0 0.1 1 sin(x)\n1 0.2 2 cos(x)\n2 0.3 3 x*2\n3 0.4 4 abs(x)-1\n", ""},
        {"0 0 0 x\n0 0 0 x+\n0 0 0 x\n0 0 0 x\n", "script: parse error."},
        {"0 0 0 x\n0 0 0 1/0\n0 0 0 x\n0 0 0 x\n", "script: evaluation error."},
        // The last failure decides the message.
        {"0 0 0 sqrt(-4)\n0 0 0 x\n0 0 0 (x\n0 0 0 x\n", "script: parse error."},
        {"0 0 0 x\n0 0 0 (x\n0 0 0 x\n0 0 0 x/0*sqrt(0-1)\n", "script: evaluation error."},
        {"0 0 0 x\n0 0 0 x\n0 0 0 x\n0 0 0\n", "script: unexpected end of file."},
    };
    for (const auto& c : cases) {
        script_open(c.text.data(), c.text.size());
        EXPECT_PANIC(wave_read_script(), c.message) << c.text;
    }
    // The first, valid script is read again to check the values it stores. Group 3's line "3 0.4 4
    // abs(x)-1" supplies the start, step and rate, and group 2's x*2 gives 3 at 1.5.
    script_open(cases[0].text.data(), cases[0].text.size());
    wave_read_script();
    EXPECT_FLOAT_EQ(wave.groups[3].start, 3.0f);
    EXPECT_FLOAT_EQ(wave.groups[3].step, 0.4f);
    EXPECT_FLOAT_EQ(wave.groups[3].rate, 4.0f);
    EXPECT_DOUBLE_EQ(wave.groups[2].fn(1.5), 3.0);
}

}  // namespace
