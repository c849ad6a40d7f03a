#pragma once
// The wave scene (200.0 to 204.0 s) and its renderer, which the Julia scene also uses from
// 197 s: a 256x256 picture seen through two drifting wave height fields (turned half a turn,
// shifted by four times the heights, lit by their sum), mixed a quarter at a time into a
// displaced copy of the previous result, so the water leaves a flowing trail. Four formulas
// of "wffunc.exp" drive the displacement.
#include <array>
#include <cstdint>

#include "scenes/late/ripple_offsets.h"
#include "script/expr.h"

// One displacement formula: f(start + rate * w + step * i) for table entry i at w seconds.
struct wave_group {
    float start = 0, step = 0, rate = 0;
    expr_fn fn = nullptr;
};

struct wave_data {
    std::uint8_t* cross = nullptr;  // cross.gif, 256x256, 64 KB aligned
    std::uint8_t* map = nullptr;  // wavemap.gif, 256x256 heights, 64 KB aligned
    std::uint16_t* shade = nullptr;  // 64 levels x 256 lit colours of cross.gif's palette
    std::uint16_t* texture = nullptr;  // this frame's lit, refracted picture, 256x256
    std::uint16_t* prev = nullptr;  // the feedback frames, swapped after every frame
    std::uint16_t* next = nullptr;
    std::array<std::uint16_t, 256> dy{};  // per column: the column, plus a row offset in the high byte
    std::array<std::uint16_t, 256> dx{};  // per row: the row in the high byte, plus a column offset
    std::array<wave_group, 4> groups{};
};
extern wave_data wave;

// Reads the four groups (start, step, rate, formula) from the script cursor and compiles the
// formulas; a formula that does not compile is fatal with its error's message.
void wave_read_script();
void wave_load();

using wave_offsets = ripple_offsets;
// The wave maps' offsets at w seconds after 197 s.
wave_offsets wave_offsets_at(float w);
// The displacement tables at w seconds after 197 s.
void wave_tables(float w);
// The lit, refracted picture for the given offsets (every texel but the last).
void wave_texture_build(const wave_offsets& o);
// Blends a quarter of the texture into the displaced previous frame.
void wave_feedback();

// One frame at demo time t into the 320x200 frame dst: tables, texture, feedback, the tile
// copied out, and the feedback frames swapped.
void wave_frame_at(float t, std::uint16_t* dst);
// The same at the clock's own time.
void wave_frame(std::uint16_t* dst);
// The weight of the L-system background in the last second: 0 at 203.0 s, 63 at 204.0 s.
int wave_fade_level(float t);
// The wave scene's frame at t: the water, fading into the L-system background in the last second.
std::uint16_t* wave_scene_frame(float t);
