/*
 * Splits the melody text into words at spaces, skipping bar lines, and turns each word into a note
 * or rest whose start is the running sum of the earlier lengths, in beats from zero.
 */
#include "tools/velmora/audio/notation.h"

#include <algorithm>
#include <charconv>
#include <stdexcept>
#include <string>

std::vector<music_note> music_notes(std::string_view text, int transpose)
{
    std::vector<music_note> out;
    double beat = 0.0;
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '|') {
            ++i;
            continue;
        }
        const std::size_t end = std::min(text.find(' ', i), text.size());
        const std::string_view word = text.substr(i, end - i);
        i = end;
        const std::size_t colon = word.find(':');
        const std::string_view name = word.substr(0, colon);
        // A word without a colon lasts one beat.
        double len = 1.0;
        // from_chars reads the same way in every locale.
        if (colon != std::string_view::npos &&
            std::from_chars(word.data() + colon + 1, word.data() + word.size(), len).ec != std::errc())
            throw std::invalid_argument("music_notes: bad length in " + std::string(word));
        int pitch = -1;
        if (name != "r") {
            // Semitones above C for each letter, indexed by the letter minus 'A'.
            static const int steps[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
            if (name.size() < 2 || name[0] < 'A' || name[0] > 'G') throw std::invalid_argument("music_notes: bad note " + std::string(word));
            int pc = steps[name[0] - 'A'];
            std::size_t k = 1;
            if (name[k] == '#') ++pc, ++k;
            else if (name[k] == 'b') --pc, ++k;
            if (k >= name.size() || name[k] < '0' || name[k] > '9') throw std::invalid_argument("music_notes: bad octave in " + std::string(word));
            // Octave 4 starts at MIDI 60, so A4 gives 12 x 5 + 9 = 69; a flat on C lowers it into
            // the octave below.
            pitch = 12 * (name[k] - '0' + 1) + pc + transpose;
        }
        out.push_back({beat, len, pitch});
        // Rests advance the beat too.
        beat += len;
    }
    return out;
}
