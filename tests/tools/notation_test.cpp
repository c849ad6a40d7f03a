// Melodies written as text become notes on beats.
#include <gtest/gtest.h>

#include "tools/velmora/audio/notation.h"

namespace {

// Each note starts where the previous one ended; "|" adds no time and a rest without a length
// takes 1 beat. So the starts are 0, 1.5, 2, 3 and 5, and the rest has pitch -1.
TEST(music_notes, reads_names_octaves_accidentals_rests_and_lengths)
{
    const auto notes = music_notes("A4:1.5 F#4:.5 | r Bb3:2 C5", 12);
    ASSERT_EQ(notes.size(), 5u);
    const int pitches[] = {81, 78, -1, 70, 84};
    const double beats[] = {0.0, 1.5, 2.0, 3.0, 5.0};
    for (std::size_t i = 0; i < notes.size(); ++i) {
        EXPECT_EQ(notes[i].pitch, pitches[i]) << i;
        EXPECT_DOUBLE_EQ(notes[i].beat, beats[i]) << i;
    }
    EXPECT_DOUBLE_EQ(notes[3].len, 2.0);
}

TEST(music_notes, refuses_what_is_not_a_note)
{
    // H is no note name, A and Cb have no octave, and x is no length; each must throw
    // invalid_argument.
    for (const char* bad : {"H4", "A", "A4:x", "Cb"}) EXPECT_THROW(music_notes(bad), std::invalid_argument) << bad;
}

}  // namespace
