#pragma once
// Voxel objects: clouds of surface points stored as chains of one-voxel moves. vox_render
// rotates the 26 moves and the start point once per frame; vox_splat then walks the chain with
// additions only, plotting each point orthographically into a 256x256 image of texels with a
// depth test.
#include <cstdint>

#include "geometry/vec.h"

// A loaded object file: "voxe", start x, y, z (signed 32-bit), start u, v, then records.
struct vox_object {
    const std::uint8_t* bytes = nullptr;
    std::uint32_t size = 0;
};

inline constexpr int vox_image_side = 256;
inline constexpr std::int32_t vox_depth_clear = 0x270F0000;  // 9999.0 in 16.16

// The 26 moves by record code; y grows down the image, z away from the viewer.
extern const std::int8_t vox_dirs[26][3];
// 65,536 16.16 depths, smaller nearer; allocated by the voxel scene's loader, shared by every render.
extern std::int32_t* vox_depth;
extern mat3 vox_rotation;

// The rotated, scaled moves (16.16) and start point (whole pixels) of one render.
struct vox_moves {
    std::int32_t move[26][3];
    std::int32_t start[3];
};

vox_object vox_load(const char* name);
// Fills image (256x256 texels) with the object turned by a, b, g at scale s (kept within 0.1..1).
void vox_render(float a, float b, float g, const vox_object& object, float s, std::uint8_t* image,
                const std::uint8_t* texture);
// The point walk: plots every point of the object whose depth beats vox_depth.
void vox_splat(const std::uint8_t* texture, std::int32_t* depth, const vox_object& object, std::uint8_t* image,
               int du, int dv, const vox_moves& moves);
