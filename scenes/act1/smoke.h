#pragma once
// The smoke scene (88.4 to 100.0 s): a 256x256 smoke texture advected every frame by a
// displacement field of four script formulas and mixed back with its source, shown through a
// brightness-weighted mask over a background, with the four words of the dedication revealed
// behind a glowing edge.
#include <array>
#include <cstdint>

#include "script/expr.h"

struct smoke_formula {
    float a0 = 0, da = 0, ka = 0;  // start value, step per row, time factor
    expr_fn fn = nullptr;
};

struct smoke_data {
    std::uint8_t* words[4] = {};           // tribute.gif, to.gif, orven.gif, tulke.gif
    std::uint16_t* word_colours = nullptr;  // from tribute.gif's palette
    std::uint16_t* source = nullptr;        // smokemap.jpg, 256x256
    std::uint16_t* background = nullptr;    // smokback.jpg
    std::uint8_t* mask = nullptr;           // fogfmap.gif, 0..63
    std::uint16_t* latest = nullptr;        // P: the result of the last step
    std::uint16_t* older = nullptr;         // D: written by the next step
    std::uint8_t* or_fade = nullptr;        // (k, l) = l * k / 63
    std::uint8_t* glow = nullptr;           // (k, j) = j * k / 64
    std::array<smoke_formula, 4> formulas;  // A, B, C, D
    std::array<float, 6> times{};           // t0..t5
    std::array<std::int16_t, 256> x_rows{};  // X: added to a texel's column index
    std::array<std::int16_t, 256> y_rows{};  // Y: row i's base index, shifted
};
extern smoke_data smoke;

// Builds the or-fade, glow and halving tables on the internal heap.
void smoke_tables_build();
// Reads the four formula groups and the six word times of smoke.scr from the script cursor.
void smoke_read_script();

void smoke_step(float h);
// The step's time value e milliseconds into the scene: 0.01 * e, formed in double and rounded
// once to float. The smoke feeds back on itself, so a float step off here grows frame by frame.
inline float smoke_time(std::uint32_t e) { return static_cast<float>(0.01 * e); }
// The word being revealed at s (-1: none) and its edge's column (0..320): word j from t_j to
// t_j+1, the edge moving across the frame in that time.
struct smoke_reveal {
    int word;
    int edge;
};
smoke_reveal smoke_reveal_at(float s);
void word_frame(int j, int b);
// The glowing reveal edge at column b, in place on work8.
void word_glow(int b, std::uint8_t* frame);
void or_fade8(int level, const std::uint8_t* src, std::uint8_t* dst);

// One frame at s seconds, e milliseconds into the scene; returns the frame to present.
std::uint16_t* smoke_frame(float s, std::uint32_t e);
// The scene's set-up: clears frame 0 and work8.
void smoke_begin();
