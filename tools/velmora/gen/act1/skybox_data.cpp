// The sky cube and the band laid over it. Each face texel is coloured by the direction it is
// seen in from the cube's centre, so the faces meet without seams whichever way the cube turns:
// a deep-space nebula in violet and teal, a warm star cluster, and a star field.
#include <array>
#include <cmath>
#include <mutex>

#include "scenes/act1/skybox.h"
#include "tools/velmora/gen/act1/act1_kit.h"
#include "tools/velmora/gen/registry.h"

namespace {

using namespace act1_kit;
constexpr int face_size = 256;

struct dir3 {
    float x, y, z;
};

dir3 normalized(dir3 d)
{
    const float n = std::sqrt(d.x * d.x + d.y * d.y + d.z * d.z);
    return {d.x / n, d.y / n, d.z / n};
}

// The cube point of texel (u, v) of face f: the texel coordinates of the renderer put texel i at
// coordinate i, from 0 at one edge to 255 at the other.
dir3 face_point(int f, float u, float v)
{
    const auto& c = skybox_face_corners[f];
    const skybox_corner p2 = skybox_corners[c[2]], p3 = skybox_corners[c[3]], p1 = skybox_corners[c[1]];
    const float s = u / 255.0f, t = v / 255.0f;
    return {p2.x + s * (p3.x - p2.x) + t * (p1.x - p2.x), p2.y + s * (p3.y - p2.y) + t * (p1.y - p2.y),
            p2.z + s * (p3.z - p2.z) + t * (p1.z - p2.z)};
}

float star_field(dir3 d)
{
    // One possible star per lattice cell around the sphere of radius 70.
    constexpr float k = 70.0f;
    const float px = d.x * k, py = d.y * k, pz = d.z * k;
    const int cx = static_cast<int>(std::floor(px)), cy = static_cast<int>(std::floor(py)), cz = static_cast<int>(std::floor(pz));
    float light = 0.0f;
    for (int i = -1; i <= 1; ++i)
        for (int j = -1; j <= 1; ++j)
            for (int l = -1; l <= 1; ++l) {
                const int x = cx + i, y = cy + j, z = cz + l;
                if (lattice(x, y, z, 0x57A2u) > 0.012f) continue;
                dir3 s = normalized({x + lattice(x, y, z, 1u), y + lattice(x, y, z, 2u), z + lattice(x, y, z, 3u)});
                const float dx = s.x * k - px, dy = s.y * k - py, dz = s.z * k - pz;
                const float dist2 = dx * dx + dy * dy + dz * dz;
                const float b = 0.25f + 0.75f * std::pow(lattice(x, y, z, 4u), 2.0f);
                light += b * std::exp(-dist2 * 6.0f);
            }
    return light;
}

gen_rgb sky(dir3 d)
{
    const float n1 = fbm3(d.x * 2.1f + 3.0f, d.y * 2.1f, d.z * 2.1f, 6, 0xBEEFu);
    const float n2 = fbm3(d.x * 3.3f, d.y * 3.3f - 5.0f, d.z * 3.3f, 5, 0xF00Du);
    const float dust = fbm3(d.x * 7.0f, d.y * 7.0f, d.z * 7.0f, 4, 0xD057u);
    const float violet = std::pow(std::clamp((n1 - 0.38f) * 2.6f, 0.0f, 1.0f), 2.2f);
    const float teal = std::pow(std::clamp((n2 - 0.45f) * 2.8f, 0.0f, 1.0f), 2.0f);
    const float lanes = std::clamp((dust - 0.42f) * 3.0f, 0.0f, 1.0f);
    // A warm cluster glowing in one direction.
    const dir3 core = normalized({0.6f, -0.5f, 0.35f});
    const float cosang = d.x * core.x + d.y * core.y + d.z * core.z;
    const float glow = std::exp((cosang - 1.0f) * 9.0f), heart = std::exp((cosang - 1.0f) * 60.0f);
    const float stars = star_field(d);
    const float dim = 1.0f - 0.6f * lanes;
    float r = 4 + dim * (120 * violet + 20 * teal + 150 * glow) + 255 * heart;
    float g = 6 + dim * (30 * violet + 110 * teal + 90 * glow) + 230 * heart;
    float b = 18 + dim * (170 * violet + 130 * teal + 60 * glow) + 200 * heart;
    r += 255 * stars, g += 245 * stars, b += 255 * stars;
    return rgb_clamp(r, g, b);
}

// All six faces, made once: the seam check of each face reads its neighbours.
const std::array<gen_rgb_image, 6>& sky_faces()
{
    static std::once_flag once;
    static std::array<gen_rgb_image, 6> faces;
    std::call_once(once, [] {
        for (int f = 0; f < 6; ++f) {
            faces[f] = gen_rgb_image(face_size, face_size);
            faces[f].quality = 92;
            for (int v = 0; v < face_size; ++v)
                for (int u = 0; u < face_size; ++u) faces[f].at(u, v) = sky(normalized(face_point(f, float(u), float(v))));
        }
    });
    return faces;
}

// Every edge texel of face f against the texel of the neighbouring face at the same point.
std::string check_seams(int f, const gen_content& c)
{
    const auto& mine = std::get<gen_rgb_image>(c);
    auto& faces = sky_faces();
    int compared = 0;
    for (int e = 0; e < 4 * face_size; ++e) {
        const int i = e % face_size, side = e / face_size;
        const int u = side == 0 ? i : side == 1 ? i : side == 2 ? 0 : 255;
        const int v = side == 0 ? 0 : side == 1 ? 255 : i;
        const dir3 p = face_point(f, float(u), float(v));
        for (int g = 0; g < 6; ++g) {
            if (g == f) continue;
            // The texel of face g at the same cube point, if p lies on face g.
            const auto& cg = skybox_face_corners[g];
            const skybox_corner q2 = skybox_corners[cg[2]], q3 = skybox_corners[cg[3]], q1 = skybox_corners[cg[1]];
            const dir3 su{q3.x - q2.x, q3.y - q2.y, q3.z - q2.z}, tv{q1.x - q2.x, q1.y - q2.y, q1.z - q2.z};
            const dir3 rel{p.x - q2.x, p.y - q2.y, p.z - q2.z};
            const float n2 = 200.0f * 200.0f;
            const float s = (rel.x * su.x + rel.y * su.y + rel.z * su.z) / n2;
            const float t = (rel.x * tv.x + rel.y * tv.y + rel.z * tv.z) / n2;
            const dir3 back = face_point(g, s * 255, t * 255);
            if (std::fabs(back.x - p.x) + std::fabs(back.y - p.y) + std::fabs(back.z - p.z) > 0.01f) continue;
            const gen_rgb a = mine.pixels[static_cast<std::size_t>(v) * face_size + u];
            const gen_rgb b = faces[g].pixels[static_cast<std::size_t>(std::lround(t * 255)) * face_size + std::lround(s * 255)];
            if (std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b) > 6)
                return "edge texel (" + std::to_string(u) + ", " + std::to_string(v) + ") differs from " +
                       skybox_face_names[g];
            ++compared;
        }
    }
    return compared >= 4 * face_size ? "" : "only " + std::to_string(compared) + " edge texels meet a neighbour";
}

