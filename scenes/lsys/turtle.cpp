/*
 * Turns an L-system string into coloured 3D line segments, then draws them as projected additive
 * lines. turtle_run reads the string once and looks up each byte in a table. The command it finds
 * moves the turtle, turns its H, L and U frame, scales the step or the angles, or saves and
 * restores state on turtle_stack. The sines and cosines of the three turn angles are cached and
 * refreshed whenever the angles change. lsys_draw stores the view matrix in lsys_view,
 * lsys_project maps each vertex through it, and each vertex pair goes to aa_line_add.
 */
#include "scenes/lsys/turtle.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "platform/window.h"
#include "scenes/lsys/aa_line.h"

turtle_state turtle_stack[turtle_stack_depth];
lsys_view_record lsys_view;

namespace {

// The single-precision constants of the turtle's commands.
constexpr float turtle_pi = 3.14159274f;
constexpr float turtle_grow = 1.10000002f;
constexpr float turtle_shrink = 0.899999976f;

// Each computed value is worked out in double and rounded to float here, once per value.
inline float f(double x) { return static_cast<float>(x); }

enum class turtle_op : std::uint8_t {
    none,
    forward,  // f: a run of them is one segment
    move,  // g
    yaw_negative,  // + : H and L about U by -yaw
    yaw_positive,  // -
    pitch_negative,  // ^ : U and H about L by -pitch
    pitch_positive,  // &
    roll_negative,  // < : U and L about H by -roll
    roll_positive,  // >
    roll_half,  // % : U and L about H by pi
    turn_around,  // | : L and H about U by pi
    step_grow,  // "
    step_shrink,  // '
    angles_grow,  // ;
    angles_shrink,  // :
    push,  // [
    pop,  // ]
    colour,  // c: a run of them is one colour step
};

// Bytes not set below stay value-initialised to none, so turtle_run passes over them without
// effect.
constexpr std::array<turtle_op, 256> turtle_ops = [] {
    std::array<turtle_op, 256> ops{};
    const auto set = [&](char c, turtle_op op) { ops[static_cast<unsigned char>(c)] = op; };
    set('f', turtle_op::forward);
    set('g', turtle_op::move);
    set('+', turtle_op::yaw_negative);
    set('-', turtle_op::yaw_positive);
    set('^', turtle_op::pitch_negative);
    set('&', turtle_op::pitch_positive);
    set('<', turtle_op::roll_negative);
    set('>', turtle_op::roll_positive);
    set('%', turtle_op::roll_half);
    set('|', turtle_op::turn_around);
    set('"', turtle_op::step_grow);
    set('\'', turtle_op::step_shrink);
    set(';', turtle_op::angles_grow);
    set(':', turtle_op::angles_shrink);
    set('[', turtle_op::push);
    set(']', turtle_op::pop);
    set('c', turtle_op::colour);
    return ops;
}();

// Sine and cosine of an angle, recomputed only when the angle changes.
struct turn {
    // The angle's bit pattern is compared, so 0.0f and -0.0f count as different angles. The
    // defaults already match angle 0.0f, so set(0.0f) returns early with correct values.
    std::uint32_t bits = 0;
    double s = 0.0, c = 1.0;
    void set(float angle)
    {
        const auto b = std::bit_cast<std::uint32_t>(angle);
        if (b == bits) return;
        bits = b;
        s = std::sin(static_cast<double>(angle));
        c = std::cos(static_cast<double>(angle));
    }
};

// Builds the matrix in double from a sine and cosine computed beforehand and rounds each entry to
// float. The axis is taken as given, with no normalisation.
mat3 rotation(vec3 axis, double s, double c)
{
    const double ax = axis.x, ay = axis.y, az = axis.z;
    const double k = 1.0 - c;
    mat3 m;
    m(0, 0) = f(ax * ax * k + c);
    m(0, 1) = f(ax * ay * k + s * az);
    m(0, 2) = f(ax * az * k - s * ay);
    m(1, 0) = f(ay * ax * k - s * az);
    m(1, 1) = f(ay * ay * k + c);
    m(1, 2) = f(ay * az * k + s * ax);
    m(2, 0) = f(az * ax * k + s * ay);
    m(2, 1) = f(az * ay * k - s * ax);
    m(2, 2) = f(az * az * k + c);
    return m;
}

// A and B turned about the axis; the matrix is built before either changes.
inline void rotate(vec3& a, vec3& b, vec3 axis, double s, double c)
{
    const mat3 m = rotation(axis, s, c);
    a = vec_transform(a, m);
    b = vec_transform(b, m);
}

inline vec3 advance(vec3 p, vec3 h, double distance)
{
    // Each component moves in double and is rounded once, so a run of steps costs one rounding per
    // coordinate.
    return {f(p.x + h.x * distance), f(p.y + h.y * distance), f(p.z + h.z * distance)};
}

std::size_t run_length(const char* p, char symbol)
{
    // Starts at 1 because p[0] is already the symbol. The terminating zero never equals 'f' or
    // 'c', so the scan stops at the string's end.
    std::size_t n = 1;
    while (p[n] == symbol) ++n;
    return n;
}

}  // namespace

