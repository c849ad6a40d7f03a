#pragma once
// RIX writer: "RIX3", u16 width and height, two unused bytes, a 256-entry palette of 6-bit
// components, then the pixels, rows top first.
#include <cstdint>
#include <span>
#include <vector>

// palette: 256 x (red, green, blue) with 8-bit components; the file keeps their top six bits.
std::vector<std::uint8_t> rix_encode(int width, int height, std::span<const std::uint8_t> pixels,
                                     std::span<const std::uint8_t, 768> palette);
