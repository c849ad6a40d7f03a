/*
 * Rebuilds the plane ray arithmetic in a test-side reference and compares plane_setup, plane_ray,
 * plane_draw and plane_draw_half with it exactly, pixel for pixel. reference_planes takes cross
 * products of the vector set with 64-bit products wrapped to 32 bits. It then solves each screen
 * ray by division, keeps the last hit for rays with d = 0, and draws 16-pixel blocks by stepping
 * packed 8.8 coordinates between exact hits. Further tests check plane_levels, 32-bit division at
 * the ends of the range, the horizon, when a draw depends on the previous one's last coordinates,
 * offset wrapping, and plane_shade_table_build. The Planes fixture fills the global texture and
 * shade table with seeded bytes and clears plane_state's last coordinates, since a ray at d = 0
 * reuses them.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "raster/tri.h"
#include "scenes/act2/planes.h"
#include "tests/support/vector_paths.h"

namespace {

// The ray arithmetic written out with 64-bit products wrapped to 32 bits and 64-bit division.
struct reference_planes {
    // n is U x V; p1 and q1 come from o1 and serve rays with d > 0, while p2 and q2 come from o2
    // and serve rays with d < 0.
    plane_vec n, p1, q1, p2, q2;
    std::int32_t last_u = 0, last_v = 0;

    // Keeps the low 32 bits as a two's-complement value, which C++20 defines as modular
    // conversion.
    static std::int32_t wrap(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }
    static plane_vec cross(const plane_vec& a, const plane_vec& b)
    {
        const auto m = [](std::int32_t x, std::int32_t y) { return static_cast<std::int64_t>(x) * y; };
        // Only the z component is scaled by 128 before wrapping; for turned(0, 0, 0), U = (0, 0,
        // 256) and V = (256, 0, 0) give N = (0, 65536, 0).
        return {wrap(m(a.y, b.z) - m(a.z, b.y)), wrap(m(a.z, b.x) - m(a.x, b.z)),
                wrap((m(a.x, b.y) - m(a.y, b.x)) * 128)};
    }
    static std::int32_t dot(const plane_vec& a, int sx, int sy)
    {
        // The ray is r = (sx, sy, 1), so the z component is added unscaled.
        return wrap(static_cast<std::int64_t>(a.x) * sx + static_cast<std::int64_t>(a.y) * sy + a.z);
    }
    explicit reference_planes(const plane_vector_set& p)
        : n(cross(p.u, p.v)), p1(cross(p.o1, p.v)), q1(cross(p.o1, p.u)), p2(cross(p.o2, p.v)), q2(cross(p.o2, p.u))
    {
    }
    plane_hit ray(int sx, int sy, std::int32_t u0, std::int32_t v0)
    {
        const std::int64_t d = dot(n, sx, sy);
        std::int64_t u = last_u, v = last_v;
        // -(P.r) is a 32-bit negation too: -(-2^31) stays -2^31.
        const auto minus = [](std::int32_t x) { return wrap(-static_cast<std::int64_t>(x)); };
        // 64-bit division truncates toward zero; when d is 0 neither branch runs and the previous
        // u and v are kept.
        if (d >= 1) u = minus(dot(p1, sx, sy)) / d, v = dot(q1, sx, sy) / d;
        if (d <= -1) u = minus(dot(p2, sx, sy)) / d, v = dot(q2, sx, sy) / d;
        // The offsets are added after division and the sums are stored, so a d = 0 ray returns the
        // last hit plus the offsets once more.
        last_u = wrap(u + u0);
        last_v = wrap(v + v0);
        // k is |d| >> 18, and the level is (k & 255) - 2 clamped to 0 to 50; e.g. d = 786432 gives
        // k = 3 and level 1.
        const std::int64_t k = (d < 0 ? -d : d) >> 18;
        return {last_u, last_v, static_cast<std::int32_t>(std::clamp<std::int64_t>((k & 255) - 2, 0, 50))};
    }
    // Pixels between block ends: u and v as 8.8 in one word, v in the low half.
    void draw(std::int32_t u0, std::int32_t v0, const std::uint8_t* tex, const std::uint16_t* shade,
              std::uint16_t* frame, bool half)
    {
        for (int sy = -100; sy < 100; ++sy) {
            plane_hit left = ray(-160, sy, u0, v0);
            for (int sx = -160; sx < 160; sx += 16) {
                const plane_hit right = ray(sx + 16, sy, u0, v0);
                // The block difference times 16 is the per-pixel step in 8.8: a difference of 16
                // over 16 pixels gives 256, one texel per pixel.
                const std::uint32_t du = static_cast<std::uint32_t>(right.u - static_cast<std::int64_t>(left.u)) * 16;
                const std::uint32_t dv = static_cast<std::uint32_t>(right.v - static_cast<std::int64_t>(left.v)) * 16;
                // u's low byte sits in bits 24 to 31 and v's in bits 8 to 15; adding step can
                // carry out of the low half into u's fraction, and this reference keeps that
                // carry.
                std::uint32_t word =
                    (static_cast<std::uint32_t>(left.u) << 24) | ((static_cast<std::uint32_t>(left.v) << 8) & 0xFFFF);
                const std::uint32_t step = (du << 16) | (dv & 0xFFFF);
                for (int i = 0; i < 16; ++i) {
                    // This equals left.level + (right.level - left.level) * i / 16, rounded down
                    // by the shift.
                    const int level = (left.level * 256 + (right.level - left.level) * 16 * i) >> 8;
                    const int texel = tex[((word >> 8) & 255) * 256 + (word >> 24)];
                    std::uint16_t& out = frame[(sy + 100) * 320 + sx + 160 + i];
                    const std::uint16_t c = shade[level * 256 + texel];
                    out = half ? half_mix(c, out) : c;
                    word += step;
                }
                left = right;
            }
        }
    }
};

class Planes : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::mt19937 random(17);
        for (auto& t : texture_) t = static_cast<std::uint8_t>(random());
        for (auto& s : shade_) s = static_cast<std::uint16_t>(random());
        plane_texture = texture_.data();
        plane_shade_table = shade_.data();
        // A ray with d = 0 reuses last_u and last_v, so each test starts from zero.
        plane_state.last_u = plane_state.last_v = 0;
    }
    std::vector<std::uint8_t> texture_ = std::vector<std::uint8_t>(65536);
    std::vector<std::uint16_t> shade_ = std::vector<std::uint16_t>(64 * 256);
};

// The Julia scene's planes turned by (a, b, g), as its vectors come out of the rotation.
plane_vector_set turned(double a, double b, double g)
{
    const double ca = std::cos(a), sa = std::sin(a), cb = std::cos(b), sb = std::sin(b), cg = std::cos(g),
                 sg = std::sin(g);
    // The rotation matrix for angles a, b, g; each rotated vector is floored to integers, giving
    // o1 and o2 from (0, ±35000, 0), U from (0, 0, 256) and V from (256, 0, 0).
    const double m[9] = {sa * sb * sg + ca * cg,
                         cb * sg,
                         ca * sb * sg - cg * sa,
                         cg * sa * sb - ca * sg,
                         cb * cg,
                         sa * sg + ca * cg * sb,
                         cb * sa,
                         -sb,
                         ca * cb};
    auto apply = [&](double x, double y, double z) {
        return plane_vec{static_cast<std::int32_t>(std::floor(x * m[0] + y * m[3] + z * m[6])),
                         static_cast<std::int32_t>(std::floor(x * m[1] + y * m[4] + z * m[7])),
                         static_cast<std::int32_t>(std::floor(x * m[2] + y * m[5] + z * m[8]))};
    };
    return {apply(0, 35000, 0), apply(0, -35000, 0), apply(0, 0, 256), apply(256, 0, 0)};
}

TEST(PlaneLevels, ThreeBlackLevelsThenOneStepPerEntryUpToTheCap)
{
    // Entry k equals k - 2 clamped to 0 to 50, the same level rule reference_planes::ray applies
    // to |d| >> 18.
    EXPECT_EQ(plane_levels[0], 0);
    EXPECT_EQ(plane_levels[2], 0);
    EXPECT_EQ(plane_levels[3], 1);
    EXPECT_EQ(plane_levels[30], 28);
    EXPECT_EQ(plane_levels[52], 50);
    EXPECT_EQ(plane_levels[53], 50);
    EXPECT_EQ(plane_levels[255], 50);
}

TEST_F(Planes, RaysMatchCramersRuleInWrapping32BitIntegers)
{
    std::mt19937 random(5);
    std::vector<plane_vector_set> sets = {turned(0, 0, 0), turned(0.4, 1.3, -2.2), turned(2.9, -0.7, 5.1)};
    // Vectors large enough that products and dot products wrap.
    for (int k = 0; k < 6; ++k) {
        // Components up to ±2000000 give products near 4e12, far past 32 bits.
        auto any = [&] { return static_cast<std::int32_t>(random() % 4000001) - 2000000; };
        sets.push_back({{any(), any(), any()}, {any(), any(), any()}, {any(), any(), any()}, {any(), any(), any()}});
    }
    for (const auto& set : sets) {
        plane_vectors = set;
        plane_setup();
        reference_planes ref(set);
        // Both sides walk the rays in the same order from last = 0, so a d = 0 ray reuses the same
        // previous hit in each.
        plane_state.last_u = plane_state.last_v = 0;
        for (int sy = -100; sy < 100; sy += 3)
            for (int sx = -160; sx <= 160; sx += 16) {
                const plane_hit got = plane_ray(sx, sy, 1205, 127);
                const plane_hit want = ref.ray(sx, sy, 1205, 127);
                ASSERT_EQ(got.u, want.u) << sx << "," << sy;
                ASSERT_EQ(got.v, want.v) << sx << "," << sy;
                ASSERT_EQ(got.level, want.level) << sx << "," << sy;
            }
    }
}

// The numerators at the ends of the 32-bit range, set straight into the cross products: with
// r's z at 1, P.r and Q.r are their z components and d is N's. -(P.r) is negated in 32 bits, so
// P.r = -2^31 gives u = -2^31 / d; only -2^31 / -1 leaves 32 bits, and it wraps.
TEST_F(Planes, NumeratorsAtTheEndsOfTheRangeDivideAs32BitIntegers)
{
    constexpr std::int32_t lowest = INT32_MIN, highest = INT32_MAX;
    struct division_case {
        std::int32_t d, p, q, u, v;
    };
    const division_case cases[] = {
        {2, lowest, lowest, -1073741824, -1073741824},  // floor: -(-2^31) is -2^31 in 32 bits
        {3, lowest, highest, -715827882, 715827882},
        {1, lowest, lowest, lowest, lowest},
        {-2, lowest, lowest, 1073741824, 1073741824},  // ceiling
        {-1, lowest, lowest, lowest, lowest},          // 2^31 wraps
        {-1, highest, highest, highest, -highest},
        {7, highest, -7, -306783378, -1},
        {-7, -highest, 7, -306783378, -1},
    };
    for (const auto& c : cases) {
        // plane_state is set directly without plane_setup; both pairs hold the same vectors, so
        // the sign of d does not choose a different numerator.
        const plane_vec n{0, 0, c.d}, p{0, 0, c.p}, q{0, 0, c.q};
        plane_state.n = n;
        plane_state.p1 = plane_state.p2 = p;
        plane_state.q1 = plane_state.q2 = q;
        const plane_hit hit = plane_ray(0, 0, 0, 0);
        EXPECT_EQ(hit.u, c.u) << "d " << c.d << ", P.r " << c.p;
        EXPECT_EQ(hit.v, c.v) << "d " << c.d << ", Q.r " << c.q;
    }
}

TEST_F(Planes, HorizonIsBlackAndKeepsTheLastCoordinatesPlusTheOffsets)
{
    // Level view: N = (0, 65536, 0), so d = 65536 sy and the horizon is row sy = 0.
    plane_vectors = turned(0, 0, 0);
    plane_setup();
    // At sy = 1, d = 65536 gives a hit; at sy = 0, d = 0, so the horizon repeats that hit with the
    // offsets added once more.
    const plane_hit before = plane_ray(-160, 1, 1205, 127);
    const plane_hit horizon = plane_ray(-144, 0, 1205, 127);
    EXPECT_EQ(horizon.level, 0);
    EXPECT_EQ(horizon.u, before.u + 1205);
    EXPECT_EQ(horizon.v, before.v + 127);
    // |d| below 3 * 2^18 is black on either plane; from there the level rises.
    struct level_case {
        int sy, level;
    } cases[] = {{11, 0}, {-11, 0}, {12, 1}, {-12, 1}, {99, 22}, {-100, 23}};
    // d = 65536 sy: sy = 12 gives 786432 >> 18 = 3 and level 1, sy = 11 gives 2 and level 0, and
    // sy = 99 gives 24 and level 22.
    for (const auto& c : cases) EXPECT_EQ(plane_ray(0, c.sy, 0, 0).level, c.level) << c.sy;
    // Axes twice as long: d = 262144 sy, capped at level 50.
    plane_vectors.u = {0, 0, 512};
    plane_vectors.v = {512, 0, 0};
    plane_setup();
    EXPECT_EQ(plane_ray(0, 30, 0, 0).level, 28);
    EXPECT_EQ(plane_ray(0, 52, 0, 0).level, 50);
    EXPECT_EQ(plane_ray(0, 99, 0, 0).level, 50);
}

TEST_F(Planes, DrawInterpolatesBetweenExactHitsEverySixteenPixels)
{
    std::vector<std::uint16_t> got(320 * 200), want(320 * 200);
    // passes_vector is global; every path is tried in turn and the previous choice is restored at
    // the end.
    const vector_paths saved = passes_vector;
    for (vector_paths path : all_paths)
        for (const auto& set : {turned(0.3, 0.2, -0.1), turned(2.1, 4.0, 1.7)}) {
            SCOPED_TRACE(path_name(path));
            passes_vector = path;
            plane_vectors = set;
            plane_state.last_u = plane_state.last_v = 0;
            plane_draw(411, 0, got.data());
            reference_planes ref(set);
            ref.draw(411, 0, texture_.data(), shade_.data(), want.data(), false);
            ASSERT_EQ(got, want);
            // The half variant averages with what is there: a second layer over the first.
            plane_draw_half(1644, 127, got.data());
            ref.draw(1644, 127, texture_.data(), shade_.data(), want.data(), true);
            ASSERT_EQ(got, want);
        }
    passes_vector = saved;
}

TEST_F(Planes, OnlyAFirstRayParallelToThePlanesMakesADrawDependOnTheOneBefore)
{
    // Draws the same planes after two different draws before; true when the pixels differ.
    const auto differs = [](const plane_vector_set& set) {
        std::vector<std::uint16_t> a(320 * 200), b(320 * 200);
        plane_vectors = set;
        // Only last_u differs between the two draws, so the frames differ only if some ray reuses
        // it.
        plane_state.last_u = 0;
        plane_draw(0, 0, a.data());
        plane_state.last_u = 77;
        plane_draw(0, 0, b.data());
        return a != b;
    };
    // N = U x V = (-1280, 2048, 0): the top left ray (-160, -100, 128) runs along the planes.
    struct depends_case {
        plane_vector_set set;
        bool depends;
    } cases[] = {
        {{{0, 30000, 0}, {0, -30000, 0}, {0, 0, 256}, {8, 5, 0}}, true},
        {turned(0.5, 0.9, 0.2), false},
        {turned(0, 0, 0), false},
    };
    for (const auto& c : cases) {
        plane_vectors = c.set;
        // The prediction from plane_draw_depends_on_last and the actual pixels must agree for each
        // set.
        EXPECT_EQ(plane_draw_depends_on_last(), c.depends);
        EXPECT_EQ(differs(c.set), c.depends);
    }
}

TEST_F(Planes, OffsetsWrapAroundTheTexture)
{
    plane_vectors = turned(0.5, 0.9, 0.2);
    std::vector<std::uint16_t> a(320 * 200), b(320 * 200), c(320 * 200);
    plane_draw(1205, 0, a.data());
    plane_draw(181, 0, b.data());  // 1205 mod 256
    plane_draw(0, 0, c.data());
    EXPECT_EQ(a, b);
    // Offset 0 gives a different picture, so the match with 181 is not because the offsets have no
    // effect.
    EXPECT_NE(a, c);
}

TEST(PlaneShadeTable, DarkLevelsFogAtTheTopAndBlackLevelZero)
{
    std::vector<std::uint8_t> palette(768, 0);
    palette[3] = palette[4] = palette[5] = 63;  // colour 1 white
    palette[6] = 10, palette[7] = 20, palette[8] = 0;  // colour 2
    std::vector<std::uint16_t> table(64 * 256);
    plane_shade_table_build(palette.data(), table.data());
    EXPECT_EQ(table[0 * 256 + 1], 0);
    // Each channel is value * k + 300 * k^15; at level 32, k = 0.5 and white gives 31.5 + 0.009,
    // truncated to 31, with red and blue halved into their 5-bit fields.
    EXPECT_EQ(table[32 * 256 + 1], (31 >> 1) << 11 | 31 << 5 | (31 >> 1));  // 63 * 0.5 plus almost no fog
    // Level 56: k = 0.875, fog = 300 * 0.875^15 = 40.09: (48.84, 57.59, 40.09).
    EXPECT_EQ(table[56 * 256 + 2], (48 >> 1) << 11 | 57 << 5 | (40 >> 1));
    EXPECT_EQ(table[63 * 256 + 0], 0xFFFF);  // even black turns white in the fog
}

}  // namespace
