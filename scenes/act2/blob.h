#pragma once
// The blob scene (129.0 to 152.2 s): the animated iso-surface, environment-mapped and drawn
// half-transparently over the voxel scene's background, slides down from above, wobbles, shakes,
// then twice breaks into two interleaved layers of cells that swell against each other and ends
// with one layer collapsed to the centre. A caption fades in and out at the start.
#include <cstdint>

struct blob_data {
    std::uint16_t* environment = nullptr;  // ogcenv.jpg, 256x256, 128 KB aligned
    std::uint8_t* caption = nullptr;       // blobtext.gif, 320x200
};
extern blob_data blob;

// The field's animation position at t, already reduced modulo iso_positions.
std::uint32_t blob_position(float t);
// The screen centre at t (the shake draws two demo_rand numbers).
struct blob_centre {
    float x, y;
};
blob_centre blob_centre_at(float t);
// The caption level at t: 0..63, or -1 when no caption is drawn.
int blob_caption_level(float t);

// Points tri_state and iso_view at the scene's target, filler and texture.
void blob_begin();
std::uint16_t* blob_frame(float t);
