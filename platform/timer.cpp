#include "platform/timer.h"

#include <atomic>
#include <chrono>
#include <mutex>

namespace {
using steady = std::chrono::steady_clock;
const steady::time_point program_start = steady::now();
std::atomic<std::uint64_t> frames{0};

// The clock is piecewise: from the last change of mode it runs on from base_us, either by
// frames since base_frames or by real time since base_real.
struct clock_state {
    int fps = 0;
    std::uint64_t base_us = 0;
    std::uint64_t base_frames = 0;
    steady::time_point base_real = program_start;
};
std::mutex clock_lock;
clock_state state;
std::atomic<int> fixed_fps{0};

std::uint64_t now_locked()
{
    if (state.fps)
        return state.base_us + (frames - state.base_frames) * 1'000'000ull / static_cast<unsigned>(state.fps);
    return state.base_us + static_cast<std::uint64_t>(
        std::chrono::duration_cast<std::chrono::microseconds>(steady::now() - state.base_real).count());
}

void switch_mode(int fps)
{
    std::lock_guard lock(clock_lock);
    const std::uint64_t now = now_locked();
    state = {fps, now, frames.load(), steady::now()};
    fixed_fps = fps;
}
}  // namespace

void clock_use_fixed_step(int fps)
{
    std::lock_guard lock(clock_lock);
    // From zero: a fixed-step run must not depend on how long the set-up took.
    state = {fps, 0, frames.load(), program_start};
    fixed_fps = fps;
}

void clock_hold_fixed_step(int fps) { switch_mode(fps); }
void clock_resume_real_time() { switch_mode(0); }
int clock_fixed_step() { return fixed_fps; }
void clock_frame_presented() { ++frames; }
std::uint64_t clock_frames() { return frames; }

std::uint64_t clock_now_us()
{
    std::lock_guard lock(clock_lock);
    return now_locked();
}

std::uint32_t timeGetTime() { return static_cast<std::uint32_t>(clock_now_us() / 1000); }
