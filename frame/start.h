#pragma once
// The start scene's pictures, which the loading screen draws with as well: a 16-bit background
// and 8-bit level pictures that are added onto it through one colour table.
#include <cstdint>

struct start_pictures {
    std::uint8_t* loading = nullptr;      // loading.gif, 320x200
    std::uint16_t* background = nullptr;  // startbck.jpg, 320x200
    std::uint8_t* pictures[3] = {};       // start0.gif .. start2.gif, 320x200
    std::uint16_t* colortable = nullptr;  // start_colortable: the palette of start2.gif
};
extern start_pictures start_data;

// The column the slit grows from, and the value of its bright edge.
inline constexpr int start_slit_column = 200;
inline constexpr std::uint8_t start_slit_edge = 255;

// Draws `picture` into work8 through the slit: columns 200 .. 199 + shift (shift > 0) or
// 200 + shift .. 199 (shift < 0), with the bright edge at column 200 + shift.
void start_reveal(const std::uint8_t* picture, int shift);

// The picture (0..2, or -1 for none) and the slit's shift at time t.
struct start_slit {
    int picture;
    int shift;
};
start_slit start_slit_at(float t);
