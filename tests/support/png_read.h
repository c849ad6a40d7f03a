#pragma once
// Reads back the show's own shots and the toolkit's pictures: 8-bit RGB or grey PNGs whose zlib stream holds stored (uncompressed)
// deflate blocks and filter byte 0 on every row. Anything else is refused with a reason, so a
// test fails clearly instead of comparing garbage.
#include <cstdint>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

struct png_rgb {
    int width = 0, height = 0;
    std::vector<std::uint8_t> rgb;  // width * height * 3
    const std::uint8_t* at(int x, int y) const { return rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3; }
};

inline png_rgb png_read_stored(const std::string& path)
{
    std::ifstream f(path, std::ios::binary);
    const std::vector<std::uint8_t> b{std::istreambuf_iterator<char>(f), {}};
    auto fail = [&](const char* why) { throw std::runtime_error(path + ": " + why); };
    auto be32 = [&](std::size_t at) {
        if (at + 4 > b.size()) fail("truncated");
        return std::uint32_t{b[at]} << 24 | std::uint32_t{b[at + 1]} << 16 | std::uint32_t{b[at + 2]} << 8 | b[at + 3];
    };
    static const std::uint8_t signature[8] = {0x89, 'P', 'N', 'G', 13, 10, 26, 10};
    if (b.size() < 8 || !std::equal(signature, signature + 8, b.begin())) fail("not a PNG");
    png_rgb out;
    std::vector<std::uint8_t> z;
    std::size_t channels = 3;
    for (std::size_t at = 8; at + 8 <= b.size();) {
        const std::uint32_t len = be32(at);
        const std::string type(b.begin() + static_cast<std::ptrdiff_t>(at + 4), b.begin() + static_cast<std::ptrdiff_t>(at + 8));
        if (at + 12 + len > b.size()) fail("chunk past the end");
        const std::size_t data = at + 8;
        if (type == "IHDR") {
            out.width = static_cast<int>(be32(data));
            out.height = static_cast<int>(be32(data + 4));
            if (b[data + 8] != 8 || (b[data + 9] != 2 && b[data + 9] != 0) || b[data + 12] != 0)
                fail("not 8-bit RGB or grey without interlace");
            channels = b[data + 9] == 2 ? 3 : 1;
        } else if (type == "IDAT") {
            z.insert(z.end(), b.begin() + static_cast<std::ptrdiff_t>(data), b.begin() + static_cast<std::ptrdiff_t>(data + len));
        }
        at += 12 + len;
    }
    if (z.size() < 2 || (z[0] & 15) != 8) fail("not a zlib stream");
    std::vector<std::uint8_t> raw;
    for (std::size_t at = 2;;) {
        if (at + 5 > z.size()) fail("deflate stream ends early");
        const std::uint8_t header = z[at];
        if ((header >> 1) != 0) fail("only stored deflate blocks are read");
        const std::size_t n = z[at + 1] | z[at + 2] << 8;
        if ((n ^ (z[at + 3] | z[at + 4] << 8)) != 0xFFFF) fail("stored block length check");
        if (at + 5 + n > z.size()) fail("stored block past the end");
        raw.insert(raw.end(), z.begin() + static_cast<std::ptrdiff_t>(at + 5), z.begin() + static_cast<std::ptrdiff_t>(at + 5 + n));
        at += 5 + n;
        if (header & 1) break;
    }
    const std::size_t row = static_cast<std::size_t>(out.width) * channels;
    if (raw.size() != (row + 1) * static_cast<std::size_t>(out.height)) fail("wrong amount of pixel data");
    for (int y = 0; y < out.height; ++y) {
        const auto* r = raw.data() + (row + 1) * static_cast<std::size_t>(y);
        if (r[0] != 0) fail("only filter 0 is read");
        if (channels == 3) {
            out.rgb.insert(out.rgb.end(), r + 1, r + 1 + row);
        } else {
            // Grey comes back as three equal channels.
            for (std::size_t i = 1; i <= row; ++i) out.rgb.insert(out.rgb.end(), 3, r[i]);
        }
    }
    return out;
}
