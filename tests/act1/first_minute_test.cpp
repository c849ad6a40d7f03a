// The first minute of the show as the viewer sees it: headless fixed-step shots read back and
// compared with frames composed from the same data files, and the loading frames.
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "frame/loading.h"
#include "frame/scenes.h"
#include "pictures/picture.h"
#include "frame/start.h"
#include "platform/png_write.h"
#include "platform/pixel_format.h"
#include "platform/window.h"
#include "resources/heap.h"
#include "scenes/act1/light_logo.h"
#include "tests/support/pass_tables.h"
#include "tests/support/png_read.h"
#include "tests/support/run_program.h"
#include "tests/support/scaled_pixel.h"

namespace fs = std::filesystem;

namespace {

constexpr int w = 320, h = 200;
using frame16 = std::vector<std::uint16_t>;

// Runs the show once (20 frames a second, so every shot time falls on a frame) for every test of the suite, with the data files loaded here as well.
class FirstMinute : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        pass_tables();
        dir_ = fs::temp_directory_path() / ("tavelune-act1-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        std::string command = "./tavelune -headless -fps 20 -escat 32.6";
        for (const char* t : {"0.1", "1.35", "3.4", "4.0", "30.2", "31.0", "31.5", "32.5"})
            command += std::string(" -shot ") + t + " " + (dir_ / (std::string(t) + ".png")).string();
        run_ = run_program(command, build_dir());

        old_ = fs::current_path();
        fs::current_path(fs::path(build_dir()) / "data");
        work8 = static_cast<std::uint8_t*>(h_alloc(65536, 16));
        start_load();
        picture_record logo;
        l_loadpic("velmora.jpg", logo, 3, 2);
        light_background = logo.p16();
        fs::current_path(old_);
    }
    static void TearDownTestSuite() { fs::remove_all(dir_); }

    static png_rgb shot(const std::string& t) { return png_read_rgb((dir_ / (t + ".png")).string()); }
    static std::vector<std::uint8_t> rgb(const frame16& f) { return rgb_from_565({f.data(), f.size()}); }
    static frame16 background() { return {start_data.background, start_data.background + w * h}; }

    static inline fs::path dir_, old_;
    static inline program_result run_;
};

int differing_pixels(const png_rgb& got, const std::vector<std::uint8_t>& want, int x0 = 0, int x1 = w)
{
    int n = 0;
    for (int y = 0; y < h; ++y)
        for (int x = x0; x < x1; ++x)
            n += std::memcmp(got.at(x, y), want.data() + (y * w + x) * 3, 3) != 0;
    return n;
}

TEST_F(FirstMinute, ShowRanAndWroteEveryShot)
{
    ASSERT_EQ(run_.exit_code, 0) << run_.output;
    for (const char* t : {"0.1", "1.35", "3.4", "4.0", "30.2", "31.0", "31.5", "32.5"}) {
        const png_rgb p = shot(t);
        EXPECT_EQ(p.width, w) << t;
        EXPECT_EQ(p.height, h) << t;
    }
}

TEST_F(FirstMinute, TheSlitOpensFromColumn200WithItsBrightEdge)
{
    struct slit_case {
        const char* time;
        int picture, shift;
    };
    // At 0.1 s the shift is trunc(sin(0.2 pi) * 55) = 32; at 1.35 s picture 1 opens 70 wide.
    for (auto [time, picture, shift] : {slit_case{"0.1", 0, 32}, {"1.35", 1, 70}}) {
        SCOPED_TRACE(time);
        start_reveal(start_data.pictures[picture], shift);
        frame16 want = background();
        sat_add8(work8, want.size() * 2, want.data(), start_data.colortable, want.data());
        const png_rgb got = shot(time);
        const auto bg = rgb(background());
        const auto composed = rgb(want);
        EXPECT_EQ(differing_pixels(got, bg, 0, 200), 0) << "left of the slit: the background alone";
        // (The saturating add carries the edge's red overflow into the next pixel's blue.)
        EXPECT_EQ(differing_pixels(got, bg, 202 + shift, w), 0) << "right of the edge: the background alone";
        EXPECT_EQ(differing_pixels(got, composed), 0) << "the picture in the slit over the background";
        EXPECT_GT(differing_pixels(got, bg, 200, 200 + shift), 200) << "the picture shows";
        for (int y = 0; y < h; ++y) {
            const std::uint8_t* p = got.at(200 + shift, y);
            ASSERT_GE(p[0], 240) << "edge line, row " << y;
            ASSERT_GE(p[1], 240) << "edge line, row " << y;
        }
    }
}

