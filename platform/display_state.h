#pragma once
// State shared by the two display paths inside the platform layer; not for the rest of the program.
#include <SDL.h>

#include <cstdint>
#include <vector>

#include "platform/pixel_format.h"

struct display_state {
    SDL_Window* window = nullptr;
    bool fullscreen = false;
    bool released = false;

    // The default path: a renderer with a streaming texture in the display's format.
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    pixel_layout display{};
    std::uint8_t red_width = 0, green_width = 0, blue_width = 0;
    std::uint8_t red_shift = 0, green_shift = 0, blue_shift = 0;
    pixel_converter converter = nullptr;

    // The window-surface path: two 5:6:5 surfaces whose pixels are the engine frames.
    SDL_Surface* gdi_surfaces[2] = {nullptr, nullptr};

    // The newest frame in the display's format, handed from the demo thread to the main thread.
    std::vector<std::uint8_t> staging;
    int staging_pitch = 0;
};

extern display_state display;

bool dx_active();
int v_initbuffer_dx();
void dx_present_flip(const std::uint16_t* frame, std::size_t size);
void dx_present_blit(const std::uint16_t* frame, std::size_t size);
void dx_release();
void dx_decodemask(std::uint32_t mask, std::uint8_t& width, std::uint8_t& shift);
// Main thread: shows the staged frame through the renderer.
void dx_show_staged();

void v_initbuffer();
void v_putbuffer(const std::uint16_t* frame, std::size_t size);
// Tells the main thread that a new frame waits in the staging buffer.
void v_frame_staged();
