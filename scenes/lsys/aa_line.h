#pragma once
// Anti-aliased lines that add light to a 320-pixel-wide 5:6:5 frame: 16.16 endpoints clipped to
// x 1..318 and y 1..198, then one step per column (x-major) or per row (y-major) that splits a
// shade between the two pixels the line passes between.
#include <cstdint>

#include "platform/pixel_format.h"

// P + Q per 5:6:5 field: a field that overflows becomes full, and the carry it made still
// reaches the next field up (as on the pair path, where it is a saturating 32-bit add).
constexpr std::uint16_t add565(std::uint16_t p, std::uint16_t q)
{
    return static_cast<std::uint16_t>(sat_add_pair(p, q));
}

// Draws nothing for a line that lies outside the window, is exactly horizontal or vertical, or
// has a coordinate that is not a number or does not fit 16.16.
void aa_line_add(float x0, float y0, float x1, float y1, const std::uint16_t* shade, std::uint16_t* frame);
