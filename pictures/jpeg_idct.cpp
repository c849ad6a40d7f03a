// Floating-point inverse DCT after Arai, Agui and Nakajima ("A fast DCT-SQ scheme for images",
// Trans. IEICE E-71(11):1095, 1988), in the arrangement of the IJG floating-point IDCT. The AAN
// scale factors and the 1/8 output scale live in the dequantisation table, so a pass costs
// 5 multiplies and 29 adds per row or column; columns whose AC terms are all zero take a shortcut.
#include "pictures/jpeg_idct.h"

#include <bit>

namespace {

// Entry i holds i + 128 clamped to 0..255 for the sample value whose low 9 bits are i, so an
// output in -256..255 is level-shifted and clamped by one lookup.
constexpr std::array<std::uint8_t, 512> range_limit = [] {
    std::array<std::uint8_t, 512> t{};
    for (int i = 0; i < 512; ++i)
        t[i] = static_cast<std::uint8_t>(i < 128 ? i + 128 : i < 256 ? 255 : i < 384 ? 0 : i - 384);
    return t;
}();

// Nearest integer, ties to even, in its low 9 bits: adding 1.5 * 2^52 leaves the rounded value in
// the low mantissa bits (the processor's rounding mode is never changed, so it is round-to-nearest).
inline unsigned round_low9(double v)
{
    return static_cast<unsigned>(std::bit_cast<std::uint64_t>(v + 6755399441055744.0)) & 511;
}

constexpr double sqrt2 = 1.414213562;        // 2 cos(pi/4)
constexpr double c2_plus_c6 = 1.847759065;   // 2 cos(pi/8)
constexpr double c2_minus_c6 = 1.0823922;    // 2 (cos(pi/8) - cos(3pi/8))
constexpr double neg_c2_plus_c6 = -2.61312593;  // -2 (cos(pi/8) + cos(3pi/8))

// One 8-point inverse transform. x: the dequantised terms in frequency order; y: the outputs.
inline void aan_idct8(const double* x, double* y)
{
    // Even part.
    const double tmp10 = x[0] + x[4];
    const double tmp11 = x[0] - x[4];
    const double tmp13 = x[2] + x[6];
    const double tmp12 = (x[2] - x[6]) * sqrt2 - tmp13;
    const double tmp0 = tmp10 + tmp13;
    const double tmp3 = tmp10 - tmp13;
    const double tmp1 = tmp11 + tmp12;
    const double tmp2 = tmp11 - tmp12;
    // Odd part.
    const double z13 = x[5] + x[3];
    const double z10 = x[5] - x[3];
    const double z11 = x[1] + x[7];
    const double z12 = x[1] - x[7];
    const double tmp7 = z11 + z13;
    const double tmp11o = (z11 - z13) * sqrt2;
    const double z5 = (z10 + z12) * c2_plus_c6;
    const double tmp10o = c2_minus_c6 * z12 - z5;
    const double tmp12o = neg_c2_plus_c6 * z10 + z5;
    const double tmp6 = tmp12o - tmp7;
    const double tmp5 = tmp11o - tmp6;
    const double tmp4 = tmp10o + tmp5;
    y[0] = tmp0 + tmp7;
    y[7] = tmp0 - tmp7;
    y[1] = tmp1 + tmp6;
    y[6] = tmp1 - tmp6;
    y[2] = tmp2 + tmp5;
    y[5] = tmp2 - tmp5;
    y[4] = tmp3 + tmp4;
    y[3] = tmp3 - tmp4;
}

}  // namespace

void jpeg_idct_float(const int* coef, const double* qt, std::uint8_t* out, int stride)
{
    double ws[64];
    double x[8];
    double y[8];

    // Pass 1: columns, dequantising on the way in.
    for (int c = 0; c < 8; ++c) {
        const int* in = coef + c;
        const double* q = qt + c;
        double* w = ws + c;
        if ((in[8] | in[16] | in[24] | in[32] | in[40] | in[48] | in[56]) == 0) {
            const double dc = in[0] * q[0];
            for (int r = 0; r < 8; ++r) w[8 * r] = dc;
            continue;
        }
        for (int r = 0; r < 8; ++r) x[r] = in[8 * r] * q[8 * r];
        aan_idct8(x, y);
        for (int r = 0; r < 8; ++r) w[8 * r] = y[r];
    }

    // Pass 2: rows, rounded and range-limited to bytes.
    for (int r = 0; r < 8; ++r, out += stride) {
        aan_idct8(ws + 8 * r, y);
        for (int c = 0; c < 8; ++c) out[c] = range_limit[round_low9(y[c])];
    }
}
