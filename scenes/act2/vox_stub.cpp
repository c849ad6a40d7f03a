// Stand-in for the voxel objects until they land: the move table and a plain point walk, so the
// Julia scene can be drawn and timed. Deleted when the real voxel code arrives.
#include <cstdio>
#include <cstring>
#include <vector>

#include "resources/archive.h"
#include "resources/report.h"
#include "scenes/act2/vox.h"

// Codes 0..8 move one row up (y = -1), 9..16 stay in the row and 17..25 move down. Within a row
// the eight neighbours run around x and z from (-1, 1), and codes 8 and 25 go straight up and
// down.
const std::int8_t vox_dirs[26][3] = {
    {-1, -1, 1}, {0, -1, 1},  {1, -1, 1},  {1, -1, 0},  {1, -1, -1}, {0, -1, -1}, {-1, -1, -1}, {-1, -1, 0}, {0, -1, 0},
    {-1, 0, 1},  {0, 0, 1},   {1, 0, 1},   {1, 0, 0},   {1, 0, -1},  {0, 0, -1},  {-1, 0, -1},  {-1, 0, 0},  {-1, 1, 1},
    {0, 1, 1},   {1, 1, 1},   {1, 1, 0},   {1, 1, -1},  {0, 1, -1},  {-1, 1, -1}, {-1, 1, 0},  {0, 1, 0},
};
std::int32_t* vox_depth = nullptr;
mat3 vox_rotation{};

// Only the size and the magic are checked; the bytes come back as loaded.
vox_object vox_load(const char* name)
{
    std::uint8_t* bytes = nullptr;
    const std::int32_t size = l_loadfile(name, &bytes, 0);
    if (size < 4 || std::memcmp(bytes, "voxe", 4) != 0) s_panic("%s is not a voxel file.", name);
    return {bytes, static_cast<std::uint32_t>(size)};
}

void vox_splat(const std::uint8_t* texture, std::int32_t* depth, const vox_object& object, std::uint8_t* image, int du,
               int dv, const vox_moves& moves)
{
    // Positions are 16.16 held unsigned, so each move is a wrapping add; plot's signed shift
    // recovers whole pixels and adds 128 to centre them.
    const std::uint8_t* p = object.bytes;
    std::uint32_t x = static_cast<std::uint32_t>(moves.start[0]) << 16, y = static_cast<std::uint32_t>(moves.start[1]) << 16,
                  z = static_cast<std::uint32_t>(moves.start[2]) << 16;
    std::vector<std::uint32_t> stack;
    auto plot = [&](int u, int v) {
        const int col = (static_cast<std::int32_t>(x) >> 16) + 128, row = (static_cast<std::int32_t>(y) >> 16) + 128;
        if (col < 0 || col > 255 || row < 0 || row > 255) return;
        const int at = row * 256 + col;
        // Smaller z is nearer, and an equal depth does not replace.
        if (static_cast<std::int32_t>(z) >= depth[at]) return;
        depth[at] = static_cast<std::int32_t>(z);
        // Texture coordinates come from the record, shifted by du and dv and wrapped to 256.
        image[at] = texture[((v + dv) & 255) * 256 + ((u + du) & 255)];
    };
    // Bytes 16 and 17 are the start point's u and v; records begin at 18, and a move record is
    // code, u, v.
    plot(p[16], p[17]);
    for (std::uint32_t at = 18; at < object.size;) {
        const int code = p[at];
        if (code < 26) {
            x += static_cast<std::uint32_t>(moves.move[code][0]);
            y += static_cast<std::uint32_t>(moves.move[code][1]);
            z += static_cast<std::uint32_t>(moves.move[code][2]);
            plot(p[at + 1], p[at + 2]);
            at += 3;
        } else if (code == 26) {
            // A push saves x, y and z; a pop restores them in reverse order. Codes from 28 up end
            // the walk.
            stack.insert(stack.end(), {x, y, z});
            ++at;
        } else if (code == 27) {
            z = stack.back(), stack.pop_back();
            y = stack.back(), stack.pop_back();
            x = stack.back(), stack.pop_back();
            ++at;
        } else {
            break;
        }
    }
}
