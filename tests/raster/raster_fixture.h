#pragma once
// Targets and textures for the rasterizer tests: a 320x200 16-bit and 8-bit frame, and 256x256
// textures, with tri_state pointed at them.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "geometry/numeric.h"
#include "raster/tri.h"

struct raster_fixture : ::testing::Test {
    std::vector<std::uint16_t> frame16 = std::vector<std::uint16_t>(320 * 200, 0);
    std::vector<std::uint8_t> frame8 = std::vector<std::uint8_t>(320 * 200, 0);
    std::vector<std::uint16_t> tex16 = std::vector<std::uint16_t>(65536);
    std::vector<std::uint8_t> tex8 = std::vector<std::uint8_t>(65536);
    std::vector<std::uint16_t> colours = std::vector<std::uint16_t>(256);

    void SetUp() override
    {
        // Every texel of the 16-bit texture names itself: (v << 8) | u.
        for (int i = 0; i < 65536; ++i) tex16[i] = static_cast<std::uint16_t>(i);
        for (int i = 0; i < 256; ++i) colours[i] = static_cast<std::uint16_t>(0x8000 | i * 3);
        tri_state.tex16 = tex16.data();
        tri_state.tex8 = tex8.data();
        tri_state.colour_table = colours.data();
        target16();
    }
    void TearDown() override { set_round_mode(round_mode::nearest); }

    void target16() { tri_set_target(frame16.data(), 320, 200, 2); }
    void target8() { tri_set_target(frame8.data(), 320, 200, 1); }

    void draw(tri_vertex a, tri_vertex b, tri_vertex c, span_filler filler = span_tex16)
    {
        tri_state.slot[0] = a;
        tri_state.slot[1] = b;
        tri_state.slot[2] = c;
        tri_state.filler = filler;
        tri_draw();
    }

    // Columns written in one row of the 16-bit frame, drawn over a background of 0xFFFF with
    // a texture that never holds 0xFFFF... except texel (255, 255): tests keep clear of it.
    std::vector<int> written_columns(int row) const
    {
        std::vector<int> cols;
        for (int x = 0; x < 320; ++x)
            if (frame16[row * 320 + x] != 0xFFFF) cols.push_back(x);
        return cols;
    }
    std::vector<int> written_rows() const
    {
        std::vector<int> rows;
        for (int y = 0; y < 200; ++y)
            if (!written_columns(y).empty()) rows.push_back(y);
        return rows;
    }
};
