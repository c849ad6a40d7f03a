#pragma once
// A frame's fingerprint: XXH3 (64 bits) over its 320 x 200 pixels as little-endian 5:6:5 words,
// the bytes the frame holds in memory on every target we build for.
#include <cstdint>

std::uint64_t frame_digest(const std::uint16_t* frame);