template <int F>
gen_content make_face()
{
    return sky_faces()[F];
}

template <int F>
gen_rule face_rule()
{
    return gen_rule{.width = face_size,
                    .height = face_size,
                    .checks = {{"edges that meet the neighbouring faces", [](const gen_content& c) { return check_seams(F, c); }}}};
}

GEN_FILE("bottom.jpg", face_rule<0>(), make_face<0>);
GEN_FILE("front.jpg", face_rule<1>(), make_face<1>);
GEN_FILE("back.jpg", face_rule<2>(), make_face<2>);
GEN_FILE("top.jpg", face_rule<3>(), make_face<3>);
GEN_FILE("left.jpg", face_rule<4>(), make_face<4>);
GEN_FILE("right.jpg", face_rule<5>(), make_face<5>);

// The band: a strip of dark glass across the middle, where the credits play. The mask keeps the
// cube (63) above and below, lets a little of it through the glass, and shows the band's edge
// lines fully. It is tall enough for the closing title above the middle and its line below, so
// that the tunnel's first window opens between them.
constexpr int band_top = 50, band_bottom = 150;

// The sky as the scene's last frame shows it, at the pixel (x, y): the cube turned as it stands at
// 57.0 s (26 seconds into the scene) and the zoom trail the scene's feedback pass leaves, which
// adds half of each pixel to the next one further out along its row and column map.
gen_rgb last_sky(int x, int y)
{
    constexpr float e = 25983.0f;  // the scene's last frame on a 60 Hz step, in milliseconds
    const double a = e * -0.00033, b = e * -0.00032, c = e * 0.00031;
    const double sa = std::sin(a), ca = std::cos(a), sb = std::sin(b), cb = std::cos(b), sc = std::sin(c),
                 cc = std::cos(c);
    const double m[9] = {cc * sa + sc * sb * ca,
                         cc * sb * ca - sc * sa,
                         cb * ca,
                         sc * sb * sa - cc * ca,
                         sc * ca + cc * sb * sa,
                         cb * sa,
                         -sc * cb,
                         -cc * cb,
                         sb};
    double r = 0.0, g = 0.0, bl = 0.0, weight = 0.5;
    double px = x, py = y;
    for (int k = 0; k < 10; ++k) {
        // The camera ray through the pixel, back into the cube's own frame.
        const double qx = px - 160.0, qy = py - 100.0, qz = 200.0;
        const dir3 d = normalized({static_cast<float>(qx * m[0] + qy * m[1] + qz * m[2]),
                                   static_cast<float>(qx * m[3] + qy * m[4] + qz * m[5]),
                                   static_cast<float>(qx * m[6] + qy * m[7] + qz * m[8])});
        const gen_rgb s = sky(d);
        const double w = k == 9 ? 2.0 * weight : weight;  // the rest of the series
        r += w * s.r, g += w * s.g, bl += w * s.b;
        weight *= 0.5;
        const double i = py - 100.0, j = px - 160.0;
        py = 100.0 + 0.8 * i * (0.8 + 0.2 * std::sin(0.043672 * j));
        px = 160.0 + 0.8 * j * (0.9 + 0.1 * std::cos(0.009756 * i));
    }
    return rgb_clamp(static_cast<float>(r), static_cast<float>(g), static_cast<float>(bl));
}

