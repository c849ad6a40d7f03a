#pragma once
// The program's one source of time. In real time it is a monotonic clock; in fixed-step mode
// it advances by exactly one step per presented frame and nothing waits, so every run of the
// show sees the same times.
#include <cstdint>

// The whole run on a fixed step: time is frames * 1/fps from the program's start.
void clock_use_fixed_step(int frames_per_second);
// A stretch on a fixed step inside a real-time run (the frames before a chosen start time), and
// the way back to real time. Both carry on from the time the clock shows, so it never jumps.
void clock_hold_fixed_step(int frames_per_second);
void clock_resume_real_time();
int clock_fixed_step();  // frames per second, 0 in real time
// Counts one presented frame; in fixed-step mode this is what moves time forward.
void clock_frame_presented();
std::uint64_t clock_frames();
// Microseconds since the program started: real, or frames * 1e6 / fps.
std::uint64_t clock_now_us();

// Millisecond clock kept in unsigned 32 bits (wraps like the system timer it stands in for).
std::uint32_t timeGetTime();
// The system timer's resolution is already fine here; the calls keep the shutdown order visible.
inline void timeBeginPeriod(unsigned) {}
inline void timeEndPeriod(unsigned) {}
