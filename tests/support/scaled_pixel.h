#pragma once
// 5:6:5 pixels scaled by w/63 the way the fades and cross-fades define it, worked out in plain
// integers, as an oracle that shares nothing with the passes' tables: each byte of the pixel
// gives its own parts (red and green's upper three bits from the high byte, green's lower three
// bits and blue from the low byte), each part c scaled to c * w / 63 and rounded to nearest.
// That quotient is never exactly a half (63 is odd, and divides c * w only when the quotient is
// whole), so (2cw + 63) / 126 rounds it as any nearest rounding does.
#include <cstdint>

inline int scaled_part(int c, int w) { return (2 * c * w + 63) / 126; }

inline std::uint16_t scaled_pixel(std::uint16_t p, int w)
{
    const int h = p >> 8, l = p & 255;
    const int red = scaled_part(h >> 3, w);
    const int green = scaled_part((h & 7) << 3, w) + scaled_part(l >> 5, w);
    const int blue = scaled_part(l & 31, w);
    return static_cast<std::uint16_t>(red << 11 | green << 5 | blue);
}

// A weighted w, B weighted 63 - w: the cross-fade of one pixel pair.
inline std::uint16_t mixed_pixel(std::uint16_t a, std::uint16_t b, int w)
{
    return static_cast<std::uint16_t>(scaled_pixel(a, w) + scaled_pixel(b, 63 - w));
}
