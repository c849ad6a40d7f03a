#pragma once
// Pictures and tables that one scene's loader makes and later scenes use as well. Each is set
// once by the loader named beside it and kept for the whole run.
#include <cstdint>

// skybox_load: the band picture (band.jpg, 16-bit frame), the closing picture (allgl.gif, 8-bit)
// and the credits palette (a colour table from the credit pictures' palette).
extern std::uint16_t* band_picture;
extern std::uint8_t* closing_picture;
extern std::uint16_t* credits_palette;

// light_logo_load: a 16-bit frame of 0xFFFF.
extern std::uint16_t* white_frame;

// smoke_load: T[i] = i / 2, the halving table (256 bytes).
extern std::uint8_t* halving_table;

// vox_scene_load: the voxel scene's background picture (constan0.jpg, 16-bit frame), which the
// smoke scene cross-fades into.
extern std::uint16_t* vox_background;

// vox_scene_load: the three film frame images (256x256, 64 KB aligned); the Julia scene renders
// into image 1, vox_frame_images[0], once the voxel scene is over.
extern std::uint8_t* vox_frame_images[3];

// lsys_scene_load: the L-system sub-scenes' background (kivi.jpg, 16-bit frame), which the wave
// scene fades into.
extern std::uint16_t* lsys_background;

// end_load: whisper.jpg (frame 0) and three copies with more glow each (16-bit frames); the last
// L-system sub-scene fades out to frame 0.
extern std::uint16_t* end_frames[4];
