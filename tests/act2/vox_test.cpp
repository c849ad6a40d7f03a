/*
 * Tests the voxel object format and its renderer. `vox_bytes` builds an object as an 18-byte
 * header followed by records: three-byte moves, and single-byte push and pop codes. The header
 * holds the magic 'voxe', three little-endian 32-bit start coordinates and a start texel u, v; any
 * other record code ends the walk. `vox_survey_bytes` and `vox_open` check that structure,
 * reporting problems as a value or a panic. `vox_prepare` turns angles and a scale into a 16.16
 * move vector per code and clears the depth buffer, and `vox_render` and `vox_splat` walk the
 * records, keeping the nearest point per pixel. `reference_splat` is a plain model of that walk,
 * which `vox_splat` must match on every vector path.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <numbers>
#include <random>
#include <vector>

#include "resources/heap.h"
#include "scenes/act2/vox.h"
#include "tests/support/panic_capture.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/vector_paths.h"

namespace {

// An object file built record by record.
struct vox_bytes {
    // The raw object bytes, in file order.
    std::vector<std::uint8_t> b;
    // Writes the four magic bytes, each start coordinate least significant byte first, then the
    // start texel: 18 bytes in all.
    explicit vox_bytes(int x = 0, int y = 0, int z = 0, std::uint8_t u = 0, std::uint8_t v = 0)
    {
        b = {'v', 'o', 'x', 'e'};
        for (int value : {x, y, z})
            for (int k = 0; k < 4; ++k) b.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * k)));
        b.push_back(u);
        b.push_back(v);
    }
    // Appends `times` identical move records of code, u, v.
    vox_bytes& move(int code, std::uint8_t u = 0, std::uint8_t v = 0, int times = 1)
    {
        for (int i = 0; i < times; ++i) b.insert(b.end(), {static_cast<std::uint8_t>(code), u, v});
        return *this;
    }
    // Appends `times` copies of a single-byte code, such as a push, a pop or an end code.
    vox_bytes& code(std::uint8_t c, int times = 1)
    {
        b.insert(b.end(), static_cast<std::size_t>(times), c);
        return *this;
    }
    // The view points into `b`, so it is only valid while this builder lives and is not changed.
    vox_object object() const { return {b.data(), static_cast<std::uint32_t>(b.size())}; }
};

// From the tests below: right adds 1 to x, left subtracts 1, and 10 is used to walk further off.
constexpr int code_right = 12, code_left = 16, code_far = 10;

TEST(VoxSurveyTest, CountsPointsPushesAndTheBox)
{
    // Start (5, -2, 7), a push, three moves right to x 8, a push and move 25 to y -1. Two pops
    // return to x 5, a move left reaches x 4, and code 200 ends. That is 6 points: the start and
    // five moves.
    vox_bytes f(5, -2, 7);
    f.code(vox_push).move(code_right, 0, 0, 3).code(vox_push).move(25).code(vox_pop).code(vox_pop).move(code_left).code(200);
    const vox_survey s = vox_survey_bytes(f.b);
    EXPECT_EQ(s.problem, "");
    EXPECT_EQ(s.points, 6u);
    EXPECT_EQ(s.pushes, 2u);
    EXPECT_EQ(s.pops, 2u);
    EXPECT_EQ(s.deepest, 2);
    EXPECT_EQ(s.low[0], 4);
    EXPECT_EQ(s.high[0], 8);
    EXPECT_EQ(s.high[1], -1);
    // end is the index of the ending code 200, the last byte.
    EXPECT_EQ(s.end, f.b.size() - 1);
}

// Each panic names the file and, for record problems, the byte offset of the offending record.
TEST(VoxOpenTest, RefusesBadObjectsNamingTheFile)
{
    std::vector<std::uint8_t> wrong = vox_bytes().code(28).b;
    wrong[3] = 'x';
    EXPECT_PANIC(vox_open(wrong, "a.vox"), "a.vox is not a voxel file.");
    EXPECT_PANIC(vox_open(std::vector<std::uint8_t>{'v', 'o'}, "b.vox"), "b.vox is not a voxel file.");
    const std::vector<std::uint8_t> whole = vox_bytes().b, header_only(whole.begin(), whole.begin() + 10);
    // Ten bytes hold the magic but not the rest of the 18-byte header.
    EXPECT_PANIC(vox_open(header_only, "c.vox"), "vox_load: c.vox: the header is cut short");
    EXPECT_PANIC(vox_open(vox_bytes().move(3).b, "d.vox"),
                 "vox_load: d.vox: the records run past the end of the file without an end code");
    auto cut = vox_bytes().move(3).b;
    cut.pop_back();
    // The move starts at byte 18, right after the header, and loses its last byte.
    EXPECT_PANIC(vox_open(cut, "e.vox"), "vox_load: e.vox: a move record is cut short at byte 18");
    EXPECT_PANIC(vox_open(vox_bytes().move(3).code(vox_pop).code(30).b, "f.vox"),
                 "vox_load: f.vox: a pop on an empty position stack at byte 21");
    EXPECT_PANIC(vox_open(vox_bytes().code(vox_push, vox_stack_capacity + 1).code(30).b, "g.vox"),
                 "vox_load: g.vox: a push beyond the position stack's 1024 places at byte 1042");
    // A full stack and pushes left at the end are fine.
    EXPECT_EQ(vox_open(vox_bytes().code(vox_push, vox_stack_capacity).code(30).b, "h.vox").size, 18u + 1025u);
}

TEST(VoxOpenTest, LoadsALooseFile)
{
    scratch_directory dir("vox-load");
    const auto bytes = vox_bytes(1, 2, 3).move(4).code(28).b;
    std::ofstream("obj.vox", std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    const vox_object o = vox_load("obj.vox");
    // ASSERT rather than EXPECT, since the memcmp below reads `o.size` bytes.
    ASSERT_EQ(o.size, bytes.size());
    EXPECT_EQ(std::memcmp(o.bytes, bytes.data(), bytes.size()), 0);
    // The caller owns the loaded buffer and releases it with std::free.
    std::free(const_cast<std::uint8_t*>(o.bytes));
    EXPECT_PANIC(vox_load("none.vox"), "l_loadfile: none.vox not found");
}

class VoxRenderTest : public ::testing::Test {
protected:
    // One heap and one depth buffer serve the whole suite; `vox_prepare` clears depth at each
    // render, as the first test checks.
    static void SetUpTestSuite()
    {
        h_init(1 << 20);
        vox_depth_alloc();
    }
    static void TearDownTestSuite()
    {
        vox_depth = nullptr;
        h_done();
    }
    void SetUp() override
    {
        // Texel (u, v) holds u XOR v, but never 0: 0 is what an untouched image holds.
        for (int v = 0; v < 256; ++v)
            for (int u = 0; u < 256; ++u) texture[v * 256 + u] = static_cast<std::uint8_t>((u ^ v) | 1);
    }
    // One test sets `vox_filled_texture`; clearing it keeps later renders filling with 0.
    void TearDown() override { vox_filled_texture = nullptr; }
    std::vector<std::uint8_t> image = std::vector<std::uint8_t>(65536, 0);
    std::vector<std::uint8_t> texture = std::vector<std::uint8_t>(65536);
    // Counts nonzero pixels. Since no texel is 0, each plotted pixel is counted once.
    int lit() const { return static_cast<int>(std::count_if(image.begin(), image.end(), [](std::uint8_t p) { return p != 0; })); }
};

// With scale 1 a right move is 41943 in 16.16 fixed point, 41943 / 65536 = 0.64 pixel. Move 0 goes
// left by that and away by the same amount.
TEST_F(VoxRenderTest, TheIdentityMovesJustUnderAPixelAndAHalf)
{
    vox_moves m;
    const vox_bytes f(10, -20, 30);
    vox_prepare(0, 0, 0, f.object(), 1.0f, m);
    EXPECT_EQ(m.move[code_right][0], 41943);
    EXPECT_EQ(m.move[code_right][1], 0);
    EXPECT_EQ(m.move[code_right][2], 0);
    EXPECT_EQ(m.move[0][0], -41943);
    EXPECT_EQ(m.move[0][2], 41943);
    EXPECT_EQ(m.start[0], 10);
    EXPECT_EQ(m.start[1], -20);
    EXPECT_EQ(m.start[2], 30);
    EXPECT_EQ(vox_depth[0], vox_depth_clear);
    EXPECT_EQ(vox_depth[65535], vox_depth_clear);

    struct scale_case {
        float s;
        std::int32_t move;
    };
    // The scale is held between 0.1 and 1: 5 gives the same as 1, 0.5 halves to 20971, and 0 or
    // negative give 4194, a tenth.
    for (const scale_case c : {scale_case{5.0f, 41943}, {1.0f, 41943}, {0.5f, 20971}, {0.0f, 4194}, {-3.0f, 4194}}) {
        vox_prepare(0, 0, 0, f.object(), c.s, m);
        EXPECT_EQ(m.move[code_right][0], c.move) << c.s;
    }
}

TEST_F(VoxRenderTest, TwentyFiveStepsEndOneColumnShort)
{
    // Move 13 is (1, 0, -1): each point a little nearer, so the last on a pixel wins.
    vox_bytes f;
    // 24 moves with texel 0, then one with u 7, then end code 28.
    f.move(13, 0, 0, 24).move(13, 7, 0).code(28);
    vox_render(0, 0, 0, f.object(), 1.0f, image.data(), texture.data());
    EXPECT_EQ(image[128 * 256 + 143], 7);  // X = 25 * 41943 = 1048575, column 143
    EXPECT_EQ(image[128 * 256 + 144], 0);
    EXPECT_EQ(image[128 * 256 + 128], 1);  // the start point
}

TEST_F(VoxRenderTest, AnEndCodeFirstPlotsOnlyTheStart)
{
    // Codes 28, 99 and 255 all end the walk before the moves that follow.
    for (std::uint8_t end : {std::uint8_t{28}, std::uint8_t{99}, std::uint8_t{255}}) {
        std::fill(image.begin(), image.end(), 0);
        vox_bytes f(3, 4, 0, 8, 2);
        f.code(end).move(code_right, 5, 5, 10);
        vox_render(0, 0, 0, f.object(), 1.0f, image.data(), texture.data());
        EXPECT_EQ(lit(), 1);
        // The start plots at column 128 + 3, row 128 + 4, with texel (8 XOR 2) | 1 = 11.
        EXPECT_EQ(image[(128 + 4) * 256 + 128 + 3], (8 ^ 2) | 1);
    }
}

TEST_F(VoxRenderTest, TheNearerPointWinsInEitherOrder)
{
    // The start and two points 0.64 pixel to the right: all three on pixel (128, 128), at depths
    // 0, -0.64 (move 13 goes towards the viewer) and +0.64 (move 11 away).
    for (bool near_first : {true, false}) {
        vox_bytes f(0, 0, 0, 1, 1);
        // Push, move, pop: each point is one step from the start, with the position restored
        // afterwards.
        auto point = [&](int code, std::uint8_t u) { f.code(vox_push).move(code, u, 0).code(vox_pop); };
        point(near_first ? 13 : 11, near_first ? 40 : 60);
        point(near_first ? 11 : 13, near_first ? 60 : 40);
        f.code(28);
        vox_render(0, 0, 0, f.object(), 1.0f, image.data(), texture.data());
        // Texel (40 XOR 1) | 1 = 41 from move 13, whichever order the two points come in.
        EXPECT_EQ(image[128 * 256 + 128], 41) << near_first;
        EXPECT_EQ(vox_depth[128 * 256 + 128], -41943) << near_first;
        EXPECT_EQ(lit(), 1);
    }
}

TEST_F(VoxRenderTest, PointsOffTheImageAreSkippedButTheWalkGoesOn)
{
    // From column 0, walk 300 steps left (off the image) and 300 back: the way back lands again.
    vox_bytes f(-128, 0, 0);
    f.move(code_left, 0, 0, 300).move(13 /* (1, 0, -1): back and nearer */, 2, 0, 300).code(28);
    vox_render(0, 0, 0, f.object(), 1.0f, image.data(), texture.data());
    EXPECT_EQ(image[128 * 256 + 0], 3);  // u 2 XOR v 0, made odd
    EXPECT_EQ(lit(), 1);
    // Far off in every direction: nothing drawn, no stray writes.
    std::fill(image.begin(), image.end(), 0);
    // Coordinates near the int32 limits put every point far outside the 256 by 256 image.
    vox_bytes g(2'000'000'000, -2'000'000'000, 0);
    g.move(code_far, 1, 1, 50).code(28);
    vox_render(0, 0, 0, g.object(), 1.0f, image.data(), texture.data());
    EXPECT_EQ(lit(), 0);
}

