#include "geometry/numeric.h"

round_mode numeric_detail::mode = round_mode::nearest;

namespace {
std::uint32_t rand_state = 1;
}  // namespace

void set_round_mode(round_mode m) { numeric_detail::mode = m; }

// A linear congruential generator with the classic 15-bit output.
int demo_rand()
{
    rand_state = rand_state * 214013u + 2531011u;
    return static_cast<int>((rand_state >> 16) & 0x7FFF);
}

void demo_srand(std::uint32_t seed) { rand_state = seed; }
