#pragma once
// MP3 encoding of 16-bit PCM through LAME (constant bit rate, the same bytes every run).
#include <cstdint>
#include <span>
#include <vector>

// `interleaved` holds `channels` (1 or 2) samples a frame.
std::vector<std::uint8_t> mp3_encode(std::span<const std::int16_t> interleaved, int channels, int rate, int kbps);
inline std::vector<std::uint8_t> mp3_encode_stereo(std::span<const std::int16_t> interleaved, int rate, int kbps)
{
    return mp3_encode(interleaved, 2, rate, kbps);
}
