#pragma once
// The skybox: the inside of a textured cube seen from its centre, turned by three angles. Each
// face is clipped against five planes in camera space, projected with a focal length of 200
// pixels, and filled as a fan of perspective-correct triangles that divide once every 16 pixels.
#include <array>
#include <cstdint>

struct skybox_corner {
    float x, y, z;
};
// Camera at the origin, inside the cube.
inline constexpr std::array<skybox_corner, 8> skybox_corners = {{
    {100, 100, -100}, {-100, 100, -100}, {-100, 100, 100}, {100, 100, 100},
    {100, -100, -100}, {-100, -100, -100}, {-100, -100, 100}, {100, -100, 100},
}};
// Each face: four corners, which take the texel coordinates skybox_face_uv in this order.
inline constexpr int skybox_face_corners[6][4] = {
    {1, 0, 4, 5}, {0, 1, 2, 3}, {5, 4, 7, 6}, {6, 7, 3, 2}, {1, 5, 6, 2}, {4, 0, 3, 7},
};
inline constexpr float skybox_face_uv[4][2] = {{255, 255}, {0, 255}, {0, 0}, {255, 0}};
inline constexpr const char* skybox_face_names[6] = {"bottom.jpg", "front.jpg", "back.jpg",
                                                     "top.jpg",    "left.jpg",  "right.jpg"};

// 256x256 5:6:5 textures on 128 KB boundaries, one per face.
extern std::uint16_t* skybox_textures[6];

// Rows, clip planes, cube and face table; call once the textures are loaded.
void skybox_setup();
// Fills v_buffers[0] with the view turned by a, b, c (radians). Every pixel is covered.
void skybox_draw(float a, float b, float c);

// The fill of one triangle into 320x200 rows, for tests: screen x, y, depth z and texel u, v.
struct skybox_vertex {
    float x, y, z, u, v;
};
void skybox_fill(skybox_vertex a, skybox_vertex b, skybox_vertex c, const std::uint16_t* texture,
                 std::uint16_t* frame);
