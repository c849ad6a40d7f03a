#pragma once
// Every scene of the timeline with its loader, and the hidden part. Scenes return quit_flag.
#include <cstdint>

// Loaders, called by demo_load in this order (the order fixes the heap's layout).
void start_load();
void skybox_load();
void light_logo_load();
void tunnel_load();
void smoke_load();
void vox_scene_load();
void blob_load();
void lsys_scene_load();
void fog_load();
void ribbon_load();
void julia_load();
void wave_load();
void end_load();

// The timeline.
std::uint8_t start_scene();
std::uint8_t light_logo_run();
std::uint8_t skybox_run();
std::uint8_t tunnel_run();
std::uint8_t smoke_run();
std::uint8_t vox_scene();
std::uint8_t blob_scene();
std::uint8_t lsys_ball_scene();
std::uint8_t fog_scene();
std::uint8_t ribbon_scene();
std::uint8_t julia_scene();
std::uint8_t wave_scene();
std::uint8_t lsys_triple_scene();
std::uint8_t end_scene();

void hidden_part();
