#pragma once
// Three-component vectors and 3x3 matrices of floats. Vectors are rows multiplied from the left,
// so row r of a matrix is the image of axis r and in A*B the transform A acts first.
//
// Every operation is pure. Intermediate sums and products are carried in double, as extended
// precision would carry them, and each stored component is rounded to float once.
#include <array>
#include <cmath>

struct vec3 {
    float x, y, z;
};

// Element (r, c) at index 3r + c.
struct mat3 {
    std::array<float, 9> m;
    float& operator()(int r, int c) { return m[static_cast<std::size_t>(3 * r + c)]; }
    float operator()(int r, int c) const { return m[static_cast<std::size_t>(3 * r + c)]; }
};

static_assert(sizeof(vec3) == 12 && sizeof(mat3) == 36, "vec3 and mat3 are plain float records");

vec3 vec_add(vec3 a, vec3 b);
vec3 vec_sub(vec3 a, vec3 b);
float vec_dot(vec3 a, vec3 b);
vec3 vec_cross(vec3 a, vec3 b);

// Inline: the turtle of the L-system scenes calls these for every turn it makes.
inline vec3 vec_scale(vec3 v, float s) { return {v.x * s, v.y * s, v.z * s}; }

inline float vec_length(vec3 v)
{
    const double y = v.y, x = v.x, z = v.z;
    return static_cast<float>(std::sqrt(y * y + x * x + z * z));
}

// A zero vector comes back unchanged.
inline vec3 vec_normalize(vec3 v)
{
    const float length = vec_length(v);
    const float factor = length == 0.0f ? 1.0f : static_cast<float>(1.0 / length);
    return vec_scale(v, factor);
}

inline vec3 vec_transform(vec3 v, const mat3& m)
{
    const double x = v.x, y = v.y, z = v.z;
    return {static_cast<float>(x * m(0, 0) + y * m(1, 0) + z * m(2, 0)),
            static_cast<float>(x * m(0, 1) + y * m(1, 1) + z * m(2, 1)),
            static_cast<float>(x * m(0, 2) + y * m(1, 2) + z * m(2, 2))};
}

mat3 mat_scale_rows(const mat3& m, float s0, float s1, float s2);
// No guard against a zero row: its reciprocal length is infinite.
void mat_normalize_rows(const mat3& m, mat3& normalized, vec3& lengths);
float mat_det(const mat3& m);
// Panics when the determinant rounds to zero in single precision.
mat3 mat_inverse(const mat3& m);
mat3 mat_mul(const mat3& a, const mat3& b);
