#pragma once
// The fog (scene 9, to 165.0 s, and the fog the L-system ball scene wipes in from 154.3 s): a
// 256x256 texture fed back into itself every frame through a displacement field of four compiled
// formulas, a quarter of the still texture mixed into three quarters of the displaced state,
// shown with its columns wrapping across the frame and smeared toward the centre.
#include <array>
#include <cstdint>

#include "script/expr.h"

struct fog_group {
    float start = 0, step = 0, rate = 0;
    expr_fn fn = nullptr;
};

struct fog_data {
    std::uint8_t* wipe_map = nullptr;  // fogoutsh.gif, 0..64
    std::uint16_t* texture = nullptr;  // fogmap.jpg, 256x256 (T)
    std::uint16_t* buffers[2] = {};  // the fog state, 256x256 each
    int input = 0;  // the buffer read by the next warp
    std::array<fog_group, 4> groups;
    std::array<std::uint16_t, 256> col{};  // fog_col: column c fetches from col[c] + row[r]
    std::array<std::uint16_t, 256> row{};  // fog_row
    std::uint16_t* zoom_map = nullptr;  // fog_zoom_map: 0.8 of the way toward the centre
};
extern fog_data fog;

inline constexpr int fog_first_row = 28;  // rows 28..227 of the state are warped and shown
inline constexpr int fog_shown_rows = 200;

// Reads the four groups of a formula file from the script cursor; `name` goes into the messages.
void fog_read_groups(const char* name);
// Fills fog.zoom_map (already allocated).
void fog_zoom_map_build();
// fog_col and fog_row for clock time t.
void fog_tables(double t);
// One feedback step from buffer `in` into buffer `out`, rows 28..227.
void fog_warp(const std::uint16_t* in, std::uint16_t* out);
// The 200 shown rows of a state into a 320x200 frame, the columns wrapping: 224..255, 0..255, 0..31.
void fog_blit(const std::uint16_t* state, std::uint16_t* frame);
// One fog frame for clock time t (what fog_draw does with the clock's reading).
void fog_frame(double t, std::uint16_t* frame);
// One fog frame into a 320x200 frame at the clock's time, in double precision.
void fog_draw(std::uint16_t* frame);
