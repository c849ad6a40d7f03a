/*
 * Checks the Julia scene's drawing: sprite8_blit's clipping against a pixel-by-pixel rule, the
 * flash weight and wipe phase at given times, julia_frame's output against a planes-only frame and
 * a composite redrawn with julia_draw, the freeze and fade into the water from 197 s, and the text
 * overlays with their zoom. The JuliaScene fixture allocates the scene's shared buffers once per
 * process and refills them with seeded values before each test, so earlier tests leave no trace.
 * It swaps in a small hand-built object and points v_buffers at its own two frames. After
 * julia_frame the tests read frames_[0] as the shown frame and frames_[1] as the planes alone.
 * frame_at saves plane_state before julia_frame and puts it back before redrawing the composite,
 * so both are drawn from the same plane state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "frame/loading.h"
#include "geometry/numeric.h"
#include "passes/blend.h"
#include "passes/fade_zoom.h"
#include "platform/window.h"
#include "scenes/act2/julia.h"
#include "scenes/act2/particles.h"
#include "scenes/act2/planes.h"
#include "scenes/late/wave.h"
#include "scenes/shared_pictures.h"
#include "tests/support/pass_tables.h"

namespace {

constexpr int frame_pixels = 320 * 200;

template <typename T>
T* heap_block(std::size_t count, int k = 16)
{
    // The k argument is passed through to h_alloc unchanged, 16 unless given; zero-filling makes
    // every block start in a known state.
    auto* p = static_cast<T*>(h_alloc(count * sizeof(T), k));
    std::memset(p, 0, count * sizeof(T));
    return p;
}

// A small object: a line along x, then down along y, each point textured with texel 9.
std::vector<std::uint8_t> small_object()
{
    // An 18-byte start ('voxe', twelve zeros, then 1, 1), followed by three-byte records: 60 with
    // first byte 12 and 60 with 25, ended by 255, for 379 bytes in all.
    std::vector<std::uint8_t> v = {'v', 'o', 'x', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1};
    for (int i = 0; i < 60; ++i) v.insert(v.end(), {12, 1, 1});
    for (int i = 0; i < 60; ++i) v.insert(v.end(), {25, 1, 1});
    v.push_back(255);
    return v;
}

class JuliaScene : public ::testing::Test {
protected:
    void SetUp() override
    {
        pass_tables();
        // The static initializer runs once per process, so the blocks are shared by every test of
        // the fixture and are never freed; SetUp below refills their contents each time.
        static const bool once = [] {
            julia.texture = heap_block<std::uint8_t>(65536);
            vox_frame_images[0] = heap_block<std::uint8_t>(65536);
            julia.wipe = heap_block<std::uint8_t>(frame_pixels);
            julia.colours = heap_block<std::uint16_t>(256, 9);
            for (auto*& t : julia.texts) t = heap_block<std::uint8_t>(frame_pixels);
            vox_depth = heap_block<std::int32_t>(65536, 2);
            plane_texture = heap_block<std::uint8_t>(65536);
            plane_shade_table = heap_block<std::uint16_t>(64 * 256);
            work8 = heap_block<std::uint8_t>(65536);
            work8b = heap_block<std::uint8_t>(65536);
            credits_palette = heap_block<std::uint16_t>(256, 9);
            return true;
        }();
        (void)once;
        std::mt19937 random(3);
        // Every texel of julia.texture is 9, matching the texel the small object's points are
        // given.
        for (int i = 0; i < 65536; ++i) julia.texture[i] = 9, plane_texture[i] = static_cast<std::uint8_t>(random());
        for (int i = 0; i < 64 * 256; ++i) plane_shade_table[i] = static_cast<std::uint16_t>(random());
        // XOR with 0xF81F gives each colour index its own 16-bit value, so a wrong index shows up
        // as a different pixel.
        for (int i = 0; i < 256; ++i)
            julia.colours[i] = static_cast<std::uint16_t>(0xF81F ^ i),
            credits_palette[i] = static_cast<std::uint16_t>(i);
        // Wipe values lie in 44 to 64, inside the 0 to 74 range julia_wipe_phase returns between
        // 182.3 s and 183 s.
        for (int i = 0; i < frame_pixels; ++i) julia.wipe[i] = static_cast<std::uint8_t>(44 + random() % 21);
        for (auto* t : julia.texts) std::memset(t, 0, frame_pixels);
        object_ = small_object();
        // The object points into object_, which this fixture owns, so TearDown frees nothing here.
        julia.object = {object_.data(), static_cast<std::uint32_t>(object_.size())};
        // v_buffers are global; the previous pointers are kept and restored in TearDown.
        saved_[0] = v_buffers[0], saved_[1] = v_buffers[1];
        v_buffers[0] = frames_[0].data(), v_buffers[1] = frames_[1].data();
        set_round_mode(round_mode::down);
    }
    void TearDown() override
    {
        v_buffers[0] = saved_[0], v_buffers[1] = saved_[1];
        set_round_mode(round_mode::nearest);
    }

    // The scene's frame at t, the planes-only frame beside it, and the full composite drawn
    // again from the same plane state.
    struct frames {
        std::vector<std::uint16_t> shown, planes, composite;
    };
    frames frame_at(float t)
    {
        const plane_state_record before = plane_state;
        julia_frame(t);
        frames f{{frames_[0].begin(), frames_[0].end()},
                 {frames_[1].begin(), frames_[1].end()},
                 std::vector<std::uint16_t>(frame_pixels)};
        plane_state = before;
        // h counts seconds from 178 s; at t = 180, h = 2 gives angles 0.8054, 0.8462 and -0.787
        // and trunc(126.934) = 126 for the fourth argument.
        const float h = t - 178.0f;
        julia_draw(0.4027f * h, 0.4231f * h, -0.3935f * h, trunc_i32(63.467 * h), julia.object, 0.9f,
                   f.composite.data());
        return f;
    }

    std::vector<std::uint8_t> object_;
    std::vector<std::uint16_t> frames_[2] = {std::vector<std::uint16_t>(frame_pixels),
                                             std::vector<std::uint16_t>(frame_pixels)};
    std::uint16_t* saved_[2] = {};
};

TEST(SpriteBlit, DrawsThePartOnTheFrameAndSkipsTexelZero)
{
    // A dense source with scattered zeros, and a sparse one: mostly zero with lit specks.
    std::vector<std::uint8_t> dense(65536), sparse(65536, 0);
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256; ++x) dense[y * 256 + x] = static_cast<std::uint8_t>((x * 3 + y) % 7);
    // 1 + i % 200 is never zero, so every 37th texel of the sparse source is drawn.
    for (int i = 0; i < 65536; i += 37) sparse[i] = static_cast<std::uint8_t>(1 + i % 200);
    std::vector<std::uint16_t> colours(256);
    for (int i = 0; i < 256; ++i) colours[i] = static_cast<std::uint16_t>(1000 + i);
    struct blit_case {
        int sx, sy, w, h, x, y;
    } cases[] = {
        {0, 0, 255, 255, 32, -28},  // the Julia scene's: image rows 28..227 on the screen
        {5, 9, 40, 30, -10, 190},  // cut on the left and at the bottom
        {0, 0, 100, 100, 250, -60},  // cut on the right and at the top
        {0, 0, 50, 50, 0, 200},  // below the frame
        {0, 0, 50, 50, 0, -50},  // ends exactly at row 0
        {0, 0, 50, 50, 320, 0},  // right of the frame
        {0, 0, 50, 50, -50, 0},  // ends exactly at column 0
    };
    for (const auto* source : {&dense, &sparse})
        for (const auto& c : cases) {
            const std::vector<std::uint8_t>& src = *source;
            std::vector<std::uint16_t> got(frame_pixels, 0xAAAA), want(frame_pixels, 0xAAAA);
            sprite8_blit(src.data(), c.sx, c.sy, c.w, c.h, colours.data(), got.data(), c.x, c.y);
            // The expected frame is built texel by texel: a pixel changes only if it lands inside
            // 320x200 and its texel is nonzero; e.g. {5, 9, 40, 30, -10, 190} keeps columns 0 to
            // 29 and rows 190 to 199.
            for (int r = 0; r < c.h; ++r)
                for (int k = 0; k < c.w; ++k) {
                    const int fx = c.x + k, fy = c.y + r;
                    const std::uint8_t t = src[(c.sy + r) * 256 + c.sx + k];
                    if (fx >= 0 && fx < 320 && fy >= 0 && fy < 200 && t) want[fy * 320 + fx] = colours[t];
                }
            EXPECT_EQ(got, want) << c.x << "," << c.y;
        }
}

TEST_F(JuliaScene, FlashWeightPeaksAt181_9AndTheWipeReaches74)
{
    struct weight_case {
        float t;
        int weight;
    } flash[] = {{180.0f, 0},  {181.0f, 0},  {181.3f, 0},  {181.5f, 0},
                 {181.7f, 44}, {181.9f, 63}, {182.1f, 44}, {182.29f, 2}};
    for (const auto& c : flash) EXPECT_EQ(julia_flash_weight(c.t), c.weight) << c.t;
    EXPECT_EQ(julia_wipe_phase(182.3f), 0);
    EXPECT_EQ(julia_wipe_phase(182.9f), 63);
    // The float just below 183 s is the last time with a wipe phase, and it reaches 74.
    EXPECT_EQ(julia_wipe_phase(std::nextafter(183.0f, 0.0f)), 74);
}

TEST_F(JuliaScene, ObjectHiddenUntilTheFlashThenWipedInThenWhole)
{
    const frames early = frame_at(180.0f);
    // At 180 s the flash weight is 0 and the shown frame is the planes alone, while the composite
    // differs, so the object is hidden rather than out of view.
    EXPECT_EQ(early.shown, early.planes);
    EXPECT_NE(early.composite, early.planes) << "the object is in view";
    const frames peak = frame_at(181.9f);
    EXPECT_EQ(peak.shown, peak.composite);
    const frames wipe = frame_at(182.6f);
    std::vector<std::uint16_t> want(frame_pixels);
    // 182.6 s lies between phase 0 at 182.3 s and 63 at 182.9 s, so the expected frame is the wipe
    // at a middle phase.
    blend_wipe(wipe.composite.data(), wipe.planes.data(), julia.wipe, want.data(), julia_wipe_phase(182.6f));
    EXPECT_EQ(wipe.shown, want);
    const frames later = frame_at(185.0f);
    EXPECT_EQ(later.shown, later.composite);
}

TEST_F(JuliaScene, FromSecond197ThePlanesFreezeAndFadeIntoTheWater)
{
    // Water from a flat map and still formulas, no sparks.
    std::vector<std::uint8_t> cross(65536, 7), map(65536, 0);
    std::vector<std::uint16_t> shade(64 * 256, 0x07E0), texture(65536), prev(65536), next(65536);
    wave.cross = cross.data(), wave.map = map.data(), wave.shade = shade.data();
    wave.texture = texture.data(), wave.prev = prev.data(), wave.next = next.data();
    int error = 0;
    const expr_fn still = expr_compile("0", &error);
    // Every group uses the compiled constant "0", so the water does not move between the two
    // frames compared below.
    for (wave_group& g : wave.groups) g = {0.0f, 0.0f, 0.0f, still};
    particles.count = 0;
    std::vector<std::uint16_t> black(256, 0);
    // All-zero spark colours, so any sparks left from the load add nothing to the frame.
    particles.colours = black.data();

    frame_at(190.0f);  // leaves the plane vectors of a turned view
    const plane_state_record before = plane_state;
    julia_frame(197.0f);
    std::vector<std::uint16_t> planes(frame_pixels);
    plane_state = before;
    // 4820 is 4 * 1205, the offset of the second, half-mixed layer drawn over the first.
    plane_draw(1205, 0, planes.data());
    plane_draw_half(4820, 127, planes.data());
    EXPECT_EQ(frames_[0], planes) << "the frozen planes alone at 197.0 s";
    julia_frame(199.6f);
    EXPECT_EQ(frames_[0], frames_[1]) << "only the water by 199.5 s";
    expr_release(still);
    particles.colours = nullptr;
    // wave is reset because its pointers refer to this test's local vectors, which are gone once
    // it returns.
    wave = wave_data{};
}

TEST_F(JuliaScene, TextsFadeInOneAfterAnotherAndZoomAway)
{
    // One lit pixel per text; the first at the centre, where the zoom keeps it.
    const int marker[4] = {100 * 320 + 160, 20 * 320 + 30, 150 * 320 + 40, 180 * 320 + 300};
    for (int i = 0; i < 4; ++i) julia.texts[i][marker[i]] = 200;
    // 200 * 31 / 63 = 6200 / 63 = 98, in integer division.
    const int half = 200 * 31 / 63;  // level 31 of 200
    struct text_case {
        float t;
        int value[4];
    } cases[] = {
        {187.9f, {0, 0, 0, 0}},        {188.3f, {half, 0, 0, 0}},        {188.9f, {200, half, 0, 0}},
        {189.6f, {200, 200, half, 0}}, {190.25f, {200, 200, 200, half}}, {191.6f, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        std::vector<std::uint16_t> frame(frame_pixels, 0);
        text_overlays(c.t, frame.data());
        for (int i = 0; i < 4; ++i) EXPECT_EQ(frame[marker[i]], c.value[i]) << c.t << " text " << i + 1;
    }
    // At 191.0 all four are at level 31 and zoomed by 1 / 0.6 around the centre.
    std::vector<std::uint16_t> frame(frame_pixels, 0);
    text_overlays(191.0f, frame.data());
    // The source rectangle is (64, 40)..(256, 160): the centre pixel is read first by (161, 101).
    EXPECT_EQ(frame[101 * 320 + 161], half);
    EXPECT_EQ(frame[20 * 320 + 30], 0) << "the second text's pixel has moved out";
    // A zoom of 1 / 0.6 keeps a 192x120 source rectangle centred on (160, 100), which gives x from
    // 64 to 256 and y from 40 to 160.
    EXPECT_EQ(zoom_rect.x0, 64);
    EXPECT_EQ(zoom_rect.y1, 160);
}

}  // namespace
