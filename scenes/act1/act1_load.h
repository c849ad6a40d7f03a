#pragma once
// Picture loading for the first-act loaders: every picture is checked against the size its
// scene reads, so a wrong file is a clear error instead of a read past its pixels.
#include <cstdint>

// An 8-bit indexed picture (GIF or RIX) of exactly width x height, alignment exponent k.
std::uint8_t* act1_load8(const char* name, int width, int height, int k);
// A 16-bit 5:6:5 picture (colour JPEG) of exactly width x height, alignment exponent k.
std::uint16_t* act1_load16(const char* name, int width, int height, int k);
// A 320x200 8-bit picture in a 65,536-byte block on a 64 KB boundary, its last 1,536 bytes
// zero: the source layout of polar_sample. The tail is reserved on the heap so no later
// allocation can land in it.
std::uint8_t* act1_load_polar_source(const char* name);
