#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <fstream>
#include <random>
#include <set>
#include <tuple>
#include <vector>

#include "geometry/numeric.h"
#include "raster/iso.h"
#include "resources/heap.h"
#include "tests/raster/raster_fixture.h"
#include "tests/support/panic_capture.h"
#include "tests/support/scratch_directory.h"
#include "tests/support/vector_paths.h"

namespace {

constexpr int edge_corners[12][2] = {{1, 0}, {1, 2}, {3, 2}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {4, 7}, {4, 0}, {1, 5}, {2, 6}, {3, 7}};

using triangle = std::array<int, 6>;  // corner pairs of the three vertices

std::multiset<triangle> table_triangles(int c)
{
    std::multiset<triangle> out;
    const auto& row = iso_tri_table[c];
    for (int i = 0; row[i] != 0xFF; i += 6) {
        triangle t;
        for (int k = 0; k < 6; ++k) t[k] = row[i + k];
        out.insert(t);
    }
    return out;
}

std::multiset<triangle> edge_triangles(std::initializer_list<std::array<int, 3>> edges)
{
    std::multiset<triangle> out;
    for (const auto& e : edges)
        out.insert({edge_corners[e[0]][0], edge_corners[e[0]][1], edge_corners[e[1]][0], edge_corners[e[1]][1],
                    edge_corners[e[2]][0], edge_corners[e[2]][1]});
    return out;
}

TEST(IsoTableTest, HoldsTheClassicTrianglesOfTheExamples)
{
    EXPECT_TRUE(table_triangles(0).empty());
    EXPECT_TRUE(table_triangles(255).empty());
    EXPECT_EQ(table_triangles(1), edge_triangles({{0, 8, 3}}));
    EXPECT_EQ(table_triangles(3), edge_triangles({{9, 8, 1}, {1, 8, 3}}));
    EXPECT_EQ(table_triangles(7), edge_triangles({{10, 9, 8}, {2, 8, 3}, {2, 10, 8}}));
    EXPECT_EQ(table_triangles(254), edge_triangles({{0, 3, 8}}));
}

// Where triangles overlap, a blending filler shows which came last, so the order is part of the
// picture: these cases list their triangles in this order.
TEST(IsoTableTest, DrawsTheTrianglesOfTheExamplesInTheirOrder)
{
    const auto in_order = [](int c) {
        std::vector<std::array<int, 3>> edges;
        const auto& row = iso_tri_table[c];
        for (int i = 0; row[i] != 0xFF; i += 6) {
            std::array<int, 3> t{};
            for (int k = 0; k < 3; ++k)
                for (int e = 0; e < 12; ++e)
                    if (edge_corners[e][0] == row[i + 2 * k] && edge_corners[e][1] == row[i + 2 * k + 1]) t[k] = e;
            edges.push_back(t);
        }
        return edges;
    };
    using order = std::vector<std::array<int, 3>>;
    EXPECT_EQ(in_order(1), (order{{0, 8, 3}}));
    EXPECT_EQ(in_order(3), (order{{9, 8, 1}, {1, 8, 3}}));
    EXPECT_EQ(in_order(7), (order{{10, 9, 8}, {2, 8, 3}, {2, 10, 8}}));
    EXPECT_EQ(in_order(254), (order{{0, 3, 8}}));
}

// Every vertex lies on an edge whose corners differ in being inside, every such edge carries a
// vertex, and each row ends in 0xFF padding after at most five triangles.
TEST(IsoTableTest, EveryCaseCutsExactlyItsCrossingEdges)
{
    for (int c = 0; c < 256; ++c) {
        const auto& row = iso_tri_table[c];
        int n = 0;
        while (n < 32 && row[n] != 0xFF) ++n;
        ASSERT_EQ(n % 6, 0) << c;
        ASSERT_LE(n, 30) << c;
        for (int i = n; i < 32; ++i) EXPECT_EQ(row[i], 0xFF) << c;
        std::set<std::pair<int, int>> used;
        for (int i = 0; i < n; i += 2) {
            const int a = row[i], b = row[i + 1];
            EXPECT_NE(c >> a & 1, c >> b & 1) << "case " << c << " cuts an edge that does not cross";
            used.insert({a, b});
        }
        std::set<std::pair<int, int>> crossing;
        for (const auto& e : edge_corners)
            if ((c >> e[0] & 1) != (c >> e[1] & 1)) crossing.insert({e[0], e[1]});
        EXPECT_EQ(used, crossing) << c;
    }
}

// Frames owned by the test, with iso_frames pointed at them.
struct iso_frames_fixture : ::testing::Test {
    std::vector<std::int16_t> frames = std::vector<std::int16_t>(std::size_t{iso_key_frames} * iso_samples, 0);
    void SetUp() override { iso_frames = frames.data(); }
    void TearDown() override
    {
        iso_frames = nullptr;
        set_round_mode(round_mode::nearest);
    }
    std::int16_t* frame(int k) { return frames.data() + std::size_t(k) * iso_samples; }
};

using IsoSampleTest = iso_frames_fixture;

TEST_F(IsoSampleTest, BlendsFourKeyFramesWithTheBSpline)
{
    struct sample_case {
        int p;
        int first;  // key frame that gets weight w0
        std::int16_t values[4];
        std::int16_t want;
    };
    const sample_case cases[] = {
        {0, 0, {600, 1200, 0, 6000}, 900},      // 1/6, 2/3, 1/6, 0: not key frame 0 itself
        {5 * 64, 5, {600, 1200, 0, 6000}, 900},  // p >> 6 picks the first key frame
        {32, 0, {4800, 0, 0, 0}, 100},           // t = 1/2: w0 = 1/48
        {32, 0, {0, 0, 0, 4800}, 100},           // w3 = 1/48
        {13503, 210, {0, 0, 0, 6000}, 954},      // the last position: t = 63/64, w3 = 0.159
    };
    for (const auto& c : cases) {
        std::fill(frames.begin(), frames.end(), 0);
        for (int k = 0; k < 4; ++k) frame(c.first + k)[777] = c.values[k];
        iso_sample(c.p);
        EXPECT_EQ(iso_grid[777], c.want) << c.p;
        EXPECT_EQ(iso_grid[0], 0);
    }
}

TEST_F(IsoSampleTest, RoundsInTheCurrentMode)
{
    frame(0)[5] = -1;  // -1/6
    frame(0)[6] = 5;   // 5/6
    iso_sample(0);
    EXPECT_EQ(iso_grid[5], 0);
    EXPECT_EQ(iso_grid[6], 1);
    set_round_mode(round_mode::down);
    iso_sample(0);
    EXPECT_EQ(iso_grid[5], -1);
    EXPECT_EQ(iso_grid[6], 0);
}

// The B-spline blends equal keys to that value and keys on a line to the line's value at the
// position (keys 32 k give 32 + m / 2 at t = m / 64), exactly: a blend that is whole stays whole
// in round-down mode, and halves go to the even neighbour in round to nearest.
TEST_F(IsoSampleTest, ExactBlendsRoundAsTheExactValue)
{
    struct line_case {
        std::int16_t first, step;  // key frame k + i holds first + i * step
    };
    const line_case cases[] = {{151, 0},   {-151, 0}, {0, 0},       {32767, 0},  {-32768, 0},
                               {12345, 0}, {0, 32},   {-32768, 32}, {-100, -64}, {32767, -32}};
    for (vector_paths path : all_paths) {
        if (!vector_path_supported(path)) continue;
        passes_vector = path;
        for (round_mode mode : {round_mode::down, round_mode::nearest}) {
            set_round_mode(mode);
            for (const auto& c : cases) {
                for (int k = 0; k < 4; ++k)
                    std::fill_n(frame(k), iso_samples, static_cast<std::int16_t>(c.first + k * c.step));
                for (int m = 0; m < 64; ++m) {
                    iso_sample(m);
                    // first + step (1 + m / 64), in halves: first + step + step * m / 64.
                    const int twice = 2 * (c.first + c.step) + c.step * m / 32;
                    ASSERT_EQ(c.step * m % 32, 0);
                    const int floor_half = twice >= 0 ? twice / 2 : -((1 - twice) / 2);
                    const int want =
                        mode == round_mode::down || twice % 2 == 0 ? floor_half : floor_half + (floor_half & 1);
                    ASSERT_EQ(iso_grid[52], want)
                        << path_name(path) << ", keys " << c.first << " + " << c.step << " k, position " << m
                        << (mode == round_mode::down ? ", round-down" : ", nearest");
                    ASSERT_EQ(std::count(iso_grid, iso_grid + iso_samples, iso_grid[52]), iso_samples);
                }
            }
        }
    }
    passes_vector = vector_paths::avx512;
}

TEST_F(IsoSampleTest, EveryPathBlendsAndRoundsAlike)
{
    // Samples over the whole 16-bit range; at t = 0 and t = 1/2 many sums fall on halves.
    std::mt19937 rng(3);
    for (auto& v : frames) v = static_cast<std::int16_t>(rng() % 4 ? rng() % 97 - 48 : rng());
    for (round_mode mode : {round_mode::nearest, round_mode::down}) {
        set_round_mode(mode);
        for (int p : {0, 32, 1000, 13503}) {
            std::vector<std::int16_t> want;
            for (vector_paths path : all_paths) {
                passes_vector = path;
                iso_sample(p);
                std::vector<std::int16_t> got(iso_grid, iso_grid + iso_samples);
                if (want.empty())
                    want = got;
                else
                    ASSERT_EQ(got, want) << path_name(path) << ", position " << p;
            }
        }
    }
    passes_vector = vector_paths::avx512;
}

class IsoLoadTest : public ::testing::Test {
protected:
    void SetUp() override { h_init(8 << 20); }
    void TearDown() override
    {
        iso_frames = nullptr;
        h_done();
    }
    static void write(const char* name, const std::vector<std::uint8_t>& bytes)
    {
        std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
};

TEST_F(IsoLoadTest, RebuildsKeyFramesFromWrappingDifferences)
{
    scratch_directory dir("iso-load");
    std::vector<std::uint8_t> file(iso_file_size, 0);
    auto put16 = [&](int j, std::int16_t v) {
        file[2 * j] = static_cast<std::uint8_t>(v);
        file[2 * j + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8);
    };
    put16(0, -32768);
    put16(1, 1000);
    put16(iso_samples - 1, 32767);
    const std::size_t diffs = 2 * iso_samples;
    file[diffs + 0] = 0xFF;                          // key frame 1, sample 0: -1
    file[diffs + 1] = 0x80;                          // key frame 1, sample 1: -128
    file[diffs + iso_samples + 1] = 0x7F;            // key frame 2, sample 1: +127
    file[diffs + iso_samples - 1] = 1;               // key frame 1, last sample: +1
    file[diffs + 214 * iso_samples + 1] = 3;         // key frame 215, sample 1: +3
    write("isoanim.dat", file);
    iso_load("isoanim.dat");
    ASSERT_NE(iso_frames, nullptr);
    EXPECT_EQ(iso_frames[0], -32768);
    EXPECT_EQ(iso_frames[iso_samples + 0], 32767);  // -32768 - 1 wraps
    EXPECT_EQ(iso_frames[iso_samples + 1], 872);
    EXPECT_EQ(iso_frames[2 * iso_samples + 1], 999);
    EXPECT_EQ(iso_frames[2 * iso_samples - 1], -32768);
    EXPECT_EQ(iso_frames[215 * iso_samples + 1], 1002);
}

TEST_F(IsoLoadTest, RefusesAFileOfAnotherSize)
{
    scratch_directory dir("iso-load-short");
    write("isoanim.dat", std::vector<std::uint8_t>(iso_file_size - 1, 0));
    EXPECT_PANIC(iso_load("isoanim.dat"), "iso_load: isoanim.dat is 2310615 bytes; a field animation is 2310616");
    write("isoanim.dat", std::vector<std::uint8_t>(iso_file_size + 1, 0));
    EXPECT_PANIC(iso_load("isoanim.dat"), "iso_load: isoanim.dat is 2310617 bytes; a field animation is 2310616");
    EXPECT_PANIC(iso_load("missing.dat"), "l_loadfile: missing.dat not found");
}

// Every triangle handed to the span filler, as its three vertices (sorted by tri_draw).
std::vector<std::array<tri_vertex, 3>> recorded;
void record_filler() { recorded.push_back({tri_state.slot[0], tri_state.slot[1], tri_state.slot[2]}); }

struct IsoPolygonizeTest : raster_fixture {
    std::vector<std::int16_t> grid = std::vector<std::int16_t>(iso_samples, 128);
    void SetUp() override
    {
        raster_fixture::SetUp();
        recorded.clear();
        tri_state.filler = record_filler;
    }
    void TearDown() override
    {
        iso_view = iso_view_record{};
        raster_fixture::TearDown();
    }
    std::int16_t& at(int x, int y, int z) { return grid[static_cast<std::size_t>(z * 484 + y * 22 + x)]; }
    // A ball of radius r around the middle: inside (below 90) near the centre.
    void ball(double r)
    {
        for (int z = 0; z < 22; ++z)
            for (int y = 0; y < 22; ++y)
                for (int x = 0; x < 22; ++x) {
                    const double d = std::sqrt((x - 10.3) * (x - 10.3) + (y - 10.6) * (y - 10.6) + (z - 11.2) * (z - 11.2));
                    // No sample on the threshold itself, where the vertices of several edges meet.
                    const long f = std::lround(90 + 40 * (d - r));
                    at(x, y, z) = static_cast<std::int16_t>(f == 90 ? 91 : f);
                }
    }
    std::set<std::tuple<float, float, float, float>> vertices() const
    {
        std::set<std::tuple<float, float, float, float>> out;
        for (const auto& t : recorded)
            for (const auto& v : t) out.insert({v.x, v.y, v.u, v.v});
        return out;
    }
};

TEST_F(IsoPolygonizeTest, EveryPathFindsTheSameTriangles)
{
    // A noisy field with samples on the threshold and at both ends of the 16-bit range.
    std::mt19937 rng(9);
    for (auto& v : grid) {
        const auto r = rng() % 8;
        v = static_cast<std::int16_t>(r == 0   ? 90
                                      : r == 1 ? -32768
                                      : r == 2 ? 32767
                                               : 60 + static_cast<int>(rng() % 61));
    }
    std::vector<std::array<tri_vertex, 3>> want;
    for (vector_paths path : all_paths) {
        passes_vector = path;
        recorded.clear();
        iso_polygonize_split(90, grid.data());
        if (want.empty()) {
            want = recorded;
            ASSERT_FALSE(want.empty());
            continue;
        }
        ASSERT_EQ(recorded.size(), want.size()) << path_name(path);
        ASSERT_EQ(std::memcmp(recorded.data(), want.data(), want.size() * sizeof want[0]), 0) << path_name(path);
    }
    passes_vector = vector_paths::avx512;
}

TEST_F(IsoPolygonizeTest, AGridAllOnOneSideDrawsNothing)
{
    for (std::int16_t value : {std::int16_t{91}, std::int16_t{90}, std::int16_t{-32768}, std::int16_t{32767}}) {
        std::fill(grid.begin(), grid.end(), value);
        iso_polygonize(90, grid.data());
        iso_polygonize_split(90, grid.data());
        EXPECT_TRUE(recorded.empty()) << value;
    }
}

// Only the sample at (1, 1, 21) is inside, and it belongs to one cell alone: case 1, one
// triangle on edges 0, 8 and 3, halfway along each (threshold 64 between 0 and 128).
TEST_F(IsoPolygonizeTest, CaseOneIsOneTriangleWhereTheFieldReachesTheThreshold)
{
    at(1, 1, 21) = 0;
    iso_polygonize(64, grid.data());
    auto project = [](double px, double py, double pz, float u, float v) {
        return std::tuple<float, float, float, float>{static_cast<float>(160 + px * 256 / (pz + 8192)),
                                                      static_cast<float>(100 + py * 256 / (pz + 8192)), u, v};
    };
    // Sample (x, y, z) sits at 256 * (x - 10, y - 10, z - 11). The gradient at the inside sample,
    // on the outer layer, is one-sided: (0, 0, -128). Halfway to its neighbours along x and y the
    // normals are (64, 0, -64) and (0, 64, -64); along z it is (0, 0, -128).
    const auto slant = static_cast<float>(128.0 + 127.0 * 64.0 / std::sqrt(8192.0));
    const std::set<std::tuple<float, float, float, float>> want = {
        project(-2176, -2304, 2560, 128, slant),
        project(-2304, -2176, 2560, slant, 128),
        project(-2304, -2304, 2432, 128, 128),
    };
    ASSERT_FALSE(recorded.empty());
    EXPECT_EQ(vertices(), want);
}

// u follows the normal's y and v its x: a field rising along x maps to (128, 255), along y to (255, 128).
TEST_F(IsoPolygonizeTest, TexturesFromTheNormal)
{
    for (int axis = 0; axis < 2; ++axis) {
        recorded.clear();
        for (int z = 0; z < 22; ++z)
            for (int y = 0; y < 22; ++y)
                for (int x = 0; x < 22; ++x) at(x, y, z) = static_cast<std::int16_t>(10 * (axis == 0 ? x : y) + 3);
        iso_polygonize(90, grid.data());
        ASSERT_FALSE(recorded.empty());
        for (const auto& [x, y, u, v] : vertices()) {
            EXPECT_EQ(u, axis == 0 ? 128.0f : 255.0f);
            EXPECT_EQ(v, axis == 0 ? 255.0f : 128.0f);
        }
    }
}

// Neighbouring cells meet a grid edge under edge numbers with swapped corners (edge 1 of one
// cell is edge 3 of the next); the vertex must still come out bit for bit the same, position and
// texture, or the mesh shows cracks. The sample at (2, 1, 21) is corner 1 of cell (1, 1) and
// corner 0 of cell (2, 1): two triangles sharing two vertices, four vertices in all.
TEST_F(IsoPolygonizeTest, CellsSharingAnEdgeShareItsVertex)
{
    for (int inside = -300; inside <= 30; inside += 7)
        for (int outside = 100; outside < 180; outside += 13) {
            std::fill(grid.begin(), grid.end(), static_cast<std::int16_t>(outside));
            at(2, 1, 21) = static_cast<std::int16_t>(inside);
            recorded.clear();
            iso_polygonize(90, grid.data());
            ASSERT_EQ(vertices().size(), 4u) << inside << " " << outside;
        }
}

TEST_F(IsoPolygonizeTest, SplitScalesEvenAndOddCells)
{
    at(1, 1, 21) = 0;  // cell (1, 1): x + y even
    iso_polygonize(64, grid.data());
    const auto plain = vertices();
    recorded.clear();
    iso_view.zoom_even = 0.5f;
    iso_view.zoom_odd = 1.5f;
    iso_polygonize_split(64, grid.data());
    const auto split = vertices();
    ASSERT_EQ(split.size(), plain.size());
    auto p = plain.begin();
    for (auto s = split.begin(); s != split.end(); ++s, ++p) {
        EXPECT_NEAR(std::get<0>(*s) - 160.0f, (std::get<0>(*p) - 160.0f) * 0.5f, 1e-3f);
        EXPECT_NEAR(std::get<1>(*s) - 100.0f, (std::get<1>(*p) - 100.0f) * 0.5f, 1e-3f);
    }
}

TEST_F(IsoPolygonizeTest, SplitWithZoomsOfOneDrawsThePlainPicture)
{
    ball(5.2);
    tri_state.filler = span_tex16_half;
    std::fill(frame16.begin(), frame16.end(), 0x1234);
    iso_polygonize(90, grid.data());
    const std::vector<std::uint16_t> plain = frame16;
    std::fill(frame16.begin(), frame16.end(), 0x1234);
    iso_view.zoom_even = iso_view.zoom_odd = 1.0f;
    iso_polygonize_split(90, grid.data());
    EXPECT_EQ(frame16, plain);
    EXPECT_GT(std::count_if(plain.begin(), plain.end(), [](std::uint16_t p) { return p != 0x1234; }), 2000);
}

TEST_F(IsoPolygonizeTest, ZeroOddZoomCollapsesOddCellsOntoTheCentre)
{
    ball(6.0);
    iso_view.zoom_even = 1.9f;
    iso_view.zoom_odd = 0.0f;
    iso_polygonize_split(90, grid.data());
    iso_view.zoom_even = 0.0f;
    recorded.clear();
    iso_polygonize_split(90, grid.data());  // every cell on the centre: no spans at all
    EXPECT_TRUE(recorded.empty());
}

}  // namespace
