#pragma once
// GIF writer for the simple files the show reads: the header, a 256-entry global colour table, one
// image descriptor right after it (no extensions, no local table, no interlace) and 8-bit LZW data.
#include <cstdint>
#include <span>
#include <vector>

// pixels: width x height palette indices, rows top first; palette: 256 x (red, green, blue), 8 bits.
std::vector<std::uint8_t> gif_encode(int width, int height, std::span<const std::uint8_t> pixels,
                                     std::span<const std::uint8_t, 768> palette);
