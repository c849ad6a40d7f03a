#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <set>
#include <vector>

#include "geometry/numeric.h"
#include "scenes/lsys/ribbon.h"
#include "scenes/lsys/tri_int.h"
#include "tests/lsys/guarded_frame.h"
#include "tests/support/vector_paths.h"

namespace {

// A 320x200 target between guard rows, a texture whose texel is its column, and a colour table
// that never gives 0, so every written pixel of a black frame shows.
struct TriInt : ::testing::Test, guarded_frame {
    std::vector<std::uint8_t> texture = std::vector<std::uint8_t>(65536);
    std::vector<std::uint16_t> colours = std::vector<std::uint16_t>(256);

    void SetUp() override
    {
        for (int i = 0; i < 65536; ++i) texture[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i & 255);
        for (int i = 0; i < 256; ++i) colours[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(0x1000 + i);
        tri_int_set_target(frame, 320, 200);
        tri_int_state.texture = texture.data();
        tri_int_state.colours = colours.data();
    }
    void TearDown() override { set_round_mode(round_mode::nearest); }

    void draw(tri_int_vertex a, tri_int_vertex b, tri_int_vertex c)
    {
        tri_int_state.vertex[0] = a;
        tri_int_state.vertex[1] = b;
        tri_int_state.vertex[2] = c;
        tri_int_half();
    }
    std::set<int> rows() const
    {
        std::set<int> r;
        for (int i = 0; i < 320 * 200; ++i)
            if (frame[i]) r.insert(i / 320);
        return r;
    }
    std::set<int> columns(int row) const
    {
        std::set<int> c;
        for (int x = 0; x < 320; ++x)
            if (frame[row * 320 + x]) c.insert(x);
        return c;
    }
};

std::set<int> range(int a, int b)
{
    std::set<int> s;
    for (int i = a; i <= b; ++i) s.insert(i);
    return s;
}

TEST_F(TriInt, RowsRunToTheBottomVertexUnlessTheBottomIsFlat)
{
    struct tcase {
        tri_int_vertex a, b, c;
        int first, last;  // rows with pixels; first > last: none
        const char* what;
    };
    // A pointed end's own row is empty (both edges meet there), so what shows is where the
    // rows stop: a flat bottom's wide last row is left out, a flat top's first row is drawn.
    const tcase cases[] = {
        {{20, 10, 0, 0}, {10, 20, 0, 0}, {30, 20, 0, 0}, 11, 19, "flat bottom: y1 = y2 stops a row short"},
        {{20, 10, 0, 0}, {10, 15, 0, 0}, {30, 20, 0, 0}, 11, 19, "general"},
        {{10, 10, 0, 0}, {30, 10, 0, 0}, {20, 20, 0, 0}, 10, 19, "flat top: its top row is drawn"},
        {{30, 20, 0, 0}, {20, 10, 0, 0}, {10, 15, 0, 0}, 11, 19, "the general one in another order"},
        {{10, 50, 0, 0}, {200, 50, 0, 0}, {90, 50, 0, 0}, 1, 0, "all on one row"},
        {{10, 10, 0, 0}, {20, 20, 0, 0}, {30, 30, 0, 0}, 1, 0, "on one line"},
        {{20, 10, 0, 0}, {20, 10, 0, 0}, {25, 20, 0, 0}, 1, 0, "flat top of zero width"},
        {{-90, 10, 0, 0}, {-50, 40, 0, 0}, {-70, 60, 0, 0}, 1, 0, "left of the screen"},
        {{20, 200, 0, 0}, {10, 220, 0, 0}, {30, 230, 0, 0}, 1, 0, "below row 199"},
        {{20, 190, 0, 0}, {10, 220, 0, 0}, {30, 260, 0, 0}, 192, 199, "cut at the bottom, row 199 included"},
        {{20, -30, 0, 0}, {10, 5, 0, 0}, {30, 8, 0, 0}, 0, 7, "cut at the top"},
    };
    for (const auto& c : cases) {
        std::fill(frame, frame + 320 * 200, 0);
        draw(c.a, c.b, c.c);
        EXPECT_EQ(rows(), c.first <= c.last ? range(c.first, c.last) : std::set<int>{}) << c.what;
    }
    EXPECT_TRUE(guards_clean());
}

TEST_F(TriInt, SpansCoverFromLeftToRightExclusive)
{
    // Flat top from x = 10 to 30: edges start half a pixel in, so row 10 covers 10..29.
    draw({10, 10, 0, 0}, {30, 10, 0, 0}, {20, 30, 0, 0});
    EXPECT_EQ(columns(10), range(10, 29));
    EXPECT_EQ(columns(20), range(15, 24));
}

TEST_F(TriInt, RowsCrossingTheLeftEdgeStartAsIfTheHiddenPixelsWereDrawn)
{
    // u runs from 0 at x = -10 to 40 at x = 30, one texel a pixel (du = 1.0 in 8.8).
    draw({-10, 0, 0, 0}, {30, 0, 40, 0}, {10, 20, 20, 0});
    EXPECT_EQ(tri_int_state.du, 256u);
    EXPECT_EQ(frame[0], colours[10]);  // 10 hidden pixels: u = 10.5
    EXPECT_EQ(frame[29], colours[39]);
    EXPECT_EQ(frame[30], 0);
}

TEST_F(TriInt, RightEndsStopAtTheLastColumn)
{
    draw({300, 0, 0, 0}, {900, 0, 0, 0}, {600, 50, 0, 0});
    EXPECT_EQ(columns(0), range(300, 319));
    draw({330, 60, 0, 0}, {400, 60, 0, 0}, {360, 90, 0, 0});
    EXPECT_TRUE(columns(70).empty());
    EXPECT_TRUE(guards_clean());
}

TEST_F(TriInt, EveryLayerHalvesWhatLiesBelow)
{
    // Over white, a black texel: a half, then a quarter; each field rounded down every time.
    std::fill(frame, frame + 320 * 200, 0xFFFF);
    colours.assign(256, 0);
    draw({10, 10, 0, 0}, {30, 10, 0, 0}, {20, 20, 0, 0});
    EXPECT_EQ(frame[10 * 320 + 20], 0x7BEF);
    draw({10, 10, 0, 0}, {30, 10, 0, 0}, {20, 20, 0, 0});
    EXPECT_EQ(frame[10 * 320 + 20], 0x39E7);
    // And a colour on top: the old pixel halved plus the table's (already halved) colour.
    colours.assign(256, 0x4208);
    draw({10, 10, 0, 0}, {30, 10, 0, 0}, {20, 20, 0, 0});
    EXPECT_EQ(frame[10 * 320 + 20], ((0x39E7 >> 1) & 0x7BEF) + 0x4208);
}

TEST_F(TriInt, TextureStepsFollowTheEdgesAndWrap)
{
    // v runs down the left edge from 0 to 20 over 20 rows, u across; the texture's rows repeat
    // every 256, so v = 256 + 3 reads row 3.
    for (int i = 0; i < 65536; ++i) texture[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i >> 8);
    draw({0, 0, 0, 256}, {100, 0, 100, 256}, {0, 20, 0, 276});
    EXPECT_EQ(frame[0], colours[0]);
    EXPECT_EQ(frame[3 * 320 + 1], colours[3]);
    EXPECT_EQ(frame[19 * 320], colours[19]);
}

TEST_F(TriInt, FarVerticesNeitherOverflowNorWriteOutside)
{
    const std::int32_t big = 2147483647, small = -2147483647 - 1;
    const tri_int_vertex cases[][3] = {
        {{small, small, 0, 0}, {big, 100, 0, 0}, {0, big, 0, 0}},
        {{big, 0, big, small}, {small, 0, small, big}, {0, 100, 0, 0}},
        {{0, small, 0, 0}, {big, small + 1, 0, 0}, {small, big, 9, 9}},
        {{160, -100000, 0, 0}, {-100000, 100, 50, 50}, {100000, 100000, 9, 9}},
    };
    for (const auto& c : cases) draw(c[0], c[1], c[2]);
    EXPECT_TRUE(guards_clean());
}

TEST_F(TriInt, EveryPathDrawsTheSamePixels)
{
    // Layers of thin and wide triangles, partly off the screen, over a textured frame: each
    // path must leave exactly the frame the plain loop leaves.
    std::mt19937 rng(11);
    for (auto& t : texture) t = static_cast<std::uint8_t>(rng());
    for (auto& c : colours) c = static_cast<std::uint16_t>(rng() & 0x7BEF);
    std::vector<std::array<tri_int_vertex, 3>> tris(3000);
    for (auto& t : tris) {
        const int spread = rng() % 4 ? 40 : 400;  // mostly small ones, as the ribbon's are
        const int cx = static_cast<int>(rng() % 440) - 60, cy = static_cast<int>(rng() % 280) - 40;
        for (auto& v : t) {
            v.x = cx + static_cast<int>(rng() % (2 * spread + 1)) - spread;
            v.y = cy + static_cast<int>(rng() % (2 * spread + 1)) - spread;
            v.u = static_cast<int>(rng() % 2048) - 1024;
            v.v = static_cast<int>(rng() % 2048) - 1024;
        }
    }
    std::vector<std::uint16_t> want;
    for (vector_paths path : {vector_paths::none, vector_paths::avx2, vector_paths::avx512}) {
        passes_vector = path;
        SCOPED_TRACE(path_name(path));
        for (int i = 0; i < 320 * 200; ++i) frame[i] = static_cast<std::uint16_t>(i * 2654435761u >> 13);
        for (const auto& t : tris) draw(t[0], t[1], t[2]);
        std::vector<std::uint16_t> got(frame, frame + 320 * 200);
        if (want.empty())
            want = got;
        else
            ASSERT_EQ(got, want);
        ASSERT_TRUE(guards_clean());
    }
    passes_vector = vector_paths::avx512;
}

TEST(Ribbon, TrianglesGoRingByRingAndCloseTheLoop)
{
    std::vector<ribbon_tri> tris(ribbon_tri_count);
    ribbon_tris_build(tris.data());
    const auto same = [](const ribbon_tri& t, const ribbon_tri& w) {
        return t.a == w.a && t.b == w.b && t.c == w.c && t.ua == w.ua && t.va == w.va && t.ub == w.ub && t.vb == w.vb &&
               t.uc == w.uc && t.vc == w.vc;
    };
    // Ring 0, band step 0 and 1; then ring 1 starts with v = 6.
    EXPECT_TRUE(same(tris[0], {0, 1, 3, 0, 0, 85, 0, 0, 6}));
    EXPECT_TRUE(same(tris[1], {1, 3, 4, 85, 0, 0, 6, 85, 6}));
    EXPECT_TRUE(same(tris[2], {1, 2, 4, 85, 0, 170, 0, 85, 6}));
    EXPECT_TRUE(same(tris[3], {2, 4, 5, 170, 0, 85, 6, 170, 6}));
    EXPECT_TRUE(same(tris[4], {3, 4, 6, 0, 6, 85, 6, 0, 12}));
    // The last four join ring 127 to ring 0 at v = 762 and 768.
    EXPECT_TRUE(same(tris[508], {381, 382, 0, 0, 762, 85, 762, 0, 768}));
    EXPECT_TRUE(same(tris[511], {383, 1, 2, 170, 762, 85, 768, 170, 768}));
    for (const ribbon_tri& t : tris) {
        EXPECT_LT(std::max({t.a, t.b, t.c}), ribbon_vertex_count);
        EXPECT_GE(std::min({t.a, t.b, t.c}), 0);
    }
}

TEST(Ribbon, GrowthCountsFourTrianglesARing)
{
    struct tcase {
        float growth;
        int tris;
    };
    const tcase cases[] = {{0.0f, 0}, {0.5f, 256}, {0.999f, 508}, {1.0f, 512}, {1.5f, 512}, {0.004f, 0}};
    for (const auto& c : cases) EXPECT_EQ(ribbon_tris_drawn(c.growth), c.tris) << c.growth;
}

TEST(Ribbon, HalfTableHalvesTheColourTable)
{
    std::vector<std::uint8_t> palette(768, 0);
    const std::uint8_t entries[][3] = {{63, 63, 63}, {0, 0, 0}, {2, 4, 2}, {63, 0, 0}};
    for (int i = 0; i < 4; ++i)
        for (int k = 0; k < 3; ++k) palette[static_cast<std::size_t>(3 * i + k)] = entries[i][k];
    std::vector<std::uint16_t> table(256);
    half_table_build(palette.data(), table.data());
    EXPECT_EQ(table[0], 0x7BEF);  // white halved
    EXPECT_EQ(table[1], 0);
    EXPECT_EQ(table[2], 0x0040);  // (1, 4, 1) in 5:6:5 halved per field: (0, 2, 0)
    EXPECT_EQ(table[3], 0x7800);
}

struct RibbonGeometry : ::testing::Test {
    std::vector<vec3> vertices = std::vector<vec3>(ribbon_vertex_count);
    std::vector<ribbon_point> screen = std::vector<ribbon_point>(ribbon_vertex_count);
    void SetUp() override
    {
        ribbon.vertices = vertices.data();
        ribbon.screen = screen.data();
    }
    void TearDown() override { set_round_mode(round_mode::nearest); }
};

TEST_F(RibbonGeometry, RingsRunFromTheOuterToTheInnerEdge)
{
    ribbon_build(0.0f);
    // Ring 0 without twist: from (160, 0, 0) to (40, 0, 0) in thirds (the last is not a vertex).
    EXPECT_FLOAT_EQ(vertices[0].x, 160.0f);
    EXPECT_FLOAT_EQ(vertices[1].x, 120.0f);
    EXPECT_FLOAT_EQ(vertices[2].x, 80.0f);
    EXPECT_FLOAT_EQ(vertices[2].z, 0.0f);
    // A quarter of the way round the loop the band is at its narrowest (cos 2θ = -1).
    EXPECT_NEAR(vertices[3 * 32].y, 40.0f, 1e-3f);
    EXPECT_NEAR(vertices[3 * 32 + 1].y, 80.0f, 1e-3f);
    ribbon_build(1.0f);
    EXPECT_NE(vertices[0].z, 0.0f);  // the twist lifts the band out of its plane
}

// Each value is rounded to float where it is stored, the third of Q - P included, however an
// optimiser treats the trip through float and back (GCC 12's basic-block vectoriser dropped it
// in this function, and with it a float step in some of the values). The reference stores each
// float through a volatile, which no optimiser may skip.
TEST_F(RibbonGeometry, EveryVertexRoundsWhereItIsStored)
{
    const auto stored = [](double x) {
        volatile float f = static_cast<float>(x);
        return static_cast<float>(f);
    };
    const float ring_angle = static_cast<float>(2.0 * 3.14159265358979323846 / ribbon_rings);
    for (int step = 0; step < 1200; ++step) {
        // The twists of the scene's first 20 seconds, three frames apart at 60 a second.
        const float twist = stored(1.6299 * stored(step / 20.0));
        ribbon_build(twist);
        float theta = 0.0f;
        for (int i = 0; i < ribbon_rings; ++i, theta += ring_angle) {
            // Sines and cosines are rounded to float first, so every C library gives the same.
            const double th = theta, wave = cos_rounded(2.0 * th);
            const float rho1 = stored(100.0 + 60.0 * wave), rho2 = stored(100.0 - 60.0 * wave);
            const float w = stored(3.0 * sin_rounded(th + twist));
            const vec3 p{stored(cos_rounded(th) * rho1), stored(sin_rounded(th) * rho1),
                         stored(60.0 * sin_rounded(2.0 * (th + w)))};
            const vec3 q{stored(cos_rounded(th) * rho2), stored(sin_rounded(th) * rho2),
                         stored(-60.0 * sin_rounded(2.0 * (th - w)))};
            const float third[3] = {stored((static_cast<double>(q.x) - p.x) / 3.0),
                                    stored((static_cast<double>(q.y) - p.y) / 3.0),
                                    stored((static_cast<double>(q.z) - p.z) / 3.0)};
            float want[3][3] = {{p.x, p.y, p.z}};
            for (int j = 1; j < 3; ++j)
                for (int c = 0; c < 3; ++c) want[j][c] = stored(want[j - 1][c] + third[c]);
            for (int j = 0; j < 3; ++j) {
                const vec3& got = vertices[static_cast<std::size_t>(3 * i + j)];
                const float values[3] = {got.x, got.y, got.z};
                for (int c = 0; c < 3; ++c)
                    ASSERT_EQ(values[c], want[j][c])
                        << "twist " << twist << ", ring " << i << ", vertex " << j << ", axis " << c;
            }
        }
    }
}

TEST_F(RibbonGeometry, ViewConvertsInTheCurrentRoundingMode)
{
    vertices.assign(ribbon_vertex_count, vec3{0, 0, 0});
    vertices[1] = {100, 50, 0};
    ribbon_view(0, 0, 0, 400);
    EXPECT_EQ(screen[0].x, 160);
    EXPECT_EQ(screen[0].y, 100);
    EXPECT_EQ(screen[1].x, 248);  // 160 + 352 * 100 / 400
    EXPECT_EQ(screen[1].y, 137);  // 100 + 292.6 * 50 / 400 = 136.575, to nearest
    set_round_mode(round_mode::down);
    ribbon_view(0, 0, 0, 400);
    EXPECT_EQ(screen[1].y, 136);
}

}  // namespace
