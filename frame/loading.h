#pragma once
// The loading phase: every scene's loader in a fixed order (which also fixes the heap's layout),
// with a loading frame after most of them, ending with the music set-up.
#include <cstdint>

// The shared 8-bit work frames: 65,536 bytes each on 64 KB boundaries, the second directly
// after the first (some scenes read the pair as one 256 by 512 picture).
extern std::uint8_t* work8;
extern std::uint8_t* work8b;

void demo_load();
// The first step of loading: the loading picture, then work8 and work8b.
void loading_begin();
void loading_frame(float progress);
