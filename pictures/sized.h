#pragma once
// Loading a picture whose size a loader relies on: anything else is fatal, naming the loader and
// the file, instead of a read past the picture later.
#include <cstdint>

// Loads `name` with l_loadpic(type, k) and checks it is `width` pixels wide and `height` rows high
// (with `at_least`, at least that many rows). Returns the pixels.
void* load_sized_picture(const char* loader, const char* name, int type, int k, int width, int height,
                         bool at_least = false);
inline std::uint8_t* load_picture8(const char* loader, const char* name, int k, int width, int height,
                                   bool at_least = false)
{
    return static_cast<std::uint8_t*>(load_sized_picture(loader, name, 2, k, width, height, at_least));
}
inline std::uint16_t* load_picture16(const char* loader, const char* name, int k, int width, int height)
{
    return static_cast<std::uint16_t*>(load_sized_picture(loader, name, 3, k, width, height));
}
