#pragma once
// The Julia scene (178.0 to 200.0 s): a quaternion Julia set made of voxels turns in front of a
// sliding floor and ceiling. It flashes in, is wiped in through a pattern, four lines of text
// fade in and zoom away, and at 197 s the planes freeze and fade into the water of the next
// scene while a picture bursts into falling sparks.
#include <cstdint>

#include "scenes/act2/vox.h"

struct julia_data {
    vox_object object;  // julia.vox
    std::uint8_t* texture = nullptr;  // julienv.gif, 256x256, 64 KB aligned
    std::uint16_t* colours = nullptr;  // julienv.gif's palette as a colour table
    std::uint8_t* texts[4] = {};  // julitxt1.gif .. julitxt4.gif, 320x200
    std::uint8_t* wipe = nullptr;  // julifade.gif, the byte map of the wipe, 320x200
};
extern julia_data julia;

// Copies a w x h block from (sx, sy) of a source with rows of 256 bytes to (x, y) of a 320x200
// frame, clipped to the frame; texel 0 leaves the pixel, others write their colour.
void sprite8_blit(const std::uint8_t* src, int sx, int sy, int w, int h, const std::uint16_t* colours,
                  std::uint16_t* frame, int x, int y);

// The object turned by a, b, g at scale s over both planes (offset m) into frame; with `planes`,
// a copy of the planes alone goes there as well.
void julia_draw(float a, float b, float g, std::int32_t m, const vox_object& object, float s, std::uint16_t* frame,
                std::uint16_t* planes = nullptr);

// The four texts of 188.0 to 191.5 s added onto frame through the credits colours.
void text_overlays(float t, std::uint16_t* frame);

// How much of the object shows while it flashes in (181.0 to 182.3 s): 0..63, 63 at 181.9 s.
int julia_flash_weight(float t);
// The wipe's phase from 182.3 s: 74 just before 183.0 s.
int julia_wipe_phase(float t);

// The scene's frame at demo time t (into frame 0 of the v_buffers, which it returns).
std::uint16_t* julia_frame(float t);