// Above and below the glass the scene shows the cube, not the band; the band keeps the sky there
// as the scene left it, so the tunnel's intro, which zooms the band without the cube, starts
// from the same picture.
gen_content make_band()
{
    const gen_field grain = gen_noise(320, 200, 6, 4, 0.5f, 0xBA4Du);
    gen_rgb_image out(320, 200);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            if (y < band_top - 1 || y > band_bottom + 1) {
                out.at(x, y) = last_sky(x, y);
                continue;
            }
            const float fy = (y - band_top) / float(band_bottom - band_top);
            const float sheen = std::exp(-std::pow((fy - 0.2f) / 0.25f, 2.0f)) * 0.5f;
            const float across = 0.6f + 0.4f * std::sin(x * 0.0196f);
            const float scan = (y % 2) ? 0.85f : 1.0f;
            const float g = grain.at(x, y);
            gen_rgb c = rgb_clamp(scan * (4 + 10 * g + 20 * sheen * across), scan * (8 + 14 * g + 34 * sheen * across),
                                  scan * (20 + 26 * g + 60 * sheen * across));
            if (y == band_top - 1 || y == band_bottom + 1) c = rgb_clamp(90 + 60 * across, 200, 255);
            out.at(x, y) = c;
        }
    return out;
}

gen_content make_band_mask()
{
    gen_field f(320, 200, 1.0f);
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            float m = 1.0f;
            if (y == band_top - 1 || y == band_bottom + 1)
                m = 0.0f;
            else if (y >= band_top && y <= band_bottom) {
                // Deeper glass towards the middle, clearer at the sides.
                const float side = std::fabs(x - 160) / 160.0f;
                m = 0.22f + 0.3f * side * side;
            }
            f.at(x, y) = m;
        }
    return gen_mask(f, 63);
}

GEN_FILE("band.jpg", gen_rule{.width = 320, .height = 200}, make_band);
GEN_FILE("banda.gif", gen_rule{.width = 320, .height = 200, .max_value = 63}, make_band_mask);

}  // namespace
