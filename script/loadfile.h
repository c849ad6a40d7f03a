#pragma once
// Whole-file loading for the script readers: the file's bytes in one block from the ordinary
// allocator (the caller frees it with std::free), no terminator added. Bad names are fatal.
#include <cstdint>

std::int32_t script_loadfile(const char* name, std::uint8_t** buffer);
