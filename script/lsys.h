#pragma once
// The L-system language: an .l3 file of commands gives an axiom, up to 16 rewriting rules, the
// number of steps and the turtle's and the scene's parameters. lsys_prepare turns a file into a
// record holding the fully rewritten string, reduced to the turtle's symbols, and a shade table.
#include <cstddef>
#include <cstdint>

inline constexpr int lsys_max_rules = 16;
// The longest string a rewriting step may make; beyond it the grammar is refused.
inline constexpr std::size_t lsys_max_string = std::size_t{64} << 20;

struct lsys_rule {
    char* predecessor;  // one character
    char* successor;
};

struct lsys {
    char* string;            // the axiom, then the rewritten string (zero-terminated)
    std::int32_t color;      // start colour; its low 8 bits pick a palette row
    std::int32_t cycling;    // colour advance rate
    std::uint8_t* palette;   // 256 colours R, G, B (0..255), or null
    std::uint16_t* shade;    // 256 x 256 5:6:5 colours: row = palette colour, column = intensity
    float turn_yaw, turn_roll, turn_pitch;  // radians, for + -, < >, ^ &
    float warp_yaw, warp_roll, warp_pitch;  // bracket warp amplitudes, radians
    float view_base[3];      // view angles at the scene's start, radians
    float view_rate[3];      // radians per scene time unit
    float warp_phase[3];     // about the left axis, the up axis, the heading
    float size;              // turtle step
    float screen_x, screen_y;
    std::int32_t iter;
    lsys_rule rules[lsys_max_rules];
    std::int32_t rule_count;
};

// The symbols the 3D turtle understands; every other character is removed before drawing.
inline constexpr char turtle_alphabet[] = "fg-+^&<>|%\"';:[]c";
bool turtle_symbol(char c);

void lsys_prepare(const char* name, lsys& record);
void lsys_load(const char* name, lsys& record);
// The commands of a text already in memory (lsys_load's work after reading the file).
void lsys_load_text(const char* name, const void* text, std::size_t length, lsys& record);
void lsys_add_rule(const char* token, lsys& record);
void lsys_rewrite(lsys& record);
void lsys_shrink(lsys& record);
void lsys_shade_build(lsys& record);
// Gives back what preparing a record allocated and clears it (the show keeps its records; tools,
// tests and fuzzers prepare many).
void lsys_release(lsys& record);
