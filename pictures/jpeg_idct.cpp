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

}  // namespace

void jpeg_idct_float(const int* coef, const double* qt, std::uint8_t* out, int stride)
{
    double ws[64];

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
        // Even part.
        double tmp0 = in[0] * q[0];
        double tmp1 = in[16] * q[16];
        double tmp2 = in[32] * q[32];
        double tmp3 = in[48] * q[48];
        double tmp10 = tmp0 + tmp2;
        double tmp11 = tmp0 - tmp2;
        double tmp13 = tmp1 + tmp3;
        double tmp12 = (tmp1 - tmp3) * sqrt2 - tmp13;
        tmp0 = tmp10 + tmp13;
        tmp3 = tmp10 - tmp13;
        tmp1 = tmp11 + tmp12;
        tmp2 = tmp11 - tmp12;
        // Odd part.
        const double tmp4 = in[8] * q[8];
        const double tmp5 = in[24] * q[24];
        const double tmp6 = in[40] * q[40];
        const double tmp7 = in[56] * q[56];
        const double z13 = tmp6 + tmp5;
        const double z10 = tmp6 - tmp5;
        const double z11 = tmp4 + tmp7;
        const double z12 = tmp4 - tmp7;
        const double o7 = z11 + z13;
        const double o11 = (z11 - z13) * sqrt2;
        const double z5 = (z10 + z12) * c2_plus_c6;
        const double o10 = c2_minus_c6 * z12 - z5;
        const double o12 = neg_c2_plus_c6 * z10 + z5;
        const double o6 = o12 - o7;
        const double o5 = o11 - o6;
        const double o4 = o10 + o5;
        w[0] = tmp0 + o7;
        w[56] = tmp0 - o7;
        w[8] = tmp1 + o6;
        w[48] = tmp1 - o6;
        w[16] = tmp2 + o5;
        w[40] = tmp2 - o5;
        w[32] = tmp3 + o4;
        w[24] = tmp3 - o4;
    }

    // Pass 2: rows, rounded and range-limited to bytes.
    for (int r = 0; r < 8; ++r, out += stride) {
        const double* w = ws + 8 * r;
        const double tmp10 = w[0] + w[4];
        const double tmp11 = w[0] - w[4];
        const double tmp13 = w[2] + w[6];
        const double tmp12 = (w[2] - w[6]) * sqrt2 - tmp13;
        const double tmp0 = tmp10 + tmp13;
        const double tmp3 = tmp10 - tmp13;
        const double tmp1 = tmp11 + tmp12;
        const double tmp2 = tmp11 - tmp12;
        const double z13 = w[5] + w[3];
        const double z10 = w[5] - w[3];
        const double z11 = w[1] + w[7];
        const double z12 = w[1] - w[7];
        const double o7 = z11 + z13;
        const double o11 = (z11 - z13) * sqrt2;
        const double z5 = (z10 + z12) * c2_plus_c6;
        const double o10 = c2_minus_c6 * z12 - z5;
        const double o12 = neg_c2_plus_c6 * z10 + z5;
        const double o6 = o12 - o7;
        const double o5 = o11 - o6;
        const double o4 = o10 + o5;
        out[0] = range_limit[round_low9(tmp0 + o7)];
        out[7] = range_limit[round_low9(tmp0 - o7)];
        out[1] = range_limit[round_low9(tmp1 + o6)];
        out[6] = range_limit[round_low9(tmp1 - o6)];
        out[2] = range_limit[round_low9(tmp2 + o5)];
        out[5] = range_limit[round_low9(tmp2 - o5)];
        out[4] = range_limit[round_low9(tmp3 + o4)];
        out[3] = range_limit[round_low9(tmp3 - o4)];
    }
}
