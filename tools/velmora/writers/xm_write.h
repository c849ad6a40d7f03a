#pragma once
// FastTracker 2 module ("XM") writer: patterns of packed notes, one sample per instrument, 16-bit
// delta-coded sample data. Players recognise the format by its first bytes, whatever the file's name.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

struct xm_cell {
    std::uint8_t note = 0;        // 1..96 (C-0..B-7), 97 key off, 0 none
    std::uint8_t instrument = 0;  // 1-based, 0 none
    std::uint8_t volume = 0;      // volume column: 0x10..0x50 set volume 0..64, 0 none
    std::uint8_t effect = 0;
    std::uint8_t param = 0;
};

struct xm_pattern {
    int rows = 64;
    std::vector<xm_cell> cells;  // rows x channels, row by row
};

struct xm_envelope_point {
    std::uint16_t tick;
    std::uint16_t value;  // 0..64
};

struct xm_instrument {
    std::string name;
    std::vector<std::int16_t> samples;
    int rate_at_c4 = 8363;  // playback rate in Hz for note C-4 (49)
    int loop_start = 0;     // in samples; loop_length 0 means no loop
    int loop_length = 0;
    int volume = 64;
    int panning = 128;
    std::vector<xm_envelope_point> volume_envelope;  // empty: none
    int sustain_point = -1;                          // index into the envelope, -1: none
    int fadeout = 0;
};

struct xm_module {
    std::string name;
    int channels = 8;
    int speed = 6;  // ticks per row
    int bpm = 125;
    int restart = 0;
    std::vector<std::uint8_t> orders;
    std::vector<xm_pattern> patterns;
    std::vector<xm_instrument> instruments;
};

std::vector<std::uint8_t> xm_encode(const xm_module& module);

// What a player sees first in an XM file, read back for checks.
struct xm_layout {
    int orders = 0;
    int channels = 0;
    int speed = 0;
    int bpm = 0;
    std::vector<int> order_rows;  // rows of the pattern at each order
};
// Returns false when the bytes are not an XM file this writer could have made.
bool xm_read_layout(const std::vector<std::uint8_t>& bytes, xm_layout& layout);
