#pragma once
// The show's soundtrack as 44.1 kHz 16-bit stereo PCM: a piece in D minor whose sections change
// on the scene boundaries of the timeline.
#include <cstdint>
#include <vector>

inline constexpr int soundtrack_rate = 44100;
inline constexpr double soundtrack_seconds = 260.0;

// The times in seconds at which the music changes section and opens it with a hit: the scene
// boundaries, the Julia scene's burst (197 s) and the plants' second and third sub-scenes.
inline constexpr double soundtrack_boundaries[] = {5.0,   31.0,  57.0,  88.4,  100.0, 129.0, 152.2, 158.3,
                                                   165.0, 178.0, 197.0, 200.0, 204.0, 214.5, 221.0, 242.0};

std::vector<std::int16_t> render_soundtrack();
