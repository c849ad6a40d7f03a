#pragma once
// The engine's one frame format is 16-bit 5:6:5 (red 15-11, green 10-5, blue 4-0). This file
// turns finished frames into the display's own format and holds the frame-composition passes
// that work on two pixels per 32-bit word (the lower address in the low half).
#include <cstddef>
#include <cstdint>
#include <cstring>

struct pixel_layout {
    int bits;
    std::uint32_t red_mask, green_mask, blue_mask, alpha_mask;
    bool operator==(const pixel_layout&) const = default;
};

inline constexpr pixel_layout engine_layout{16, 0xF800, 0x07E0, 0x001F, 0};

// (source frame, source bytes per line, rows, destination, destination pitch in bytes)
using pixel_converter = void (*)(const std::uint16_t* src, int src_bytes_per_line, int rows,
                                 void* dst, int dst_pitch);

struct converter_row {
    pixel_layout engine;
    pixel_layout display;
    pixel_converter convert;
};

inline constexpr int converter_count = 10;
extern const converter_row converter_table[converter_count];

// The converter of the first row that matches both formats exactly, or null.
pixel_converter dx_findconverter(const pixel_layout& engine, const pixel_layout& display);

// One engine pixel through a lookup layout (rows 1-4), for tests and the capture path.
std::uint32_t convert_lookup_pixel(int layout_row, std::uint16_t p);

void sat_add8(const std::uint8_t* src, std::size_t frame_bytes, const std::uint16_t* addend,
              const std::uint16_t* colortable, std::uint16_t* dst);
void sat_add16(const std::uint16_t* a, const std::uint16_t* b, std::size_t frame_bytes,
               std::uint16_t* dst);
void or16(const std::uint16_t* a, const std::uint16_t* b, std::size_t frame_bytes, std::uint16_t* dst);
// The four-neighbour softening of rows 1..198, columns 1..318; the border is not written.
// dst is a different frame from src.
void smooth16(const std::uint16_t* src, std::uint16_t* dst);

// Two adjacent pixels as one word, the lower address in the low half.
inline std::uint32_t load_pair(const std::uint16_t* p)
{
    std::uint32_t w;
    std::memcpy(&w, p, 4);
    return w;
}
inline void store_pair(std::uint16_t* p, std::uint32_t w) { std::memcpy(p, &w, 4); }

// The saturating sum of two words of two pixels each: an overflowing field is set to its
// maximum, and its carry still lands in the next field up (the first red's carry in the
// second pixel's blue).
constexpr std::uint32_t sat_add_pair(std::uint32_t a, std::uint32_t b)
{
    const std::uint32_t s = a + b;
    const std::uint32_t carry_out = s < a ? 1u : 0u;
    const std::uint32_t w = a ^ b ^ s;
    // Without branches: a set carry bit becomes an all-ones field mask.
    auto fill = [](std::uint32_t bit, std::uint32_t field) { return (0u - bit) & field; };
    return s | fill(w >> 5 & 1, 0x1F) | fill(w >> 11 & 1, 0x7E0) | fill(w >> 16 & 1, 0xF800) |
           fill(w >> 21 & 1, 0x1F0000) | fill(w >> 27 & 1, 0x7E00000) | fill(carry_out, 0xF8000000);
}
