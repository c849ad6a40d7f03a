/*
 * Carries out the vector and matrix operations, taking each product and sum in double and rounding
 * every stored component to float once through f. The determinant is a cofactor expansion along
 * row 0. The inverse is the adjugate times the float-rounded reciprocal of that determinant, and
 * it stops through s_panic when the determinant rounds to zero. mat_normalize_rows divides each
 * row by its own length.
 */
#include "geometry/vec.h"

#include <cmath>

#include "resources/report.h"

namespace {

inline float f(double x) { return static_cast<float>(x); }

// Whether a float is +0 or -0: all bits but the sign clear.
inline bool is_zero(float x) { return x == 0.0f; }

// M(r0,c0)*M(r1,c1) - M(r2,c2)*M(r3,c3), in double.
inline double minor2(const mat3& m, int r0, int c0, int r1, int c1, int r2, int c2, int r3, int c3)
{
    // Float products are exact in double, so only the difference is rounded, and the order of the
    // indices carries each cofactor's sign.
    return double{m(r0, c0)} * m(r1, c1) - double{m(r2, c2)} * m(r3, c3);
}

}  // namespace

vec3 vec_add(vec3 a, vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
vec3 vec_sub(vec3 a, vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// Double addition is not associative, so this y, x, z order fixes the last bit of the result.
float vec_dot(vec3 a, vec3 b) { return f(double{a.y} * b.y + double{a.x} * b.x + double{a.z} * b.z); }

vec3 vec_cross(vec3 a, vec3 b)
{
    return {f(double{a.y} * b.z - double{a.z} * b.y), f(double{a.z} * b.x - double{a.x} * b.z),
            f(double{a.x} * b.y - double{a.y} * b.x)};
}

mat3 mat_scale_rows(const mat3& m, float s0, float s1, float s2)
{
    const float s[3] = {s0, s1, s2};
    mat3 out;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) out(r, c) = m(r, c) * s[r];
    return out;
}

void mat_normalize_rows(const mat3& m, mat3& normalized, vec3& lengths)
{
    lengths = {vec_length({m(0, 0), m(0, 1), m(0, 2)}), vec_length({m(1, 0), m(1, 1), m(1, 2)}),
               vec_length({m(2, 0), m(2, 1), m(2, 2)})};
    // Each reciprocal is taken in double and rounded to float before the float multiply: row (3,
    // 4, 0) has length 5 and becomes about (0.6, 0.8, 0).
    normalized = mat_scale_rows(m, f(1.0 / lengths.x), f(1.0 / lengths.y), f(1.0 / lengths.z));
}

namespace {
double det_double(const mat3& m)
{
    return m(0, 0) * minor2(m, 1, 1, 2, 2, 1, 2, 2, 1) + m(0, 1) * minor2(m, 1, 2, 2, 0, 1, 0, 2, 2) +
           m(0, 2) * minor2(m, 1, 0, 2, 1, 1, 1, 2, 0);
}
}  // namespace

float mat_det(const mat3& m) { return f(det_double(m)); }

mat3 mat_inverse(const mat3& m)
{
    const float det = mat_det(m);
    // The test is on the float-rounded determinant, so a nonzero double too small for a float also
    // panics.
    if (is_zero(det))
        s_panic("Determinant is zero - can't make inverse\n%8f %8f %8f\n%8f %8f %8f\n%8f %8f %8f", m.m[0], m.m[1],
                m.m[2], m.m[3], m.m[4], m.m[5], m.m[6], m.m[7], m.m[8]);
    const double inv = f(1.0 / det);
    // The adjugate: element (r, c) is the cofactor of element (c, r).
    mat3 out;
    // E.g. diag(2, 4, 8) has det 64, so out(0, 0) = 32 * 0.015625 = 0.5.
    out(0, 0) = f(minor2(m, 1, 1, 2, 2, 1, 2, 2, 1) * inv);
    out(0, 1) = f(minor2(m, 0, 2, 2, 1, 0, 1, 2, 2) * inv);
    out(0, 2) = f(minor2(m, 0, 1, 1, 2, 0, 2, 1, 1) * inv);
    out(1, 0) = f(minor2(m, 1, 2, 2, 0, 1, 0, 2, 2) * inv);
    out(1, 1) = f(minor2(m, 0, 0, 2, 2, 0, 2, 2, 0) * inv);
    out(1, 2) = f(minor2(m, 0, 2, 1, 0, 0, 0, 1, 2) * inv);
    out(2, 0) = f(minor2(m, 1, 0, 2, 1, 1, 1, 2, 0) * inv);
    out(2, 1) = f(minor2(m, 0, 1, 2, 0, 0, 0, 2, 1) * inv);
    out(2, 2) = f(minor2(m, 0, 0, 1, 1, 0, 1, 1, 0) * inv);
    return out;
}

mat3 mat_mul(const mat3& a, const mat3& b)
{
    mat3 c;
    // Element (r, k) is row r of a times column k of b, summed in double in index order.
    for (int r = 0; r < 3; ++r)
        for (int k = 0; k < 3; ++k)
            c(r, k) = f(double{a(r, 0)} * b(0, k) + double{a(r, 1)} * b(1, k) + double{a(r, 2)} * b(2, k));
    return c;
}
