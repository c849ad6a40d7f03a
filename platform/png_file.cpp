// The parts of PNG output that do not depend on the encoder, shared by the native (libpng) and the
// browser encoder.
#include <cstdio>

#include "platform/png_write.h"

std::vector<std::uint8_t> rgb_from_565(std::span<const std::uint16_t> pixels)
{
    std::vector<std::uint8_t> rgb;
    rgb.reserve(pixels.size() * 3);
    for (std::uint16_t p : pixels) {
        const unsigned r = p >> 11, g = (p >> 5) & 63, b = p & 31;
        rgb.push_back(static_cast<std::uint8_t>(r << 3 | r >> 2));
        rgb.push_back(static_cast<std::uint8_t>(g << 2 | g >> 4));
        rgb.push_back(static_cast<std::uint8_t>(b << 3 | b >> 2));
    }
    return rgb;
}

bool png_write_file(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    if (bytes.empty()) return false;
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}
