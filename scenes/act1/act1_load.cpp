#include "scenes/act1/act1_load.h"

#include <cstring>

#include "pictures/picture.h"
#include "resources/heap.h"
#include "resources/report.h"

namespace {

void *load_checked(const char* name, int type, int width, int height, int k)
{
    picture_record record;
    l_loadpic(name, record, type, k);
    const picture_state& loaded = picture_loader();
    if (loaded.width != width || loaded.height != height)
        s_panic("l_loadpic: %s is %dx%d, needs %dx%d", name, loaded.width, loaded.height, width, height);
    return record.pixels;
}

}  // namespace

std::uint8_t* act1_load8(const char* name, int width, int height, int k)
{
    return static_cast<std::uint8_t*>(load_checked(name, 2, width, height, k));
}

std::uint16_t* act1_load16(const char* name, int width, int height, int k)
{
    return static_cast<std::uint16_t*>(load_checked(name, 3, width, height, k));
}

std::uint8_t* act1_load_polar_source(const char* name)
{
    constexpr int picture_bytes = 320 * 200;
    constexpr int tail = 65536 - picture_bytes;
    auto* picture = act1_load8(name, 320, 200, 16);
    // The heap hands out blocks in order, so the bytes right after the picture come next.
    auto* rest = static_cast<std::uint8_t*>(h_alloc(tail, 1));
    if (rest != picture + picture_bytes) s_panic("%s: the block after the picture is not free", name);
    std::memset(rest, 0, tail);
    return picture;
}