TEST_F(VoxRenderTest, TheTextureSlidesWithTheAnglesAndTheFrameTextureFillsWith80)
{
    const vox_bytes f(0, 0, 0, 10, 20);
    vox_bytes g = f;
    g.code(28);
    // a = -pi: du = trunc(128) = 128; b = pi/2 turns the object but not the start at the origin.
    vox_render(-static_cast<float>(std::numbers::pi), static_cast<float>(std::numbers::pi / 2), 0, g.object(), 1.0f,
               image.data(), texture.data());
    // The texel is read at u + 128 and (v - 64) & 255, so both angles shift the texture lookup.
    EXPECT_EQ(image[128 * 256 + 128], ((10 + 128) ^ ((20 - 64) & 255)) | 1);
    EXPECT_EQ(image[0], 0);
    vox_filled_texture = texture.data();
    vox_render(0, 0, 0, g.object(), 1.0f, image.data(), texture.data());
    // With a filled texture set, pixels no point reaches hold 80 instead of 0.
    EXPECT_EQ(image[0], 80);
    EXPECT_EQ(image[128 * 256 + 128], (10 ^ 20) | 1);
}

// The plot as the walk meets each point: depth test, then depth and texel written.
void reference_splat(const std::uint8_t* texture, std::int32_t* depth, const vox_bytes& f, std::uint8_t* image, int du,
                     int dv, const vox_moves& m)
{
    // Positions are 16.16 fixed point in unsigned words, so repeated moves wrap rather than
    // overflow a signed value.
    std::uint32_t pos[3], stack[vox_stack_capacity][3];
    for (int k = 0; k < 3; ++k) pos[k] = static_cast<std::uint32_t>(m.start[k]) << 16;
    auto plot = [&](int u, int v) {
        // An arithmetic shift on the signed value gives the pixel, rounding towards minus infinity
        // for negative positions.
        const int column = static_cast<std::int32_t>(pos[0]) >> 16, row = static_cast<std::int32_t>(pos[1]) >> 16;
        // Only -128 to 127 on each axis lands on the image, centred at pixel 128.
        if (column < -128 || column > 127 || row < -128 || row > 127) return;
        const int at = (row + 128) * 256 + column + 128;
        // A point must be strictly nearer (smaller depth) to win; at equal depth the pixel keeps
        // what it holds.
        if (static_cast<std::int32_t>(pos[2]) >= depth[at]) return;
        depth[at] = static_cast<std::int32_t>(pos[2]);
        // The texel offsets du and dv wrap within the 256 by 256 texture.
        image[at] = texture[((v + dv) & 255) * 256 + ((u + du) & 255)];
    };
    // The start point uses the header's texel at bytes 16 and 17.
    plot(f.b[16], f.b[17]);
    int top = 0;
    for (std::size_t i = vox_header_size; i < f.b.size();) {
        const int code = f.b[i];
        // Codes below `vox_push` are moves, each a three-byte record.
        if (code < vox_push) {
            for (int k = 0; k < 3; ++k) pos[k] += static_cast<std::uint32_t>(m.move[code][k]);
            plot(f.b[i + 1], f.b[i + 2]);
            i += 3;
        } else if (code == vox_push) {
            // A push onto a full stack, a pop on an empty one, or any other code ends the walk.
            if (top == vox_stack_capacity) break;
            std::copy(pos, pos + 3, stack[top++]);
            ++i;
        } else if (code == vox_pop) {
            if (top == 0) break;
            --top;
            std::copy(stack[top], stack[top] + 3, pos);
            ++i;
        } else {
            break;
        }
    }
}

