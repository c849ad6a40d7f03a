#pragma once
// Voxel objects from solids: the surface voxels of an occupancy grid, each with texture
// coordinates from its normal, chained into one walk of one-voxel moves. The walk goes on to an
// unvisited neighbour with the fewest unvisited neighbours of its own (so few dead ends remain),
// visits a lone neighbour that would be left behind as a short side trip between a push and a
// pop, and from a dead end travels back over surface voxels already drawn to the nearest one left.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "tools/velmora/gen/registry.h"

// A box of voxels, x fastest; solid voxels are 1.
struct vox_solid {
    int nx = 0, ny = 0, nz = 0;
    std::vector<std::uint8_t> inside;
    vox_solid(int x, int y, int z) : nx(x), ny(y), nz(z), inside(static_cast<std::size_t>(x) * y * z, 0) {}
    std::size_t index(int x, int y, int z) const { return (static_cast<std::size_t>(z) * ny + y) * nx + x; }
    bool at(int x, int y, int z) const
    {
        return x >= 0 && y >= 0 && z >= 0 && x < nx && y < ny && z < nz && inside[index(x, y, z)];
    }
};

// The object file of the solid's surface, centred on the box's middle. map(nx, ny, nz) gives a
// surface voxel's u and v from its unit normal (x right, y down, z away from the viewer).
gen_bytes vox_build(const vox_solid& solid, const std::function<std::pair<int, int>(float, float, float)>& map);

// What the show demands of an object file: the magic, records that walk to an end code with a
// bounded stack, every push popped, and at least min_points points. "" when it keeps all that.
std::string vox_file_problem(const gen_bytes& bytes, std::uint32_t min_points);
