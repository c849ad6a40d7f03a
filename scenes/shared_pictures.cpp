/*
 * Defines the pictures and tables that scenes share; each stays null until its loader sets it.
 */
#include "scenes/shared_pictures.h"

std::uint16_t* band_picture = nullptr;
std::uint8_t* closing_picture = nullptr;
std::uint16_t* credits_palette = nullptr;
std::uint16_t* white_frame = nullptr;
std::uint8_t* halving_table = nullptr;
std::uint16_t* vox_background = nullptr;
std::uint8_t* vox_frame_images[3] = {};
std::uint16_t* lsys_background = nullptr;
std::uint16_t* end_frames[4] = {};
