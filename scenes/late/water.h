#pragma once
// The lit water surface shared by the hidden show and the wave scene.
#include <cstdint>

// 64 levels x 256 colours of lit 5:6:5 pixels from a palette of 6-bit components: low levels
// darken a colour, the top levels wash it out to white (the crests' highlights).
void shade_table_build(const std::uint8_t* palette6, std::uint16_t* table);
