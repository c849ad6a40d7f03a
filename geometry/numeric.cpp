#include "geometry/numeric.h"

namespace {
round_mode mode = round_mode::nearest;
std::uint32_t rand_state = 1;
}  // namespace

round_mode current_round_mode() { return mode; }
void set_round_mode(round_mode m) { mode = m; }

// A linear congruential generator with the classic 15-bit output.
int demo_rand()
{
    rand_state = rand_state * 214013u + 2531011u;
    return static_cast<int>((rand_state >> 16) & 0x7FFF);
}

void demo_srand(std::uint32_t seed) { rand_state = seed; }
