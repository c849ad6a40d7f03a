#pragma once
// The end scene (242.0 to 256.0 s): the closing picture, whose glow pulses between four
// versions made at load time, fading to black from 251 s.
#include <array>
#include <cstdint>

// The per-field mask of a 5:6:5 pixel shifted right by s bits, s = 0..5.
inline constexpr std::array<std::uint16_t, 6> glow_mask = {0xFFFF, 0x7BEF, 0x39E7, 0x18E3, 0x0861, 0x0020};

// In place on a 320x200 frame, strength 1..3 (0 changes nothing): each pixel from index 321 on
// gains 1/2^(6 - strength) of the pixel above and of the one before it, saturating per field.
// The pass runs forwards, so light trails down and to the right.
void glow(int strength, std::uint16_t* frame);

void end_load();
// The pulse between the glow versions at u seconds into the scene's first second: -256..256.
int end_pulse(float u);
// The blend of the glow versions for pulse h (-256..256) into dst.
void end_blend(int h, std::uint16_t* dst);
// The brightness from 251 s: 63 down to 0 by 255.9 s.
int end_fade_level(float t);
// The frame at demo time t for a scene that began in second t0.
std::uint16_t* end_frame(float t, float t0);
