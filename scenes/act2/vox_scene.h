#pragma once
// The voxel scene (100.0 to 129.0 s): over a fixed background a film strip rises and runs
// through a projector gate; its three frames show the voxel object, first still, then turning a
// little further with every new frame, then tumbling live; captions fill the frames letter by
// letter while the object, rendered large, flies over the film; the object collapses like a
// switched-off television and the film rolls up.
#include <cstdint>

#include "passes/track.h"
#include "scenes/act2/vox.h"

// What vox_scene_load keeps for the scene.
struct vox_scene_data {
    vox_object object;                          // hhh.vox
    std::uint8_t* film = nullptr;               // film256.gif, 256x256
    std::uint16_t* film_colours = nullptr;      // its palette as a colour table
    std::uint8_t* frame_texture = nullptr;      // hhhenvg.gif: the object in the film frames
    std::uint8_t* caption = nullptr;            // voxels.gif, 256x256
    std::uint8_t* object_texture = nullptr;     // hhhenv.gif: the flying object
    std::uint16_t* object_colours = nullptr;    // its palette as a colour table
    track path_x, path_y;                       // the flight, from voxhhh.scr
};
extern vox_scene_data vox_data;

// What changes from frame to frame: the object's angles and scale, the film's scroll and the
// last film step. vox_scene_begin sets the starting values.
struct vox_scene_state {
    float a1 = 0, a2 = 0, a3 = 0;
    float scale = 0.8f;
    float f1 = 0, f2 = 0;
    std::int32_t last_step = 0;
};
extern vox_scene_state vox_state;

// The three 256x256 film frame images, 64 KB aligned (image 1 is also the flying object's).
// Declared in scenes/shared_pictures.h as vox_frame_images.

// dst pixel (dx + k, dy + r) = src pixel (sx + k, sy + r) for k < w, r < h, every coordinate
// modulo 256; an offset is y * 256 + x.
void block_copy256(int src_offset, int dst_offset, const std::uint8_t* src, std::uint8_t* dst, int w, int h);

// The film over a 16-bit frame: n rows of 150 pixels from 64 pixels right of target. Sprocket
// borders (strip columns 0..17 and 132..149) read strip row b + i and skip texel 0; the picture
// area (18..131) reads strip row p + i. b is the word's low byte, p its second byte. Drawn pixels
// become the half mix of the colour and the pixel.
void film_overlay(std::uint32_t scroll, int n, const std::uint16_t* colours, std::uint16_t* target);

// The scroll word of F1 and F2: round(F2) + ((round(F1) & 127) << 8), rounding in the current mode.
std::uint32_t film_scroll_word(float f1, float f2);

// The film's rows at time t (0 when there is none) and its top row on the screen.
struct film_span {
    int rows;
    int top;
};
film_span film_rows(float t);
// The object's pulsing scale from 114 s on.
float vox_pulse_scale(float t);
// The caption block revealed at t (from 117 s), as width and height.
struct caption_block {
    int w, h;
};
caption_block caption_reveal(float t);

// The flight path (vox_data.path_x and path_y) from the records of voxhhh.scr that the script
// reader holds: x value, y value, bias, time; at most 30.
void vox_path_read();

void vox_scene_begin();
// One frame at t; returns the frame to present.
std::uint16_t* vox_scene_frame(float t);
