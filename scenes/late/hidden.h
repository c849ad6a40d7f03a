#pragma once
// The hidden show: a picture seen through rippling, lit water over module music, rewound
// audibly five rows a frame whenever the music ends, until ESC.
#include <cstdint>

#include "platform/audio.h"
#include "scenes/late/ripple_offsets.h"

struct water_state {
    const std::uint8_t* picture = nullptr;  // 384 bytes a row
    const std::uint8_t* map = nullptr;      // 256 bytes a row, at least 457 rows of wave heights
    const std::uint16_t* shade = nullptr;   // 64 x 256 lit colours
};

// Draws one water frame into `frame` (320 x 200) from the four map offsets (each 0..255).
void water_frame(const water_state& water, int o1, int o2, int o3, int o4, std::uint16_t* frame);

using water_offsets = ripple_offsets;
// The four offsets at e milliseconds of water time.
water_offsets water_offsets_at(float e);

// The water time while the music is wound back to (order, row): the module is taken as 14
// orders of 64 rows lasting 89 seconds.
float rewind_time(float e, int order, int row);

// One frame of the rewind: five rows back, or to the last row of the order before. Returns
// false when the start is reached and the music should play again from the top; the position
// is then order 0 and a row of 0 or less, which the water time still follows.
bool rewind_step(int& order, int& row);

// Which half of the icon (0 left, 1 right) shows at e milliseconds of water time: e * 0.002
// to the nearest integer, its lowest bit. The right half shows from 250 ms to 750 ms, and so on.
int icon_half(float e);

void hidden_music_init();
// The module's handle once the music is set up (0 without sound).
audio_handle hidden_music_handle();

// Runs that nobody watches (headless or on the fixed step, without a set ESC time) end after one
// pass of the module instead of winding it back and playing it again for ever. Set before the
// hidden part starts.
void hidden_set_single_pass(bool single_pass);
