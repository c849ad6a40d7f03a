#pragma once
// MP3 encoding of 16-bit stereo PCM through LAME (constant bit rate, the same bytes every run).
#include <cstdint>
#include <span>
#include <vector>

std::vector<std::uint8_t> mp3_encode_stereo(std::span<const std::int16_t> interleaved, int rate, int kbps);
