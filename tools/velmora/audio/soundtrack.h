#pragma once
// The show's soundtrack as 44.1 kHz 16-bit stereo PCM.
#include <cstdint>
#include <vector>

inline constexpr int soundtrack_rate = 44100;
inline constexpr double soundtrack_seconds = 260.0;

std::vector<std::int16_t> render_soundtrack();
