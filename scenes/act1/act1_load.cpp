#include "scenes/act1/act1_load.h"

#include <cstring>

#include "pictures/sized.h"
#include "resources/heap.h"
#include "resources/report.h"

std::uint8_t* act1_load_polar_source(const char* loader, const char* name)
{
    constexpr int picture_bytes = 320 * 200;
    constexpr int tail = 65536 - picture_bytes;
    auto* picture = load_picture8(loader, name, 16, 320, 200);
    // The heap hands out blocks in order, so the bytes right after the picture come next.
    auto* rest = static_cast<std::uint8_t*>(h_alloc(tail, 1));
    if (rest != picture + picture_bytes) s_panic("%s: the block after the picture is not free", name);
    std::memset(rest, 0, tail);
    return picture;
}
