#include "platform/timer.h"

#include <atomic>
#include <chrono>

namespace {
using steady = std::chrono::steady_clock;
const steady::time_point program_start = steady::now();
std::atomic<int> fixed_fps{0};
std::atomic<std::uint64_t> frames{0};
}  // namespace

void clock_use_fixed_step(int fps) { fixed_fps = fps; }
int clock_fixed_step() { return fixed_fps; }
void clock_frame_presented() { ++frames; }
std::uint64_t clock_frames() { return frames; }

std::uint64_t clock_now_us()
{
    if (const int fps = fixed_fps) return frames * 1'000'000ull / static_cast<unsigned>(fps);
    return static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(steady::now() - program_start).count());
}

std::uint32_t timeGetTime() { return static_cast<std::uint32_t>(clock_now_us() / 1000); }