TEST_F(VoxRenderTest, TheSplatPlotsAsAWalkPointByPointWould)
{
    // Random walks that cross and recross themselves, with moves of a quarter pixel and no depth
    // change mixed in (so many points share a pixel and a depth), branches, points off the image,
    // and a depth buffer that already holds something.
    std::mt19937 rng(5);
    vox_moves m{};
    // Every fourth code gets no depth change, so many points share both a pixel and a depth.
    for (int c = 0; c < 26; ++c)
        for (int k = 0; k < 3; ++k)
            m.move[c][k] = c % 4 == 0 && k == 2 ? 0 : static_cast<std::int32_t>(rng() % 40001) - 20000;
    for (int trial = 0; trial < 4; ++trial) {
        vox_bytes f(static_cast<int>(rng() % 41) - 20, static_cast<int>(rng() % 41) - 20, 0, 3, 4);
        int depth_now = 0;
        for (int i = 0; i < 30000; ++i) {
            const auto r = rng() % 100;
            // Roughly 1 in 100 records pushes and 1 in 100 pops, never underflowing the stack.
            if (r == 0 && depth_now < vox_stack_capacity) {
                f.code(vox_push);
                ++depth_now;
            } else if (r == 1 && depth_now > 0) {
                f.code(vox_pop);
                --depth_now;
            } else {
                f.move(static_cast<int>(rng() % 26), static_cast<std::uint8_t>(rng()),
                       static_cast<std::uint8_t>(rng()));
            }
        }
        if (trial == 1) m.start[0] = 200;  // partly off the image
        if (trial == 3) f.code(vox_pop, depth_now + 1);  // ends on a pop with nothing to pop
        f.code(28);
        std::vector<std::int32_t> depth(65536), want_depth(65536);
        // Three quarters of the pixels start clear, the rest at random depths in ±200000.
        for (auto& d : depth) d = rng() % 4 ? vox_depth_clear : static_cast<std::int32_t>(rng() % 400001) - 200000;
        want_depth = depth;
        std::vector<std::uint8_t> want(65536, 0);
        reference_splat(texture.data(), want_depth.data(), f, want.data(), 7, 250, m);
        // Each vector path must reproduce the reference image and depths byte for byte from the
        // same starting depths.
        for (vector_paths path : all_paths) {
            passes_vector = path;
            SCOPED_TRACE(path_name(path));
            std::vector<std::int32_t> path_depth = depth;
            std::fill(image.begin(), image.end(), 0);
            vox_splat(texture.data(), path_depth.data(), f.object(), image.data(), 7, 250, m);
            ASSERT_EQ(image, want) << trial;
            ASSERT_EQ(path_depth, want_depth) << trial;
            // Again over the depths just left: no point is nearer than itself, so nothing changes.
            vox_splat(texture.data(), path_depth.data(), f.object(), image.data(), 100, 9, m);
            ASSERT_EQ(image, want) << trial;
        }
        // Leave the vector path setting on `avx512` after the loop over paths.
        passes_vector = vector_paths::avx512;
    }
}

