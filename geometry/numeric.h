#pragma once
// Number conventions shared by every pass.
//
// Float-to-integer conversions come in two kinds and the show depends on which is used:
// trunc (toward zero) and the "current rounding mode", which is program state: round to nearest
// (ties to even) until the skybox fill switches it to round-down for the rest of the show. The
// processor's own mode register is never touched, so library code is unaffected.
#include <cmath>
#include <cstdint>

enum class round_mode { nearest, down };

namespace numeric_detail {
extern round_mode mode;
// Adding and taking away 1.5 * 2^52 rounds a double of magnitude below 2^51 to an integer in
// the floating-point unit's own mode, which this program leaves at nearest, ties to even.
inline constexpr double round_magic = 6755399441055744.0;
inline constexpr double round_magic_limit = 2251799813685248.0;
}  // namespace numeric_detail

inline round_mode current_round_mode() { return numeric_detail::mode; }
void set_round_mode(round_mode mode);

// Values outside the 32-bit range wrap through 64 bits instead of being undefined behaviour.
inline std::int32_t wrap_i32(std::int64_t v) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(v)); }

inline std::int32_t trunc_i32(double x)
{
    if (!(std::fabs(x) < 9.2e18)) return INT32_MIN;  // NaN or beyond 64 bits: the processor's "indefinite"
    return wrap_i32(static_cast<std::int64_t>(x));
}

inline std::int32_t round_nearest_i32(double x)
{
    if (std::fabs(x) < numeric_detail::round_magic_limit)
        return wrap_i32(static_cast<std::int64_t>((x + numeric_detail::round_magic) - numeric_detail::round_magic));
    if (!(std::fabs(x) < 9.2e18)) return INT32_MIN;
    return wrap_i32(static_cast<std::int64_t>(std::nearbyint(x)));
}

inline std::int32_t round_down_i32(double x)
{
    if (std::fabs(x) < numeric_detail::round_magic_limit) {
        const double r = (x + numeric_detail::round_magic) - numeric_detail::round_magic;
        return wrap_i32(static_cast<std::int64_t>(r > x ? r - 1 : r));
    }
    if (!(std::fabs(x) < 9.2e18)) return INT32_MIN;
    return wrap_i32(static_cast<std::int64_t>(std::floor(x)));
}

// The conversion that follows the current rounding mode.
inline std::int32_t round_current_i32(double x)
{
    return current_round_mode() == round_mode::down ? round_down_i32(x) : round_nearest_i32(x);
}

// The show's pseudo-random numbers: 0..32767 from a fixed seed, the same in every run.
int demo_rand();
void demo_srand(std::uint32_t seed);

// Sine and cosine in double, rounded to float. C libraries differ in the last bit of a double
// sine now and then (and of a float one more often); rounded to float they agree, so values built
// from several of them (a rotation's matrix) come out the same whichever library the build has.
inline double sin_rounded(double x) { return static_cast<float>(std::sin(x)); }
inline double cos_rounded(double x) { return static_cast<float>(std::cos(x)); }
