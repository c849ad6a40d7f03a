#pragma once
// Reads back the show's own shots: 8-bit RGB PNGs whose zlib stream holds stored blocks only.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

struct rgb_image {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;  // empty when the file could not be read
    const std::uint8_t* at(int x, int y) const { return &rgb[(static_cast<std::size_t>(y) * width + x) * 3]; }
};

inline rgb_image read_shot(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    const std::vector<std::uint8_t> b{std::istreambuf_iterator<char>(f), {}};
    rgb_image img;
    auto be32 = [&](std::size_t at) {
        return std::uint32_t(b[at]) << 24 | std::uint32_t(b[at + 1]) << 16 | std::uint32_t(b[at + 2]) << 8 | b[at + 3];
    };
    std::vector<std::uint8_t> z;
    for (std::size_t at = 8; at + 12 <= b.size();) {
        const std::uint32_t len = be32(at);
        const std::string type(b.begin() + static_cast<std::ptrdiff_t>(at + 4), b.begin() + static_cast<std::ptrdiff_t>(at + 8));
        if (at + 12 + len > b.size()) return {};
        if (type == "IHDR") {
            img.width = static_cast<int>(be32(at + 8));
            img.height = static_cast<int>(be32(at + 12));
        } else if (type == "IDAT") {
            z.insert(z.end(), b.begin() + static_cast<std::ptrdiff_t>(at + 8), b.begin() + static_cast<std::ptrdiff_t>(at + 8 + len));
        }
        at += 12 + len;
    }
    std::vector<std::uint8_t> raw;
    for (std::size_t at = 2; at + 5 <= z.size();) {
        const bool last = z[at] & 1;
        const std::size_t n = z[at + 1] | z[at + 2] << 8;
        if ((z[at] & 6) != 0 || at + 5 + n > z.size()) return {};  // only stored blocks
        raw.insert(raw.end(), z.begin() + static_cast<std::ptrdiff_t>(at + 5), z.begin() + static_cast<std::ptrdiff_t>(at + 5 + n));
        at += 5 + n;
        if (last) break;
    }
    const std::size_t row = static_cast<std::size_t>(img.width) * 3;
    if (raw.size() != (row + 1) * static_cast<std::size_t>(img.height)) return {};
    for (int y = 0; y < img.height; ++y)
        img.rgb.insert(img.rgb.end(), raw.begin() + static_cast<std::ptrdiff_t>(y * (row + 1) + 1),
                       raw.begin() + static_cast<std::ptrdiff_t>((y + 1) * (row + 1)));
    return img;
}