// A walk over a hand-made object that breaks the stack or runs off the end stops there.
TEST_F(VoxRenderTest, TheWalkStopsAtBrokenRecords)
{
    // Moves straight down (code 25) light rows 128, 128, 129, 129, 130, 131, ...
    constexpr int down = 25;
    // The start and the first move share row 128 and the second lands on 129. That makes two
    // pixels, and the pop on an empty stack then ends the walk.
    auto pops = vox_bytes().move(down, 9, 0, 2).code(vox_pop).move(down, 9, 0, 4).code(28);
    vox_render(0, 0, 0, pops.object(), 1.0f, image.data(), texture.data());
    EXPECT_EQ(lit(), 2);
    std::fill(image.begin(), image.end(), 0);
    // The 1025th push overflows the stack, so only the start is drawn.
    auto pushes = vox_bytes().code(vox_push, vox_stack_capacity + 1).move(down, 9, 0, 4).code(28);
    vox_render(0, 0, 0, pushes.object(), 1.0f, image.data(), texture.data());
    EXPECT_EQ(lit(), 1);
    std::fill(image.begin(), image.end(), 0);
    // The fifth record loses a byte and is not walked. The four complete moves light rows 128,
    // 128, 129, 129, which with the start makes three pixels.
    auto cut = vox_bytes().move(down, 9, 0, 5);
    cut.b.pop_back();
    vox_render(0, 0, 0, cut.object(), 1.0f, image.data(), texture.data());
    EXPECT_EQ(lit(), 3);
}

}  // namespace
