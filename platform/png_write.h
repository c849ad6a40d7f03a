#pragma once
// PNG files of shots and tool output (8-bit RGB or grey): encoded through libpng natively and by a
// small stored-block encoder in the browser; the rest is shared.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

std::vector<std::uint8_t> png_encode_rgb(int width, int height, std::span<const std::uint8_t> rgb);
std::vector<std::uint8_t> png_encode_grey(int width, int height, std::span<const std::uint8_t> grey);
// Engine frame to RGB, each field widened by repeating its top bits.
std::vector<std::uint8_t> rgb_from_565(std::span<const std::uint16_t> pixels);
bool png_write_file(const std::string& path, const std::vector<std::uint8_t>& bytes);
