#pragma once
// A small module for audio tests: `orders` orders of one pattern of `rows` rows, a note every
// 4 rows on a looping square wave, at `speed` ticks a row and 125 BPM (20 ms a tick).
#include <cstdint>
#include <vector>

#include "tools/velmora/writers/xm_write.h"

inline std::vector<std::uint8_t> tiny_module(int orders, int rows, int speed = 3)
{
    xm_module m;
    m.name = "test";
    m.channels = 2;
    m.speed = speed;
    m.bpm = 125;
    m.orders.assign(static_cast<std::size_t>(orders), 0);
    xm_pattern p;
    p.rows = rows;
    p.cells.resize(static_cast<std::size_t>(rows) * 2);
    for (int r = 0; r < rows; r += 4) p.cells[static_cast<std::size_t>(r) * 2] = {49, 1, 0, 0, 0};
    m.patterns.push_back(p);
    xm_instrument square;
    square.name = "square";
    for (int i = 0; i < 64; ++i) square.samples.push_back(i < 32 ? 12000 : -12000);
    square.loop_length = 64;
    m.instruments.push_back(square);
    return xm_encode(m);
}
