#pragma once
// Picture loading for the first-act loaders beyond the size-checked loads of pictures/sized.h.
#include <cstdint>

// A 320x200 8-bit picture in a 65,536-byte block on a 64 KB boundary, its last 1,536 bytes
// zero: the source layout of polar_sample. The tail is reserved on the heap so no later
// allocation can land in it. `loader` names the caller in messages.
std::uint8_t* act1_load_polar_source(const char* loader, const char* name);
