#pragma once
// State shared by the two display paths inside the platform layer; not for the rest of the program.
#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "platform/pixel_format.h"

struct display_state {
    SDL_Window* window = nullptr;
    std::atomic<bool> fullscreen{false};  // switched by the main thread, read by presents
    std::atomic<bool> released{false};  // set once, by whichever thread releases the display
    int scale = 1;  // the window's client area is scale times the frame

    // The default path: a renderer with a streaming texture in the display's format.
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    bool vsync = false;  // the renderer's present waits for the display's refresh
    bool software_renderer_refused = false;  // the only renderer drew in software: not used
    pixel_layout display{};
    std::uint8_t red_width = 0, green_width = 0, blue_width = 0;
    std::uint8_t red_shift = 0, green_shift = 0, blue_shift = 0;
    pixel_converter converter = nullptr;

    // The window-surface path: two 5:6:5 surfaces whose pixels are the engine frames.
    SDL_Surface* gdi_surfaces[2] = {nullptr, nullptr};

    // The newest frame in the display's format, handed from the demo thread to the main thread
    // under staging_lock.
    std::vector<std::uint8_t> staging;
    int staging_pitch = 0;
    std::mutex staging_lock;
};

extern display_state display;

bool dx_active();
int v_initbuffer_dx();
void dx_present_flip(const std::uint16_t* frame, std::size_t size);
void dx_present_blit(const std::uint16_t* frame, std::size_t size);
void dx_release();
void dx_decodemask(std::uint32_t mask, std::uint8_t& width, std::uint8_t& shift);
// Main thread: uploads the staged frame to the texture, then shows it (or black borders alone
// while the window's layout is not known to be right).
void dx_take_staged();
void dx_show(bool picture);

void v_initbuffer();
void v_putbuffer(const std::uint16_t* frame, std::size_t size);
// Tells the main thread that a new frame waits in the staging buffer.
void v_frame_staged();

// The size the window system really gave the window's client area. SDL keeps its own idea,
// which a full-screen request that nobody carried out leaves wrong (an X server without a
// window manager). False when the window system cannot be asked; SDL's idea is then the truth.
bool s_window_real_size(SDL_Window* window, int& width, int& height);
// Scales a 5:6:5 frame (the engine's size, `pitch` bytes a row) by nearest neighbour into `dst`
// of a window surface; false when the surface's format has no converter (SDL's blit then does it).
bool v_scale_into_surface(const std::uint8_t* frame, int pitch, SDL_Surface* target, const SDL_Rect& dst);
// Whether v_scale_into_surface takes surfaces of this format.
bool v_scale_supports(Uint32 format);
// Where a frame of the engine's shape sits, centred and as large as fits, in a width x height area.
SDL_Rect v_letterbox(int width, int height);