std::size_t turtle_f_count(const char* string)
{
    std::size_t n = 0;
    // Counts every 'f', whether joined or not. "fff" counts 3 even though it makes one segment, so
    // the count is an upper bound.
    for (const char* p = string; *p; ++p) n += *p == 'f';
    return n;
}

mat3 axis_rotation(vec3 axis, float angle)
{
    // Unlike turtle_run, recomputes the sine and cosine on every call, with no cache.
    return rotation(axis, std::sin(static_cast<double>(angle)), std::cos(static_cast<double>(angle)));
}

int turtle_run(const lsys& record, vec3* vertices, std::uint8_t* colours, float warp_left, float warp_up,
               float warp_heading)
{
    // The start frame has the position at the origin, heading +Z, left -X and up +Y. The angles,
    // step and colour come from the record.
    turtle_state t{{0, 0, 0},       {0, 0, 1},        {-1, 0, 0},
                   {0, 1, 0},       record.turn_roll, record.turn_pitch,
                   record.turn_yaw, record.size,      static_cast<std::uint32_t>(record.color)};
    turn yaw, pitch, roll;
    yaw.set(t.yaw);
    pitch.set(t.pitch);
    roll.set(t.roll);
    // Float pi is not exactly pi, so pi_s is a tiny nonzero value and the half turns are not
    // exact.
    const double pi_s = std::sin(static_cast<double>(turtle_pi)), pi_c = std::cos(static_cast<double>(turtle_pi));
    // The warp angles stay fixed for the whole walk, so their sines and cosines are computed once
    // here.
    const double wl_s = std::sin(static_cast<double>(warp_left)), wl_c = std::cos(static_cast<double>(warp_left));
    const double wu_s = std::sin(static_cast<double>(warp_up)), wu_c = std::cos(static_cast<double>(warp_up));
    const double wh_s = std::sin(static_cast<double>(warp_heading)), wh_c = std::cos(static_cast<double>(warp_heading));

    int depth = 0;
    std::size_t overflow = 0;  // "[" beyond the stack, each waiting for its "]"
    int segments = 0;
    for (const char* p = record.string; *p; ++p) {
        // Indexing with the unsigned byte keeps characters above 127 inside the table.
        switch (turtle_ops[static_cast<unsigned char>(*p)]) {
            case turtle_op::none: break;
            case turtle_op::forward: {
                // A run of n 'f' becomes one segment: p jumps to the run's last 'f', and the
                // loop's ++p moves past it.
                const std::size_t n = run_length(p, 'f');
                p += n - 1;
                // One 'f' moves by exactly step; n of them move by n times step in double. For
                // example, "fff" with step 2 moves 6 and writes two vertices, not six.
                const double distance = n == 1 ? static_cast<double>(t.step) : static_cast<double>(n) * t.step;
                const vec3 next = advance(t.position, t.heading, distance);
                vertices[2 * segments] = t.position;
                vertices[2 * segments + 1] = next;
                // Only the colour counter's low byte is written, so the colour wraps: counter 257
                // writes 1.
                colours[segments] = static_cast<std::uint8_t>(t.colour);
                ++segments;
                t.position = next;
                break;
            }
            // Moves like f but writes no segment.
            case turtle_op::move: t.position = advance(t.position, t.heading, t.step); break;
            case turtle_op::yaw_negative: rotate(t.heading, t.left, t.up, -yaw.s, yaw.c); break;
            case turtle_op::yaw_positive: rotate(t.heading, t.left, t.up, yaw.s, yaw.c); break;
            case turtle_op::pitch_negative: rotate(t.up, t.heading, t.left, -pitch.s, pitch.c); break;
            case turtle_op::pitch_positive: rotate(t.up, t.heading, t.left, pitch.s, pitch.c); break;
            case turtle_op::roll_negative: rotate(t.up, t.left, t.heading, -roll.s, roll.c); break;
            case turtle_op::roll_positive: rotate(t.up, t.left, t.heading, roll.s, roll.c); break;
            case turtle_op::roll_half: rotate(t.up, t.left, t.heading, pi_s, pi_c); break;
            case turtle_op::turn_around: rotate(t.left, t.heading, t.up, pi_s, pi_c); break;
            case turtle_op::step_grow: t.step *= turtle_grow; break;
            case turtle_op::step_shrink: t.step *= turtle_shrink; break;
            case turtle_op::angles_grow:
                // The angles are scaled in float, then the trig caches are refreshed; the comma
                // operator keeps this order.
                t.yaw *= turtle_grow, t.pitch *= turtle_grow, t.roll *= turtle_grow;
                yaw.set(t.yaw), pitch.set(t.pitch), roll.set(t.roll);
                break;
            case turtle_op::angles_shrink:
                t.yaw *= turtle_shrink, t.pitch *= turtle_shrink, t.roll *= turtle_shrink;
                yaw.set(t.yaw), pitch.set(t.pitch), roll.set(t.roll);
                break;
            case turtle_op::push:
                // When the stack is full, the state is not saved but counted in overflow, so the
                // matching ] is absorbed instead of popping an older state.
                if (depth < turtle_stack_depth)
                    turtle_stack[depth++] = t;
                else
                    ++overflow;
                break;
            case turtle_op::pop:
                // Overflowed [ are closed first. At depth 1000, "[]" raises overflow to 1 and
                // drops it back to 0, and t stays as it was.
                if (overflow) {
                    --overflow;
                    break;
                }
                // A ] with nothing to close leaves t unchanged.
                if (depth == 0) break;
                // Restores step and colour as well as the frame. The restored angles may differ
                // from the current ones, so the caches are refreshed.
                t = turtle_stack[--depth];
                yaw.set(t.yaw), pitch.set(t.pitch), roll.set(t.roll);
                // A zero angle turns by the identity, which changes no bit: skip it.
                if (warp_up != 0) rotate(t.left, t.heading, t.up, wu_s, wu_c);
                if (warp_left != 0) rotate(t.up, t.heading, t.left, wl_s, wl_c);
                if (warp_heading != 0) rotate(t.up, t.left, t.heading, wh_s, wh_c);
                // Renormalising after the restore and the warps keeps the rounded frame vectors at
                // unit length over many turns.
                t.up = vec_normalize(t.up);
                t.left = vec_normalize(t.left);
                t.heading = vec_normalize(t.heading);
                break;
            case turtle_op::colour: {
                const std::size_t n = run_length(p, 'c');
                p += n - 1;
                t.colour += static_cast<std::uint32_t>(n);
                break;
            }
        }
    }
    // Two vertices per segment, matching the writes at 2 * segments.
    return 2 * segments;
}

