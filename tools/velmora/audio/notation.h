#pragma once
// Melodies written as text: "A4:1.5 F4:.5 D5 r:2 | ...": a note name with its octave (C4 is middle
// C, "#" and "b" for sharps and flats) or "r" for a rest, then ":" and the length in beats (1 when
// left out). Bar lines "|" are only for the reader.
#include <string_view>
#include <vector>

struct music_note {
    double beat, len;
    int pitch;  // MIDI number, -1 for a rest
};

std::vector<music_note> music_notes(std::string_view text, int transpose = 0);
