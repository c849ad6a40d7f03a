/*
 * Writes a RIX3 image: a 10-byte header with little-endian width and height, the palette cut to
 * 6-bit components, then the index bytes unchanged.
 */
#include "tools/velmora/writers/rix_write.h"

#include <stdexcept>

std::vector<std::uint8_t> rix_encode(int width, int height, std::span<const std::uint8_t> pixels,
                                     std::span<const std::uint8_t, 768> palette)
{
    if (width < 1 || height < 1 || width > 65535 || height > 65535 ||
        pixels.size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height))
        throw std::invalid_argument("rix_encode: picture size does not match its pixels");
    // The last two bytes, 0xAF and 0x00, fill the two header bytes that the file leaves unused.
    std::vector<std::uint8_t> out = {'R', 'I', 'X', '3',
                                     static_cast<std::uint8_t>(width & 0xFF), static_cast<std::uint8_t>(width >> 8),
                                     static_cast<std::uint8_t>(height & 0xFF), static_cast<std::uint8_t>(height >> 8),
                                     0xAF, 0x00};
    // 778 = 10 header bytes + 768 palette bytes.
    out.reserve(778 + pixels.size());
    // Keeps the top six bits, so 255 becomes 63.
    for (std::uint8_t c : palette) out.push_back(static_cast<std::uint8_t>(c >> 2));
    out.insert(out.end(), pixels.begin(), pixels.end());
    return out;
}