mat3 lsys_view_matrix(float a, float b, float c)
{
    // Column 0 is scaled by w, column 1 by k, and column 2 is left unscaled as depth.
    constexpr double w = 320.0;
    constexpr double k = 4 * 200 / 3;  // 266, in integer arithmetic
    const double sa = std::sin(static_cast<double>(a)), ca = std::cos(static_cast<double>(a));
    const double sb = std::sin(static_cast<double>(b)), cb = std::cos(static_cast<double>(b));
    const double sc = std::sin(static_cast<double>(c)), cc = std::cos(static_cast<double>(c));
    mat3 m;
    m(0, 0) = f(w * (sc * sa * sb + cc * cb));
    m(0, 1) = f(k * ca * sc);
    m(0, 2) = f(sc * sa * cb - cc * sb);
    m(1, 0) = f(w * (sa * cc * sb - sc * cb));
    m(1, 1) = f(k * ca * cc);
    m(1, 2) = f(sa * cc * cb + sc * sb);
    m(2, 0) = f(w * ca * sb);
    m(2, 1) = f(-k * sa);
    m(2, 2) = f(ca * cb);
    return m;
}

void lsys_project(int count, const vec3* vertices, float cx, float cy, screen_point* points)
{
    // Only the centre is stored here; the matrix must already be in lsys_view, and lsys_draw sets
    // it just before this call.
    lsys_view.cx = cx;
    lsys_view.cy = cy;
    const mat3& m = lsys_view.matrix;
    const double m00 = m(0, 0), m10 = m(1, 0), m20 = m(2, 0);
    const double m01 = m(0, 1), m11 = m(1, 1), m21 = m(2, 1);
    const double m02 = m(0, 2), m12 = m(1, 2), m22 = m(2, 2);
    for (int i = 0; i < count; ++i) {
        const double x = vertices[i].x, y = vertices[i].y, z = vertices[i].z;
        const double depth = x * m02 + y * m12 + z * m22 + 10000.0;
        // The negated test rejects a NaN depth as well as zero or negative ones.
        if (!(depth > 0.0)) {
            points[i] = {std::numeric_limits<float>::quiet_NaN(), 0.0f};
            continue;
        }
        // Each screen coordinate is divided in double and rounded to float once.
        points[i] = {f(cx + (x * m00 + y * m10 + z * m20) / depth), f(cy + (x * m01 + y * m11 + z * m21) / depth)};
    }
}

void lsys_draw(int vertex_count, const vec3* vertices, float a, float b, float c, float cx, float cy,
               screen_point* points, const std::uint8_t* colours, const std::uint16_t* shade)
{
    lsys_view.matrix = lsys_view_matrix(a, b, c);
    lsys_project(vertex_count, vertices, cx, cy, points);
    // Always draws into the first frame buffer.
    std::uint16_t* const frame = v_buffers[0];
    // An odd trailing vertex is ignored. Segment k uses vertices 2k and 2k + 1 and row colours[k]
    // of shade, whose rows hold 256 entries each.
    for (int k = 0; k < vertex_count / 2; ++k) {
        const screen_point p0 = points[2 * k], p1 = points[2 * k + 1];
        aa_line_add(p0.x, p0.y, p1.x, p1.y, shade + 256 * colours[k], frame);
    }
}
