// PNG files in the browser build, which has no libpng: the image data goes into stored
// (uncompressed) deflate blocks. The files are larger, but any PNG reader takes them; shots land
// in the page's in-memory file system.
#include "platform/png_write.h"

#include <array>

namespace {

// CRC-32 of PNG chunks (polynomial 0xEDB88320, reflected), table built once.
std::uint32_t crc32(const std::uint8_t* data, std::size_t size, std::uint32_t crc = 0)
{
    // Built on the first call only. Each entry is the CRC of one byte value after eight
    // shift-and-xor steps.
    static const auto table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[n] = c;
        }
        return t;
    }();
    // Inverting on entry and on exit gives the standard all-ones start and final xor. Passing an
    // earlier result as crc continues that running CRC.
    crc = ~crc;
    for (std::size_t i = 0; i < size; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void put32(std::vector<std::uint8_t>& out, std::uint32_t v)
{
    // Most significant byte first, as PNG lengths, sizes and CRCs need.
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<std::uint8_t>(v >> shift));
}

void chunk(std::vector<std::uint8_t>& out, const char* type, const std::vector<std::uint8_t>& body)
{
    put32(out, static_cast<std::uint32_t>(body.size()));
    // The CRC covers the type and the body but not the length written just before them.
    const std::size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), body.begin(), body.end());
    put32(out, crc32(out.data() + start, out.size() - start));
}

std::vector<std::uint8_t> encode(int width, int height, int colour_type, int channels,
                                 std::span<const std::uint8_t> pixels)
{
    const std::size_t row = static_cast<std::size_t>(width) * static_cast<std::size_t>(channels);
    // Non-positive sizes, or a span that is not exactly width*channels*height bytes, give an empty
    // vector.
    if (width <= 0 || height <= 0 || pixels.size() != row * static_cast<std::size_t>(height)) return {};
    // Scan lines, each behind filter type 0.
    std::vector<std::uint8_t> raw;
    raw.reserve((row + 1) * static_cast<std::size_t>(height));
    for (int y = 0; y < height; ++y) {
        raw.push_back(0);
        const auto line = pixels.subspan(static_cast<std::size_t>(y) * row, row);
        raw.insert(raw.end(), line.begin(), line.end());
    }
    // zlib stream: header, stored blocks of at most 65535 bytes, Adler-32.
    std::vector<std::uint8_t> z = {0x78, 0x01};
    for (std::size_t at = 0; at < raw.size() || at == 0;) {
        // For example, 640x480 RGB gives rows of 1921 bytes with the filter byte, so 922080 raw
        // bytes. That makes 14 full blocks of 65535 and a last block of 4590.
        const std::size_t n = std::min<std::size_t>(65535, raw.size() - at);
        const bool last = at + n == raw.size();
        // Bit 0 marks the final block and bits 1-2 at zero choose a stored block. The remaining
        // bits pad to the byte boundary that stored blocks need.
        z.push_back(last ? 1 : 0);
        z.push_back(static_cast<std::uint8_t>(n)), z.push_back(static_cast<std::uint8_t>(n >> 8));
        // The length goes in little-endian, followed by its ones' complement, as deflate requires.
        z.push_back(static_cast<std::uint8_t>(~n)), z.push_back(static_cast<std::uint8_t>(~n >> 8));
        z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
                 raw.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
        if (last) break;
    }
    std::uint32_t a = 1, b = 0;
    // Adler-32 of the uncompressed scan lines, written with the b sum in the high half.
    for (std::uint8_t byte : raw) a = (a + byte) % 65521, b = (b + a) % 65521;
    put32(z, b << 16 | a);

    std::vector<std::uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<std::uint8_t> header;
    put32(header, static_cast<std::uint32_t>(width));
    put32(header, static_cast<std::uint32_t>(height));
    // Bit depth 8, then compression, filter and interlace methods, all 0.
    header.insert(header.end(), {8, static_cast<std::uint8_t>(colour_type), 0, 0, 0});
    chunk(out, "IHDR", header);
    chunk(out, "IDAT", z);
    chunk(out, "IEND", {});
    return out;
}

}  // namespace

std::vector<std::uint8_t> png_encode_rgb(int width, int height, std::span<const std::uint8_t> rgb)
{
    // Colour type 2 is truecolour, three bytes per pixel.
    return encode(width, height, 2, 3, rgb);
}

std::vector<std::uint8_t> png_encode_grey(int width, int height, std::span<const std::uint8_t> grey)
{
    // Colour type 0 is greyscale, one byte per pixel.
    return encode(width, height, 0, 1, grey);
}
