/*
 * Builds a PNG file in memory with no compression. The scanlines, each led by filter byte 0, are
 * wrapped in a zlib stream made only of stored blocks and closed by an Adler-32 checksum. That
 * stream goes into an IDAT chunk between IHDR and IEND, and each chunk carries its own CRC-32. The
 * RGB and grey entry points differ only in channel count, and the finished bytes can then be
 * written to a file.
 */
#include "platform/png_write.h"

#include <algorithm>
#include <array>
#include <cstdio>

namespace {

// CRC-32 table for the reflected polynomial 0xEDB88320, built at compile time and read one byte at
// a time by chunk().
constexpr std::array<std::uint32_t, 256> crc_table = [] {
    std::array<std::uint32_t, 256> t{};
    for (std::uint32_t n = 0; n < 256; ++n) {
        std::uint32_t c = n;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
        t[n] = c;
    }
    return t;
}();

void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    // Most significant byte first, as PNG stores every integer: 0x01020304 becomes 01 02 03 04.
    for (int s = 24; s >= 0; s -= 8) out.push_back(static_cast<std::uint8_t>(v >> s));
}

void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& data)
{
    put32(out, static_cast<std::uint32_t>(data.size()));
    // The CRC covers the type and data but not the length, so it starts after the length is
    // written.
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    std::uint32_t c = 0xFFFFFFFFu;
    for (std::size_t i = start; i < out.size(); ++i) c = crc_table[(c ^ out[i]) & 0xFF] ^ (c >> 8);
    put32(out, c ^ 0xFFFFFFFFu);
}

// channels 3 is RGB (colour type 2), 1 is grey (colour type 0).
std::vector<std::uint8_t> png_encode(int width, int height, std::span<const std::uint8_t> rgb, int channels)
{
    // Raw scanlines, each with filter byte 0.
    std::vector<std::uint8_t> raw;
    // Expects rgb to hold row × height bytes; a 320-wide RGB image has rows of 960 bytes, 961 with
    // the filter byte.
    const std::size_t row = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    raw.reserve((row + 1) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        raw.insert(raw.end(), rgb.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(y)),
                   rgb.begin() + static_cast<std::ptrdiff_t>(row * static_cast<std::size_t>(y + 1)));
    }
    // zlib stream of stored blocks (at most 65,535 bytes each) and the Adler-32 of the raw data.
    std::vector<std::uint8_t> z = {0x78, 0x01};
    // With no data, the empty check still emits one final empty block, because a stream needs at
    // least one block.
    for (std::size_t pos = 0; pos < raw.size() || raw.empty();) {
        // Stored blocks hold at most 65,535 bytes, so 192,200 raw bytes split into 65,535, 65,535
        // and a final 61,130.
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - pos);
        const bool last = pos + n == raw.size();
        // Bit 0 marks the final block; block type bits 00 mean stored.
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<std::uint8_t>(n));
        z.push_back(static_cast<std::uint8_t>(n >> 8));
        // The stored-block header repeats the length as its one's complement.
        z.push_back(static_cast<std::uint8_t>(~n));
        z.push_back(static_cast<std::uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(pos), raw.begin() + static_cast<std::ptrdiff_t>(pos + n));
        pos += n;
        if (last) break;
    }
    // Adler-32 runs over the uncompressed bytes modulo 65521 and puts b in the high half.
    std::uint32_t a = 1, b = 0;
    for (std::uint8_t v : raw) {
        a = (a + v) % 65521;
        b = (b + a) % 65521;
    }
    put32(z, b << 16 | a);

    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    std::vector<std::uint8_t> header;
    put32(header, static_cast<std::uint32_t>(width));
    put32(header, static_cast<std::uint32_t>(height));
    // 8 bits, RGB or grey, deflate, no filter, no interlace
    header.insert(header.end(), {8, static_cast<std::uint8_t>(channels == 3 ? 2 : 0), 0, 0, 0});
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    return out;
}

}  // namespace

std::vector<std::uint8_t> png_encode_rgb(int width, int height, std::span<const std::uint8_t> rgb)
{
    return png_encode(width, height, rgb, 3);
}

std::vector<std::uint8_t> png_encode_grey(int width, int height, std::span<const std::uint8_t> grey)
{
    return png_encode(width, height, grey, 1);
}

std::vector<std::uint8_t> rgb_from_565(std::span<const std::uint16_t> pixels)
{
    std::vector<std::uint8_t> rgb;
    rgb.reserve(pixels.size() * 3);
    for (std::uint16_t p : pixels) {
        const unsigned r = p >> 11, g = (p >> 5) & 63, b = p & 31;
        // Repeating the top bits in the low ones maps 31 to 255 and green 63 to 255, while 0 stays
        // 0.
        rgb.push_back(static_cast<std::uint8_t>(r << 3 | r >> 2));
        rgb.push_back(static_cast<std::uint8_t>(g << 2 | g >> 4));
        rgb.push_back(static_cast<std::uint8_t>(b << 3 | b >> 2));
    }
    return rgb;
}

bool png_write_file(const std::string& path, const std::vector<std::uint8_t>& bytes)
{
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // Fails when the write is short or the close fails.
    return std::fclose(f) == 0 && ok;
}
