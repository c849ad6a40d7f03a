#pragma once
// The inverse DCT of the JPEG decoder: one 8x8 block of coefficients to 8x8 samples.
#include <array>
#include <cstdint>

// Scale of each natural-order coefficient, folded into the dequantisation table:
// q[i] * aan[i / 8] * aan[i % 8] * 0.125, with aan[0] = 1 and aan[k] = sqrt(2) cos(k pi / 16).
inline constexpr std::array<double, 8> aan_scale = {1.0,       1.387039845, 1.306562965, 1.175875602,
                                                    1.0,       0.785694958, 0.5411961,   0.275899379};

// `coef` in natural (row-major) order, `qt` the derived table; writes 8 rows of 8 bytes, `stride`
// bytes apart.
void jpeg_idct_float(const int* coef, const double* qt, std::uint8_t* out, int stride);
