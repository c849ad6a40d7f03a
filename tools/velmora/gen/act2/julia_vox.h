#pragma once
// The Julia scene's voxel object: the outer surface of a 3D slice of a quaternion Julia set,
// each surface voxel shaded and coloured at make time, chained with the 26 one-voxel moves.
#include <cstdint>
#include <vector>

// The object as written to julia.vox.
std::vector<std::uint8_t> make_julia_vox_bytes();
