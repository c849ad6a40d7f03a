#pragma once
// The Julia scene's voxel object: the outer surface of a 3D slice of a quaternion Julia set,
// each surface voxel shaded and coloured at make time, chained with the 26 one-voxel moves.
#include <cstdint>
#include <string>
#include <vector>

// What a chained voxel file holds, read back from its bytes.
struct vox_chain_summary {
    int points = 0;        // plotted points, the start point included
    int pushes = 0;
    int max_depth = 0;     // deepest position stack
    int max_radius = 0;    // furthest point from the origin, in voxels, rounded up
    std::string problem;   // what is wrong with the chain ("" when nothing is)
};
vox_chain_summary vox_chain_read(const std::vector<std::uint8_t>& bytes);

// The object as written to julia.vox.
std::vector<std::uint8_t> make_julia_vox_bytes();
