/*
 * Tests act 2's film, voxel and blob scenes in two ways. Pure timing functions are checked against
 * tables of times and expected values. Drawing routines run on small heap or vector buffers handed
 * in through globals (`work8`, `work8b`, `v_buffers[0]`, `vox_background`, `iso_frames`,
 * `vox_data`). Each drawing test restores those globals to null or their saved value, and brackets
 * heap use with `h_init` and `h_done`, so later tests start from the same state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "frame/loading.h"
#include "geometry/numeric.h"
#include "raster/iso.h"
#include "platform/window.h"
#include "raster/tri.h"
#include "resources/heap.h"
#include "scenes/act2/blob.h"
#include "scenes/act2/vox_scene.h"
#include "scenes/shared_pictures.h"

namespace {

// The voxel and blob scenes run after the skybox switched the rounding mode to round-down.
struct act2_scene_test : ::testing::Test {
    // Every `FilmTest` and `BlobTimingTest` runs in round-down mode, and TearDown goes back to
    // round-to-nearest so tests outside these fixtures run with nearest rounding.
    void SetUp() override { set_round_mode(round_mode::down); }
    void TearDown() override { set_round_mode(round_mode::nearest); }
};

using FilmTest = act2_scene_test;

// From the cases, the low byte is floor(F2) & 255 and the next byte is (floor(F1) & 127) plus
// floor(F2) / 256. For example, (95, 417) gives 417 & 255 = 161 and 95 + 1 = 96.
TEST_F(FilmTest, ScrollWordSplitsSprocketAndPictureRows)
{
    struct word_case {
        float f1, f2;
        std::uint32_t b, p;
    };
    const word_case cases[] = {
        {0, 300, 44, 1},       // the part of F2 above 255 moves the picture rows
        {0, 0, 0, 0},
        {5.9f, 0, 0, 5},       // rounded down
        {128, 10, 10, 0},      // only the low 7 bits of F1
        {130.2f, 255.7f, 255, 2},
        {95, 30 * 13.9f, 161, 96},  // 417 = 256 + 161
    };
    // Each byte is masked out separately, so a carry from one into the other shows up as a
    // failure.
    for (const auto& c : cases) {
        const std::uint32_t word = film_scroll_word(c.f1, c.f2);
        EXPECT_EQ(word & 255, c.b) << c.f1 << " " << c.f2;
        EXPECT_EQ(word >> 8 & 255, c.p) << c.f1 << " " << c.f2;
    }
}

// The cases show the film rising from 0 rows at 100 s to 200 at 104 s, with top = 200 - rows. It
// holds all 200 rows through 127.79 s, shrinks from the bottom (top stays 0), and is gone by 128
// s.
TEST_F(FilmTest, RisesRunsAndRollsUp)
{
    struct rows_case {
        float t;
        int rows, top;
    };
    const rows_case cases[] = {
        {100.0f, 0, 200}, {102.0f, 25, 175}, {103.0f, 84, 116}, {104.0f, 200, 0}, {117.0f, 200, 0},
        {127.79f, 200, 0}, {127.9f, 99, 0},  {128.0f, 0, 0},     {128.5f, 0, 0},
    };
    for (const auto& c : cases) {
        const film_span f = film_rows(c.t);
        EXPECT_EQ(f.rows, c.rows) << c.t;
        // Top is only checked when rows is nonzero; with no rows its value is not constrained.
        if (f.rows) {
            EXPECT_EQ(f.top, c.top) << c.t;
        }
    }
}

// The first call is compared exactly; later ones get tolerances. The caption width grows from 25
// to 104 between 125.5 s and 126.4 s, while its height jumps from 19 to 44 only at the last time.
TEST_F(FilmTest, PulseAndCaptionFollowTheirTimes)
{
    EXPECT_FLOAT_EQ(vox_pulse_scale(114.0f), 0.8f);
    EXPECT_NEAR(vox_pulse_scale(115.8f), 0.9f, 1e-5f);
    EXPECT_NEAR(vox_pulse_scale(115.95f), 0.65f, 1e-4f);
    EXPECT_NEAR(vox_pulse_scale(116.7f), 0.3f, 1e-5f);
    EXPECT_NEAR(vox_pulse_scale(120.0f), 1.1f, 1e-5f);  // vox_render keeps it at 1
    struct caption_case {
        float t;
        int w, h;
    };
    for (const caption_case c : {caption_case{125.5f, 25, 19}, {125.67f, 41, 19}, {126.0f, 56, 19}, {126.2f, 88, 19}, {126.4f, 104, 44}}) {
        const caption_block b = caption_reveal(c.t);
        EXPECT_EQ(b.w, c.w) << c.t;
        EXPECT_EQ(b.h, c.h) << c.t;
    }
}

// block_copy256 treats both images as 256 by 256 and wraps each coordinate separately, so the
// block can straddle the right and bottom edges of source and destination at once.
TEST(BlockCopyTest, WrapsEveryCoordinate)
{
    std::vector<std::uint8_t> src(65536), dst(65536, 0);
    // The `| 1` makes every source byte nonzero, so the count at the end can tell written bytes
    // from untouched zeros.
    for (int i = 0; i < 65536; ++i) src[i] = static_cast<std::uint8_t>((i * 7 + (i >> 8)) | 1);
    // From (250, 254) to (253, 1): 10 wide and 4 high, crossing both edges of both images.
    block_copy256(254 * 256 + 250, 1 * 256 + 253, src.data(), dst.data(), 10, 4);
    int written = 0;
    for (int r = 0; r < 4; ++r)
        for (int k = 0; k < 10; ++k) {
            // Each expected pair wraps row and column with & 255, the way a 256-wide image
            // addresses them.
            EXPECT_EQ(dst[((1 + r) & 255) * 256 + ((253 + k) & 255)], src[((254 + r) & 255) * 256 + ((250 + k) & 255)]);
            ++written;
        }
    // Exactly 40 nonzero bytes means nothing was written outside the wrapped 10 by 4 block.
    EXPECT_EQ(std::count_if(dst.begin(), dst.end(), [](std::uint8_t v) { return v != 0; }), written);
}

// The film over a frame: sprocket borders read strip row b + i and skip texel 0, the picture area
// reads row p + i; rows past 255 come from work8b.
TEST(FilmOverlayTest, ReadsSprocketAndPictureRowsFromTheStrip)
{
    // 512 strip rows: rows 0 to 255 are reached through `work8`, rows 256 to 511 through `work8b`.
    std::vector<std::uint8_t> strip(131072, 0);
    work8 = strip.data();
    work8b = strip.data() + 65536;
    for (int r = 0; r < 512; ++r)
        for (int c = 0; c < 256; ++c) strip[r * 256 + c] = static_cast<std::uint8_t>(r & 1 ? 0 : (r >> 1) | 1);
    // The frame starts as 0x0842 everywhere, so untouched pixels are recognisable. colours[i] = i
    // << 5 keeps each texel's colour distinct.
    std::vector<std::uint16_t> colours(256), frame(320 * 200, 0x0842);
    for (int i = 0; i < 256; ++i) colours[i] = static_cast<std::uint16_t>(i << 5);
    // b = 3 (odd strip rows hold texel 0: the sprockets stay untouched on even i), and
    // p = 100 + 25603 / 256 = 200, so rows 256 on come from work8b.
    film_overlay(film_scroll_word(100, 25603), 100, colours.data(), frame.data());
    // The film covers rows 0 to 99, from the height argument of 100.
    for (int i : {0, 1, 60, 99}) {
        const std::uint16_t* row = frame.data() + i * 320;
        const int sprocket_row = 3 + i, picture_row = 200 + i;
        // A sprocket on an odd strip row reads texel 0 and leaves the pixel alone. The picture
        // area mixes even texel 0, through colours[0].
        const std::uint16_t sprocket = sprocket_row & 1 ? 0x0842 : half_mix(colours[((sprocket_row >> 1) | 1) & 255], 0x0842);
        const std::uint16_t picture = half_mix(colours[picture_row & 1 ? 0 : ((picture_row >> 1) | 1) & 255], 0x0842);
        // Column 63 and column 214 stay untouched. Sprockets span 64 to 81 and 196 to 213, and the
        // picture spans 82 to 195.
        EXPECT_EQ(row[63], 0x0842);
        EXPECT_EQ(row[64], sprocket) << i;
        EXPECT_EQ(row[64 + 17], sprocket) << i;
        EXPECT_EQ(row[64 + 18], picture) << i;
        EXPECT_EQ(row[64 + 131], picture) << i;
        EXPECT_EQ(row[64 + 132], sprocket) << i;
        EXPECT_EQ(row[64 + 149], sprocket) << i;
        EXPECT_EQ(row[64 + 150], 0x0842);
    }
    // Row 100, just below the film, is left alone.
    EXPECT_EQ(frame[100 * 320 + 100], 0x0842);
    // Clear the pointers so no later test reaches this test's freed strip.
    work8 = work8b = nullptr;
}

using BlobTimingTest = act2_scene_test;

// Before 140 s the position runs at 250 per second from 0 at 129 s: 139.999 s gives 2749.75,
// rounded down to 2749. At 140 s it restarts from 2745 at 600 per second and wraps modulo 13504;
// 158 s is 18 * 600 past 2745.
TEST_F(BlobTimingTest, TheAnimationJumpsAt140AndWraps)
{
    EXPECT_EQ(blob_position(129.0f), 0u);
    EXPECT_EQ(blob_position(139.999f), 2749u);
    EXPECT_EQ(blob_position(140.0f), 2745u);
    EXPECT_EQ(blob_position(141.0f), 3345u);
    EXPECT_EQ(blob_position(158.0f), (10800u + 2745u) % 13504u);
    // Before 129 s the negative value wraps as an unsigned number before the modulo.
    EXPECT_EQ(blob_position(128.0f), static_cast<std::uint32_t>(-250) % 13504u);
}

// y rises 45 per second, from -80 at 128.5 s to 10 at 130.5 s, and stands at 100 by 135 s.
TEST_F(BlobTimingTest, CentreSlidesDownThenShakes)
{
    EXPECT_FLOAT_EQ(blob_centre_at(128.5f).y, -80.0f);
    EXPECT_FLOAT_EQ(blob_centre_at(130.5f).y, 10.0f);
    EXPECT_FLOAT_EQ(blob_centre_at(135.0f).y, 100.0f);
    EXPECT_FLOAT_EQ(blob_centre_at(140.0f).x, 160.0f);
    // Repeated 200 times since the shake may differ between calls at the same time. The bound
    // shrinks from 12.5 at 139.5 s to 0.26 at 139.99 s, and the shake ends at 140 s.
    for (int i = 0; i < 200; ++i) {
        const blob_centre c = blob_centre_at(139.5f);
        EXPECT_LE(std::fabs(c.x - 160.0f), 12.5f);
        EXPECT_LE(std::fabs(c.y - 100.0f), 12.5f);
        const blob_centre late = blob_centre_at(139.99f);
        EXPECT_LE(std::fabs(late.x - 160.0f), 0.26f);
    }
    // A level of -1 means no caption. The level rises from 31 at 130.5 s to 63 at 133 s, falls
    // back to 31 at 135 s, and is gone at 136 s.
    EXPECT_EQ(blob_caption_level(130.5f), 31);
    EXPECT_EQ(blob_caption_level(129.0f), -1);
    EXPECT_EQ(blob_caption_level(133.0f), 63);
    EXPECT_EQ(blob_caption_level(135.0f), 31);
    EXPECT_EQ(blob_caption_level(136.0f), -1);
}

// From 151.7 s the even cells stand at 1.9 times and the odd ones on the screen centre (the
// polygonizer's own tests show that such cells draw nothing).
TEST_F(BlobTimingTest, TheOddLayerCollapsesAt151_7)
{
    h_init(1 << 20);
    // Both buffers start at 0x1111, so drawn pixels can be counted.
    std::vector<std::uint16_t> frame(320 * 200, 0x1111), background(320 * 200, 0x1111), environment(65536, 0xFFFF);
    v_buffers[0] = frame.data();
    std::uint16_t* const saved_background = vox_background;
    vox_background = background.data();
    blob.environment = environment.data();
    // Every sample is 200 (outside) except one per key frame. Its index 11 * 484 + 5 * 22 + 5
    // places it at x 5, y 5, z 11 on a 22-wide grid.
    std::vector<std::int16_t> frames(std::size_t{iso_key_frames} * iso_samples, 200);
    // One inside sample at (5, 5, 11): corner of odd and even cells alike.
    for (int k = 0; k < iso_key_frames; ++k) frames[std::size_t(k) * iso_samples + 11 * 484 + 5 * 22 + 5] = -2000;
    iso_frames = frames.data();
    blob_begin();
    blob_frame(151.0f);
    // Before the collapse the two zooms add up to 2.
    EXPECT_EQ(iso_view.zoom_even + iso_view.zoom_odd, 2.0f);
    const auto drawn_before = std::count_if(frame.begin(), frame.end(), [](std::uint16_t p) { return p != 0x1111; });
    blob_frame(151.7f);
    EXPECT_FLOAT_EQ(iso_view.zoom_even, 1.9f);
    EXPECT_EQ(iso_view.zoom_odd, 0.0f);
    const auto drawn_after = std::count_if(frame.begin(), frame.end(), [](std::uint16_t p) { return p != 0x1111; });
    // Both counts must be nonzero: the even layer alone still draws after the collapse.
    EXPECT_GT(drawn_before, 0);
    EXPECT_GT(drawn_after, 0);
    // Reset the view record and globals so later blob tests start from defaults.
    iso_view = iso_view_record{};
    iso_frames = nullptr;
    vox_background = saved_background;
    v_buffers[0] = nullptr;
    h_done();
}

}  // namespace

namespace {

// The running film renders one new image per frame however many film steps the frame passed.
TEST_F(FilmTest, OneNewImagePerFrameWhileTheFilmRuns)
{
    // 4 MiB covers the work buffers, frame images and the depth buffer allocated below.
    h_init(4 << 20);
    // An 18-byte header ('voxe', start 0, 0, 0, texel 9, 9), then one move record of code 12 with
    // texel 1, 1, then end code 28.
    std::vector<std::uint8_t> object = {'v', 'o', 'x', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 9, 12, 1, 1, 28};
    std::vector<std::uint16_t> frame(320 * 200), background(320 * 200, 0x2222), colours(256, 0x4444);
    std::vector<std::uint8_t> film(65536, 5), texture(65536, 7);
    v_buffers[0] = frame.data();
    work8 = static_cast<std::uint8_t*>(h_alloc(65536, 16));
    work8b = static_cast<std::uint8_t*>(h_alloc(65536, 16));
    // The frame images are separate heap buffers, which the scene hands on from image to image as
    // steps advance.
    for (auto& image : vox_frame_images) image = static_cast<std::uint8_t*>(h_alloc(65536, 16));
    vox_depth_alloc();
    std::uint16_t* const saved_background = vox_background;
    vox_background = background.data();
    vox_data.object = {object.data(), static_cast<std::uint32_t>(object.size())};
    vox_data.film = film.data();
    vox_data.film_colours = vox_data.object_colours = colours.data();
    vox_data.frame_texture = texture.data();

    vox_scene_begin();
    const std::uint8_t* first = vox_frame_images[0];
    // At 103.9 s no film step has been taken yet.
    vox_scene_frame(103.9f);
    EXPECT_EQ(vox_state.last_step, 0);
    vox_scene_frame(104.0f);  // k = 6.4: step 2
    EXPECT_EQ(vox_state.last_step, 2);
    EXPECT_EQ(vox_frame_images[2], first);  // image 3 took image 1's buffer
    // The same time again and a later time advance the scene with no checks until 113.99 s.
    vox_scene_frame(104.0f);
    vox_scene_frame(110.0f);
    vox_scene_frame(113.99f);  // k = 22.384: step 87
    EXPECT_EQ(vox_state.last_step, 87);
    EXPECT_FLOAT_EQ(vox_state.a1, 3 * 0.05327f);
    EXPECT_FLOAT_EQ(vox_state.a3, -3 * 0.06935f);
    // The still windows carry the images: window 3 at the top of work8b.
    EXPECT_EQ(work8b[(3 + 10) * 256 + 20 + 10], vox_frame_images[2][(64 + 10) * 256 + 54 + 10]);

    // Put every global back so other suites see no pointers into this heap after h_done.
    vox_background = saved_background;
    v_buffers[0] = nullptr;
    work8 = work8b = nullptr;
    vox_depth = nullptr;
    for (auto& image : vox_frame_images) image = nullptr;
    vox_data = {};
    h_done();
}

}  // namespace
