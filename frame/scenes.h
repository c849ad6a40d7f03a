#pragma once
// Every scene of the timeline, and the hidden part. Each returns quit_flag.
#include <cstdint>

std::uint8_t start_scene();
std::uint8_t light_logo_scene();
std::uint8_t skybox_scene();
std::uint8_t tunnel_scene();
std::uint8_t smoke_scene();
std::uint8_t voxel_scene();
std::uint8_t blob_scene();
std::uint8_t lsys_scene();
std::uint8_t fog_scene();
std::uint8_t ribbon_scene();
std::uint8_t julia_scene();
std::uint8_t wave_scene();
std::uint8_t lsys_late_scene();
std::uint8_t end_scene();

void hidden_part();
