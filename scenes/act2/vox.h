#pragma once
// Voxel objects: clouds of surface points stored as chains of one-voxel moves. vox_render
// rotates the 26 moves and the start point once per frame; vox_splat then walks the chain with
// additions only, plotting each point orthographically into a 256x256 image of texels with a
// depth test.
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "geometry/vec.h"

// A loaded object file: "voxe", start x, y, z (signed 32-bit), start u, v, then records.
struct vox_object {
    const std::uint8_t* bytes = nullptr;
    std::uint32_t size = 0;
};

inline constexpr int vox_image_side = 256;
inline constexpr std::int32_t vox_depth_clear = 0x270F0000;  // 9999.0 in 16.16
inline constexpr std::uint32_t vox_header_size = 18;
// Record codes beyond the 26 moves.
inline constexpr std::uint8_t vox_push = 26;
inline constexpr std::uint8_t vox_pop = 27;
inline constexpr std::uint8_t vox_end = 28;  // and every code above
// Positions the walk can keep on its stack.
inline constexpr int vox_stack_capacity = 1024;

// The 26 moves by record code; y grows down the image, z away from the viewer.
extern const std::int8_t vox_dirs[26][3];
// 65,536 16.16 depths, smaller nearer; allocated by the voxel scene's loader, shared by every render.
extern std::int32_t* vox_depth;
extern mat3 vox_rotation;
// Renders with this texture start from an image of 80 instead of 0 (the voxel scene's film
// frames, whose texture is "hhhenvg.gif").
extern const std::uint8_t* vox_filled_texture;

// The rotated, scaled moves (16.16) and start point (whole pixels) of one render.
struct vox_moves {
    std::int32_t move[26][3];
    std::int32_t start[3];
};

// What a walk over an object's records finds. Positions are whole voxels from the origin.
struct vox_survey {
    std::uint32_t points = 0;  // the start point and one per move
    std::uint32_t pushes = 0;
    std::uint32_t pops = 0;
    int deepest = 0;            // most positions on the stack at once
    std::int64_t low[3] = {}, high[3] = {};  // bounding box of the points
    std::uint32_t end = 0;      // offset of the end code
    std::string problem;        // why the records cannot be walked; empty when they can
};

// Walks the records without drawing. A push beyond vox_stack_capacity, a pop on an empty stack and
// records that run past the end of the bytes without an end code are problems.
vox_survey vox_survey_bytes(std::span<const std::uint8_t> bytes);
// An object over bytes already in memory: a wrong magic is fatal ("%s is not a voxel file."),
// as is anything vox_survey_bytes reports, naming the file.
vox_object vox_open(std::span<const std::uint8_t> bytes, const char* name);
vox_object vox_load(const char* name);

// Allocates vox_depth on the internal heap (once; later calls keep the first buffer).
void vox_depth_alloc();
// The set-up of a render: s kept within 0.1..1, vox_depth cleared, vox_rotation built from the
// angles, the moves and the start point of the object worked out.
void vox_prepare(float a, float b, float g, const vox_object& object, float s, vox_moves& moves);
// Fills image (256x256 texels) with the object turned by a, b, g at scale s (kept within 0.1..1).
void vox_render(float a, float b, float g, const vox_object& object, float s, std::uint8_t* image,
                const std::uint8_t* texture);
// The point walk: plots every point of the object whose depth beats vox_depth. A walk that meets
// a push beyond the stack, a pop on an empty stack or the end of the bytes ends there.
void vox_splat(const std::uint8_t* texture, std::int32_t* depth, const vox_object& object, std::uint8_t* image,
               int du, int dv, const vox_moves& moves);
