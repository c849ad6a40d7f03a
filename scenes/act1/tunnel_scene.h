#pragma once
// The tunnel scene (57.0 to 88.4 s): the tunnel flown through with slowly changing angles, under
// the closing picture of the credits zooming away, a wipe picture, scrolling picture strips and
// eight scrolling text bands.
#include <cstdint>

// What tunnel_load keeps for the scene.
struct tunnel_data {
    std::uint16_t* black_frame = nullptr;
    std::uint16_t* zoom_frame = nullptr;
    std::uint8_t* intro_mask = nullptr;     // bandai.gif, weights 0..63
    std::uint8_t* wipe_map = nullptr;       // fadetor.gif
    std::uint8_t* wall = nullptr;           // the 256x256 wall texture
    std::uint8_t* wave = nullptr;           // 256 bytes
    std::uint16_t* wipe_picture = nullptr;  // constan1.jpg
    std::uint8_t* heights = nullptr;        // vt_hmap.gif; vt_text.gif follows 65,536 bytes on
    std::uint16_t* strips[2] = {};          // live0.jpg, live1.jpg
    std::uint8_t* strip_mask = nullptr;     // livemap.gif
    std::uint8_t* strip_wipe = nullptr;     // livefade.gif
    std::uint8_t* text = nullptr;           // livetext.gif
};
extern tunnel_data tunnel;

// The piecewise-linear level of the text bands at s (after 77.9 s), and the strip wipe phase.
int text_band_level(float s);
int strip_wipe_phase(float s);

// Draws one picture strip over columns x0..x1 of rows 45..154 of frame 1.
void strip_draw(const std::uint16_t* texture, float x0, float x1, float offset);
// The eight text bands, added into work8.
void text_bands(float s);
// Clears the wall texture and points the triangle drawer at frame 1 (the scene's set-up).
void tunnel_begin();
// One frame at s seconds and m whole milliseconds; returns the frame to present.
std::uint16_t* tunnel_frame(float s, std::uint32_t m);
