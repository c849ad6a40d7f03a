#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "geometry/vec.h"
#include "platform/window.h"
#include "scenes/lsys/turtle.h"
#include "script/lsys.h"

namespace {

constexpr float pi_2 = 1.57079637f;

struct walk {
    std::vector<vec3> vertices;
    std::vector<std::uint8_t> colours;
    int count = 0;
};

// A record with the given string and turtle settings; everything else zero.
lsys record_with(std::string& text, float step = 1.0f, float yaw = 0.0f, std::int32_t color = 0)
{
    lsys r{};
    r.string = text.data();
    r.size = step;
    r.turn_yaw = yaw;
    r.color = color;
    return r;
}

walk run(const lsys& r, float warp_left = 0, float warp_up = 0, float warp_heading = 0)
{
    walk w;
    const std::size_t n = turtle_f_count(r.string);
    w.vertices.assign(2 * n, vec3{-99, -99, -99});
    w.colours.assign(n, 0xEE);
    w.count = turtle_run(r, w.vertices.data(), w.colours.data(), warp_left, warp_up, warp_heading);
    return w;
}

void expect_near(vec3 got, vec3 want, const char* what)
{
    EXPECT_NEAR(got.x, want.x, 1e-5f) << what;
    EXPECT_NEAR(got.y, want.y, 1e-5f) << what;
    EXPECT_NEAR(got.z, want.z, 1e-5f) << what;
}

TEST(Turtle, ARunOfFIsOneSegment)
{
    std::string s = "fff";
    const walk w = run(record_with(s, 2.5f));
    ASSERT_EQ(w.count, 2);
    expect_near(w.vertices[0], {0, 0, 0}, "start");
    EXPECT_EQ(w.vertices[1].z, 7.5f);
    EXPECT_EQ(w.vertices[1].x, 0.0f);
}

TEST(Turtle, BracketsRestoreThePositionAndHeading)
{
    const float s = 3.0f;
    std::string text = "f[+f]f";
    const walk w = run(record_with(text, s, pi_2));
    ASSERT_EQ(w.count, 6);
    expect_near(w.vertices[0], {0, 0, 0}, "trunk start");
    expect_near(w.vertices[1], {0, 0, s}, "trunk end");
    expect_near(w.vertices[2], {0, 0, s}, "branch start");
    expect_near(w.vertices[3], {-s, 0, s}, "branch end: + turned H to -x");
    expect_near(w.vertices[4], {0, 0, s}, "after ] from the restored place");
    expect_near(w.vertices[5], {0, 0, 2 * s}, "and heading");
}

TEST(Turtle, WalksWithoutFEmitNothing)
{
    std::string text = "g+[g]c-^&<>|%\"';:";
    const walk w = run(record_with(text));
    EXPECT_EQ(w.count, 0);
}

TEST(Turtle, MovesTurnsAndScales)
{
    struct tcase {
        const char* text;
        float yaw;
        vec3 start, end;  // of the last segment
    };
    const float grown = 1.10000002f, shrunk = 0.899999976f;
    const tcase cases[] = {
        {"gf", 0, {0, 0, 1}, {0, 0, 2}},  // g moves without drawing
        {"\"f", 0, {0, 0, 0}, {0, 0, grown}},  // the step times single-precision 1.1
        {"'f", 0, {0, 0, 0}, {0, 0, shrunk}}, {"-f", pi_2, {0, 0, 0}, {1, 0, 0}},  // - turns the other way from +
        {"|f", 0, {0, 0, 0}, {0, 0, -1}},  // | turns around about U
        {"%-f", pi_2, {0, 0, 0}, {-1, 0, 0}},  // % rolls by pi, so - now turns like +
        {"^f", 0, {0, 0, 0}, {0, 0, 1}},  // no pitch set: no turn
        {"f[g]f", 0, {0, 0, 1}, {0, 0, 2}},  // runs merge only when adjacent
    };
    for (const auto& c : cases) {
        std::string text = c.text;
        const walk w = run(record_with(text, 1.0f, c.yaw));
        ASSERT_GE(w.count, 2) << c.text;
        expect_near(w.vertices[static_cast<std::size_t>(w.count - 2)], c.start, c.text);
        expect_near(w.vertices[static_cast<std::size_t>(w.count - 1)], c.end, c.text);
    }
}

TEST(Turtle, PitchAndRollTurnTheirOwnAxes)
{
    std::string text = "&f";
    lsys r = record_with(text);
    r.turn_pitch = pi_2;
    walk w = run(r);
    // & turns U and H about L = (-1, 0, 0) by +pi/2: H = (0, 0, 1) becomes (0, 1, 0).
    expect_near(w.vertices[1], {0, 1, 0}, "&");

    text = ">&f";
    r.turn_roll = pi_2;
    w = run(r);
    // > first turns L about H from (-1, 0, 0) to (0, 1, 0)... then & pitches about that.
    const mat3 roll = axis_rotation({0, 0, 1}, pi_2);
    const vec3 left = vec_transform({-1, 0, 0}, roll);
    const vec3 heading = vec_transform({0, 0, 1}, axis_rotation(left, pi_2));
    expect_near(w.vertices[1], heading, ">&");
}

TEST(Turtle, AngleScalingReachesEveryAngle)
{
    std::string text = ";+f";
    lsys r = record_with(text, 1.0f, 0.5f);
    const walk w = run(r);
    const float yaw = 0.5f * 1.10000002f;
    expect_near(w.vertices[1], {-std::sin(yaw), 0, std::cos(yaw)}, ";+");
}

TEST(Turtle, ColourStepsWrapOnTheLowByte)
{
    std::string text = "fcfccccfc" + std::string(256, 'c') + "f";
    const walk w = run(record_with(text, 1.0f, 0.0f, 255));
    ASSERT_EQ(w.count, 8);
    EXPECT_EQ(w.colours[0], 255);
    EXPECT_EQ(w.colours[1], 0);  // 255 + 1 wraps
    EXPECT_EQ(w.colours[2], 4);
    EXPECT_EQ(w.colours[3], 5);  // 257 more: a whole turn and one
}

TEST(Turtle, TheWarpTurnsEveryRestoredFrame)
{
    std::string text = "[f]f";
    const lsys r = record_with(text);
    // About U by +pi/2: the heading (0, 0, 1) turns to +x, the opposite of what + does.
    expect_near(run(r, 0, pi_2, 0).vertices[3], {1, 0, 0}, "about U");
    // About L = (-1, 0, 0) by +pi/2: the heading turns to +y, as & does.
    expect_near(run(r, pi_2, 0, 0).vertices[3], {0, 1, 0}, "about L");
    // About H: the heading stays.
    expect_near(run(r, 0, 0, pi_2).vertices[3], {0, 0, 1}, "about H");
    // Without a "]" nothing is warped.
    std::string plain = "ff";
    expect_near(run(record_with(plain), 1, 1, 1).vertices[1], {0, 0, 2}, "no bracket");
}

TEST(Turtle, UnmatchedAndTooDeepBracketsStayInsideTheStack)
{
    // A "]" without its "[" is ignored.
    std::string text = "]]f";
    expect_near(run(record_with(text)).vertices[1], {0, 0, 1}, "stray ]");

    // The 1001st "[" is ignored with the "]" that closes it; the other 1000 still restore.
    text = std::string(turtle_stack_depth + 1, '[') + "+f" + std::string(turtle_stack_depth + 1, ']') + "f";
    const walk w = run(record_with(text, 1.0f, pi_2));
    ASSERT_EQ(w.count, 4);
    expect_near(w.vertices[1], {-1, 0, 0}, "turned inside");
    expect_near(w.vertices[2], {0, 0, 0}, "restored to the start");
    expect_near(w.vertices[3], {0, 0, 1}, "with the start's heading");
}

TEST(Turtle, FCountSizesTheLists)
{
    EXPECT_EQ(turtle_f_count("ffgf[f]"), 4u);
    EXPECT_EQ(turtle_f_count(""), 0u);
}

TEST(AxisRotation, TurnsRightHandedAboutTheAxis)
{
    struct tcase {
        vec3 axis;
        float angle;
        vec3 v, want;
    };
    const tcase cases[] = {
        {{0, 0, 1}, pi_2, {1, 0, 0}, {0, 1, 0}},
        {{1, 0, 0}, pi_2, {0, 1, 0}, {0, 0, 1}},
        {{0, 1, 0}, pi_2, {0, 0, 1}, {1, 0, 0}},
        {{0, 1, 0}, -pi_2, {0, 0, 1}, {-1, 0, 0}},
        {{0.6f, 0.8f, 0}, 1.0f, {0.6f, 0.8f, 0}, {0.6f, 0.8f, 0}},  // the axis stays
        {{0, 0, 1}, 0, {3, 4, 5}, {3, 4, 5}},
    };
    for (const auto& c : cases) expect_near(vec_transform(c.v, axis_rotation(c.axis, c.angle)), c.want, "rotation");
}

TEST(LsysView, ZeroAnglesScaleXAndYAndKeepDepth)
{
    const mat3 m = lsys_view_matrix(0, 0, 0);
    const float want[9] = {320, 0, 0, 0, 266, 0, 0, 0, 1};
    for (int i = 0; i < 9; ++i) EXPECT_EQ(m.m[static_cast<std::size_t>(i)], want[i]) << i;
}

TEST(LsysView, ProjectsAroundTheCentreAndRefusesDepthsBehind)
{
    lsys_view.matrix = lsys_view_matrix(0, 0, 0);
    const vec3 v[] = {{100, 50, 0}, {0, 0, -10000}, {0, 0, -20000}, {10, 10, 10000}};
    screen_point p[4];
    lsys_project(4, v, 160, 100, p);
    EXPECT_FLOAT_EQ(p[0].x, 160 + 3.2f);
    EXPECT_FLOAT_EQ(p[0].y, 100 + 1.33f);
    EXPECT_TRUE(std::isnan(p[1].x));  // depth exactly zero
    EXPECT_TRUE(std::isnan(p[2].x));  // behind the viewer
    EXPECT_FLOAT_EQ(p[3].x, 160 + 0.16f);
}

TEST(LsysDraw, SkipsSegmentsWithAVertexBehindTheViewer)
{
    std::vector<std::uint16_t> frame(320 * 200, 0);
    std::uint16_t* const saved = v_buffers[0];
    v_buffers[0] = frame.data();
    std::vector<std::uint16_t> shade(256 * 256, 0xFFFF);
    // One segment that stays in front, one that reaches behind the viewer.
    const vec3 v[] = {{-2000, -1000, 0}, {2000, 1200, 0}, {0, 0, 0}, {0, 0, -30000}};
    screen_point points[4];
    const std::uint8_t colours[] = {0, 0};
    lsys_draw(2, v, 0, 0, 0, 160, 100, points, colours, shade.data());
    int lit = 0;
    for (std::uint16_t p : frame) lit += p != 0;
    EXPECT_GT(lit, 0);
    std::fill(frame.begin(), frame.end(), 0);
    lsys_draw(4, v, 0, 0, 0, 160, 100, points, colours, shade.data());
    int lit_both = 0;
    for (std::uint16_t p : frame) lit_both += p != 0;
    EXPECT_EQ(lit_both, lit);
    v_buffers[0] = saved;
}

}  // namespace
