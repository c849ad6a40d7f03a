#pragma once
// The 3D turtle that walks a prepared L-system string and leaves line segments with a colour
// byte each, and the perspective projection that turns them into additive anti-aliased lines.
// Nothing is cleared or depth-sorted: the lines add light to whatever lies below, so crossings
// glow brighter.
#include <cstddef>
#include <cstdint>

#include "geometry/vec.h"
#include "script/lsys.h"

// The 17 values that "[" saves and "]" restores.
struct turtle_state {
    vec3 position;
    vec3 heading;  // H
    vec3 left;  // L
    vec3 up;  // U
    float roll, pitch, yaw;
    float step;
    std::uint32_t colour;  // only the low byte is used
};
static_assert(sizeof(turtle_state) == 17 * 4, "turtle_state is 17 plain 32-bit values");

inline constexpr int turtle_stack_depth = 1000;
// Saved states of the walk in progress; turtle_run is not re-entrant.
extern turtle_state turtle_stack[turtle_stack_depth];

// The number of "f" in a turtle string: room for two vertices and one colour byte per "f"
// always suffices, since a run of "f" makes one segment.
std::size_t turtle_f_count(const char* string);

// Walks the record's string from the start state and writes segment k as vertices 2k (start)
// and 2k + 1 (end) with colour byte k. Every "]" turns the restored frame by the three warp
// angles. Returns the number of vertices written.
//
// A "[" beyond the stack's 1000 states is ignored together with the "]" that closes it (the
// walk goes on without saving or restoring), and a "]" without its "[" is ignored.
int turtle_run(const lsys& record, vec3* vertices, std::uint8_t* colours, float warp_left, float warp_up,
               float warp_heading);

// M with vec_transform(v, M) = v turned by angle about the unit axis, right-handed (Rodrigues).
mat3 axis_rotation(vec3 axis, float angle);

// Columns 0, 1 and 2 give the screen x numerator, the screen y numerator and the depth, for
// the three view angles.
mat3 lsys_view_matrix(float a, float b, float c);

struct screen_point {
    float x, y;
};

// The view of the object being drawn, set by lsys_draw for each object.
struct lsys_view_record {
    mat3 matrix;
    float cx, cy;
};
extern lsys_view_record lsys_view;

// X / Z and Y / Z around (cx, cy) with the matrix of lsys_view, Z = depth + 10000. A vertex at
// a depth of zero or less gets a NaN x, which aa_line_add refuses, so its segments are skipped.
void lsys_project(int count, const vec3* vertices, float cx, float cy, screen_point* points);

// Projects the vertices with the view angles a, b, c around (cx, cy) and adds segment k to the
// first v_buffers frame through row colours[k] of the shade table.
void lsys_draw(int vertex_count, const vec3* vertices, float a, float b, float c, float cx, float cy,
               screen_point* points, const std::uint8_t* colours, const std::uint16_t* shade);