TEST_F(FirstMinute, AfterTheSlitTheBackgroundCrossFadesIntoTheLogoPicture)
{
    // level = trunc((t - 3) * 0.5 * 63): 12 at 3.4 s, 31 at 4.0 s; the logo picture weighted
    // level, the background 63 - level, each field worked out in integers.
    for (auto [time, level] : {std::pair{"3.4", 12}, {"4.0", 31}}) {
        frame16 want(w * h);
        for (int i = 0; i < w * h; ++i) want[i] = mixed_pixel(light_background[i], start_data.background[i], level);
        EXPECT_EQ(differing_pixels(shot(time), rgb(want)), 0) << time;
    }
}

TEST_F(FirstMinute, LightLogoZoomsTwentyPercentAt30Point2)
{
    // zoom_rect (32, 20, 288, 180): 256 columns stretched over 320 repeat every fourth source
    // column, 160 rows over 200 every fourth row.
    const png_rgb p = shot("30.2");
    int same_columns = 0, same_rows = 0;
    for (int x = 0; x + 1 < w; ++x) {
        bool same = true;
        for (int y = 0; y < h && same; ++y) same = std::memcmp(p.at(x, y), p.at(x + 1, y), 3) == 0;
        same_columns += same;
    }
    for (int y = 0; y + 1 < h; ++y) same_rows += std::memcmp(p.at(0, y), p.at(0, y + 1), w * 3) == 0;
    EXPECT_EQ(same_columns, 64);
    EXPECT_EQ(same_rows, 40);
}

TEST_F(FirstMinute, SkyboxFadesInFromWhite)
{
    auto count = [](const png_rgb& p, auto pred) {
        int n = 0;
        for (int i = 0; i < w * h; ++i) n += pred(p.rgb.data() + i * 3);
        return n;
    };
    const png_rgb white = shot("31.0");
    EXPECT_EQ(count(white, [](const std::uint8_t* c) { return c[0] == 255 && c[1] == 255 && c[2] == 255; }), w * h);
    // At 31.5 s a third of the way: every pixel still holds at least 21/63 of white.
    EXPECT_EQ(count(shot("31.5"), [](const std::uint8_t* c) { return c[0] < 80 || c[1] < 80 || c[2] < 80; }), 0);
    // From 32.5 s the deep blacks of the sky show again.
    EXPECT_GT(count(shot("32.5"), [](const std::uint8_t* c) { return c[0] < 24 && c[1] < 24 && c[2] < 40; }), 2000);
}

std::vector<frame16> captured;

TEST_F(FirstMinute, LoadingFramesDarkenStepByStepToTheBackground)
{
    v_set_headless(true);
    frame16 buffer(w * h);
    std::uint16_t* saved[2] = {v_buffers[0], v_buffers[1]};
    const std::size_t saved_size = v_buffer_size;
    v_buffers[0] = v_buffers[1] = buffer.data();
    v_buffer_size = buffer.size() * sizeof(std::uint16_t);
    v_set_present_hook([](const std::uint16_t* f) { captured.emplace_back(f, f + w * h); });
    fs::current_path(fs::path(build_dir()) / "data");
    loading_begin();
    fs::current_path(old_);
    captured.clear();
    const float steps[] = {0.0f, 0.1f, 0.2f, 0.3f, 0.4f, 0.45f, 0.5f, 0.6f, 0.7f, 0.75f, 0.8f, 0.9f, 1.0f};
    for (float p : steps) loading_frame(p);
    v_set_present_hook(nullptr);
    v_buffers[0] = saved[0], v_buffers[1] = saved[1];
    v_buffer_size = saved_size;

    ASSERT_EQ(captured.size(), std::size(steps));
    auto light = [](const frame16& f) {
        long sum = 0;
        for (std::uint16_t p : f) sum += (p >> 11) + (p >> 5 & 63) / 2 + (p & 31);
        return sum;
    };
    for (std::size_t i = 1; i < captured.size(); ++i)
        EXPECT_LT(light(captured[i]), light(captured[i - 1])) << "progress " << steps[i];
    EXPECT_EQ(captured.back(), background()) << "at 1.0 the background shows alone";
}

}  // namespace
