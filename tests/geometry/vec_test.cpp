/*
 * Checks the vec3/mat3 helpers, mostly to exact float equality. Normalising leaves zero at zero,
 * and dot, length and cross sum their products in double before rounding. Transforms take row
 * vectors, so the unit x vector picks row 0, and in mat_mul(A, B) A acts first. The inverse must
 * undo the matrix, and a zero determinant panics with the matrix printed. Row normalisation
 * returns each row's length.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "geometry/vec.h"
#include "tests/support/panic_capture.h"

namespace {

// The default tolerance of 0 demands exact equality.
void expect_vec(vec3 got, vec3 want, float tol = 0.0f)
{
    EXPECT_NEAR(got.x, want.x, tol);
    EXPECT_NEAR(got.y, want.y, tol);
    EXPECT_NEAR(got.z, want.z, tol);
}

// `turn` sends x to (0, 1, 0) and y to (-1, 0, 0), and doubles z.
const mat3 skew{{0.5f, -1.25f, 2.0f, 3.0f, 0.75f, -0.5f, -1.5f, 2.25f, 1.0f}};
const mat3 turn{{0.0f, 1.0f, 0.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 2.0f}};

TEST(VecTest, NormalizeKeepsZeroAndScalesByTheRoundedReciprocal)
{
    const vec3 zero = vec_normalize({0.0f, 0.0f, 0.0f});
    EXPECT_EQ(zero.x, 0.0f);
    EXPECT_EQ(zero.y, 0.0f);
    EXPECT_EQ(zero.z, 0.0f);
    EXPECT_FALSE(std::isnan(zero.x));
    // Length 3: the factor is the float nearest 1/3, and each component is rounded once.
    const float third = 1.0f / 3.0f;
    const vec3 n = vec_normalize({-2.0f, 2.0f, 1.0f});
    EXPECT_EQ(n.x, -2.0f * third);
    EXPECT_EQ(n.y, 2.0f * third);
    EXPECT_EQ(n.z, third);
}

TEST(VecTest, ProductsAreSummedInDoubleBeforeRounding)
{
    // 1e14 + 1 - 1e14 is 1 in double; float arithmetic would lose the 1.
    EXPECT_EQ(vec_dot({1e7f, 1.0f, 1e7f}, {1e7f, 1.0f, -1e7f}), 1.0f);
    // 9 + 16 + 144 = 169, whose root 13 is exact.
    EXPECT_EQ(vec_length({3.0f, 4.0f, 12.0f}), 13.0f);
    // z = 1e7·(1 + 1/1024) - 1e7 = 9765.625. Floats near 1e7 are spaced 1 apart, so float
    // arithmetic would round 10009765.625 before the subtraction.
    const vec3 c = vec_cross({1e7f, 1.0f, 0.0f}, {1e7f, 1.0f + 1.0f / 1024, 0.0f});
    EXPECT_EQ(c.z, 1e7f / 1024);
}

TEST(VecTest, CrossTransformAndProductAgree)
{
    expect_vec(vec_cross({1, 0, 0}, {0, 1, 0}), {0, 0, 1});
    expect_vec(vec_transform({1, 0, 0}, skew), {skew(0, 0), skew(0, 1), skew(0, 2)});
    expect_vec(vec_transform({0, 0, 1}, skew), {skew(2, 0), skew(2, 1), skew(2, 2)});
    const vec3 v{0.3f, -2.0f, 1.7f};
    // In A*B the transform A acts first.
    expect_vec(vec_transform(v, mat_mul(skew, turn)), vec_transform(vec_transform(v, skew), turn), 1e-5f);
    expect_vec(vec_add({1, 2, 3}, {0.5f, -2, 4}), {1.5f, 0, 7});
    expect_vec(vec_sub({1, 2, 3}, {0.5f, -2, 4}), {0.5f, 4, -1});
    expect_vec(vec_scale({1, -2, 3}, 0.5f), {0.5f, -1, 1.5f});
}

TEST(MatTest, InverseUndoesTheMatrixAndAcceptsATinyDeterminant)
{
    const mat3 inv = mat_inverse(skew);
    const mat3 id = mat_mul(skew, inv);
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_NEAR(id(r, c), r == c ? 1.0f : 0.0f, 1e-6f);
    // Cofactor expansion along row 0, written so it rounds the same way as the function under
    // test.
    EXPECT_EQ(mat_det(skew), 0.5f * (0.75f + 1.125f) - 1.25f * (0.75f - 3.0f) + 2.0f * (6.75f + 1.125f));

    const mat3 tiny{{1e-3f, 0, 0, 0, 1e-3f, 0, 0, 0, 1e-3f}};
    // The determinant 1e-9 is tiny but not zero, and it still inverts.
    EXPECT_NEAR(mat_inverse(tiny)(1, 1), 1000.0f, 1e-2f);
}

TEST(MatTest, InverseOfDependentRowsPanicsWithTheNineElements)
{
    // Row 1 is twice row 0, so the determinant is exactly zero. The message prints each row with
    // six decimals.
    const mat3 flat{{1, 2, 3, 2, 4, 6, -0.5f, 10, 0.125f}};
    EXPECT_PANIC(mat_inverse(flat),
                 "Determinant is zero - can't make inverse\n"
                 "1.000000 2.000000 3.000000\n"
                 "2.000000 4.000000 6.000000\n"
                 "-0.500000 10.000000 0.125000");
}

TEST(MatTest, NormalizeRowsReturnsTheLengths)
{
    // The rows have lengths 2, 3 and 4, and normalise to (1,0,0), (0,0,1) and (0,-1,0). Scaling
    // the rows gives 2·0.5 = 1, 3·2 = 6 and -4·-1 = 4.
    const mat3 m{{2, 0, 0, 0, 0, 3, 0, -4, 0}};
    mat3 n;
    vec3 lengths;
    mat_normalize_rows(m, n, lengths);
    expect_vec(lengths, {2, 3, 4});
    expect_vec(vec_transform({1, 0, 0}, n), {1, 0, 0});
    expect_vec(vec_transform({0, 1, 0}, n), {0, 0, 1});
    expect_vec(vec_transform({0, 0, 1}, n), {0, -1, 0});

    const mat3 s = mat_scale_rows(m, 0.5f, 2.0f, -1.0f);
    EXPECT_EQ(s(0, 0), 1.0f);
    EXPECT_EQ(s(1, 2), 6.0f);
    EXPECT_EQ(s(2, 1), 4.0f);
}

}  // namespace
