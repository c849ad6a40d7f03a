#include "tools/velmora/gen/act2/julia_vox.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numeric>

#include "scenes/act2/vox.h"
#include "tools/velmora/gen/registry.h"

namespace {

// The set: q -> q^2 + c on quaternions, the slice w = 0 of its filled Julia set, sampled on a
// grid of `grid` voxels a side over [-extent, extent]^3.
constexpr double julia_c[4] = {-0.08, 0.0, -0.8, -0.03};
constexpr int grid = 206;
constexpr double extent = 1.6;
constexpr int iterations = 8;

// The texture coordinates are read shifted by 180 in both directions.
constexpr int texture_shift = 180;

struct quat {
    double a, b, c, d;
};

inline quat quat_mul(const quat& p, const quat& q)
{
    return {p.a * q.a - p.b * q.b - p.c * q.c - p.d * q.d, p.a * q.b + p.b * q.a + p.c * q.d - p.d * q.c,
            p.a * q.c - p.b * q.d + p.c * q.a + p.d * q.b, p.a * q.d + p.b * q.c - p.c * q.b + p.d * q.a};
}

struct julia_sample {
    bool inside;
    double trap;  // smallest distance of the orbit from the plane through the origin
};

julia_sample julia_at(double x, double y, double z)
{
    quat q{x, y, z, 0.0};
    double trap = 1e9;
    for (int i = 0; i < iterations; ++i) {
        q = quat_mul(q, q);
        q.a += julia_c[0], q.b += julia_c[1], q.c += julia_c[2], q.d += julia_c[3];
        const double r2 = q.a * q.a + q.b * q.b + q.c * q.c + q.d * q.d;
        trap = std::min(trap, std::fabs(q.a + 0.3 * q.b));
        if (r2 > 4.0) return {false, trap};
    }
    return {true, trap};
}

struct voxel_grid {
    int n;
    std::vector<std::uint8_t> v;  // 0 outside, 1 solid
    std::uint8_t& at(int x, int y, int z) { return v[(static_cast<std::size_t>(z) * n + y) * n + x]; }
    std::uint8_t at(int x, int y, int z) const { return v[(static_cast<std::size_t>(z) * n + y) * n + x]; }
    bool in(int x, int y, int z) const { return x >= 0 && y >= 0 && z >= 0 && x < n && y < n && z < n; }
};

int move_code(int dx, int dy, int dz)
{
    for (int k = 0; k < 26; ++k)
        if (vox_dirs[k][0] == dx && vox_dirs[k][1] == dy && vox_dirs[k][2] == dz) return k;
    return -1;
}

struct surface_point {
    int x, y, z;
    std::uint8_t u, v;
};

// The outer surface: solid voxels with a face towards the empty space that reaches the border.
std::vector<surface_point> julia_surface()
{
    voxel_grid solid{grid, std::vector<std::uint8_t>(static_cast<std::size_t>(grid) * grid * grid)};
    std::vector<float> trap(solid.v.size());
    const double step = 2.0 * extent / grid;
    for (int z = 0; z < grid; ++z)
        for (int y = 0; y < grid; ++y)
            for (int x = 0; x < grid; ++x) {
                const julia_sample s =
                    julia_at((x + 0.5) * step - extent, (y + 0.5) * step - extent, (z + 0.5) * step - extent);
                solid.at(x, y, z) = s.inside;
                trap[(static_cast<std::size_t>(z) * grid + y) * grid + x] = static_cast<float>(s.trap);
            }

    // Empty space reached from the border through faces.
    voxel_grid outside{grid, std::vector<std::uint8_t>(solid.v.size())};
    std::vector<std::array<int, 3>> queue;
    for (int z = 0; z < grid; ++z)
        for (int y = 0; y < grid; ++y)
            for (int x = 0; x < grid; ++x)
                if ((x == 0 || y == 0 || z == 0 || x == grid - 1 || y == grid - 1 || z == grid - 1) &&
                    !solid.at(x, y, z)) {
                    outside.at(x, y, z) = 1;
                    queue.push_back({x, y, z});
                }
    static constexpr int faces[6][3] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (std::size_t head = 0; head < queue.size(); ++head) {
        const auto [x, y, z] = queue[head];
        for (const auto& f : faces) {
            const int a = x + f[0], b = y + f[1], c = z + f[2];
            if (solid.in(a, b, c) && !solid.at(a, b, c) && !outside.at(a, b, c)) {
                outside.at(a, b, c) = 1;
                queue.push_back({a, b, c});
            }
        }
    }

    std::vector<surface_point> points;
    const int half = grid / 2;
    // Light from the upper left, in front of the object (y grows down, z away from the viewer).
    const double lx = -0.48, ly = -0.62, lz = -0.62;
    constexpr int reach = 4;
    for (int z = 1; z < grid - 1; ++z)
        for (int y = 1; y < grid - 1; ++y)
            for (int x = 1; x < grid - 1; ++x) {
                if (!solid.at(x, y, z)) continue;
                bool open = false;
                for (const auto& f : faces) open = open || outside.at(x + f[0], y + f[1], z + f[2]);
                if (!open) continue;
                // The normal points away from the solid around the voxel; how much of that
                // neighbourhood is solid says how deep in a crease it sits.
                double nx = 0, ny = 0, nz = 0;
                int filled = 0, total = 0;
                for (int c = -reach; c <= reach; ++c)
                    for (int b = -reach; b <= reach; ++b)
                        for (int a = -reach; a <= reach; ++a) {
                            if (a * a + b * b + c * c > reach * reach) continue;
                            ++total;
                            if (!solid.in(x + a, y + b, z + c) || !solid.at(x + a, y + b, z + c)) continue;
                            ++filled;
                            nx -= a, ny -= b, nz -= c;
                        }
                const double len = std::max(std::sqrt(nx * nx + ny * ny + nz * nz), 1e-9);
                nx /= len, ny /= len, nz /= len;
                const double diffuse = std::max(0.0, nx * lx + ny * ly + nz * lz);
                const double occlusion = std::clamp(1.55 - 1.7 * filled / total, 0.15, 1.0);
                // Half vector between the light and the viewer (looking along +z).
                double hx = lx, hy = ly, hz = lz - 1.0;
                const double hl = std::sqrt(hx * hx + hy * hy + hz * hz);
                const double spec = std::pow(std::max(0.0, (nx * hx + ny * hy + nz * hz) / hl), 24.0);
                const double shade =
                    std::clamp(0.08 + 0.62 * diffuse * occlusion + 0.22 * occlusion + 0.35 * spec, 0.0, 1.0);
                // Colour by the lie of the surface: ridges gold, open faces teal and blue,
                // creases violet, with the orbit's trap shifting the bands a little.
                const double t = trap[(static_cast<std::size_t>(z) * grid + y) * grid + x];
                const double fill = static_cast<double>(filled) / total + 0.05 * (std::sqrt(t) - 0.5);
                const double hue = fill < 0.44 ? 0.875 : fill < 0.5 ? 0.625 : fill < 0.57 ? 0.375 : 0.125;
                const int tu = static_cast<int>(shade * 255.0), tv = static_cast<int>(hue * 256.0);
                points.push_back({x - half, y - half, z - half, static_cast<std::uint8_t>((tu - texture_shift) & 255),
                                  static_cast<std::uint8_t>((tv - texture_shift) & 255)});
            }
    return points;
}

// Chains the points of the largest 26-connected part: a depth-first tree whose branches are
// entered with a push and left with a pop, the largest branch of every node last and without
// either, so the position stack never holds more than log2(points) entries.
std::vector<std::uint8_t> chain(const std::vector<surface_point>& points)
{
    const int n = static_cast<int>(points.size());
    int lo[3] = {1 << 30, 1 << 30, 1 << 30}, hi[3] = {-(1 << 30), -(1 << 30), -(1 << 30)};
    for (const auto& p : points) {
        const int c[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k) lo[k] = std::min(lo[k], c[k]), hi[k] = std::max(hi[k], c[k]);
    }
    const int sx = hi[0] - lo[0] + 1, sy = hi[1] - lo[1] + 1, sz = hi[2] - lo[2] + 1;
    std::vector<int> index(static_cast<std::size_t>(sx) * sy * sz, -1);
    auto cell = [&](int x, int y, int z) -> int* {
        if (x < lo[0] || y < lo[1] || z < lo[2] || x > hi[0] || y > hi[1] || z > hi[2]) return nullptr;
        return &index[(static_cast<std::size_t>(z - lo[2]) * sy + (y - lo[1])) * sx + (x - lo[0])];
    };
    for (int i = 0; i < n; ++i) *cell(points[i].x, points[i].y, points[i].z) = i;
    auto neighbours = [&](int i, auto&& visit) {
        for (int k = 0; k < 26; ++k) {
            const int* c =
                cell(points[i].x + vox_dirs[k][0], points[i].y + vox_dirs[k][1], points[i].z + vox_dirs[k][2]);
            if (c && *c >= 0) visit(*c);
        }
    };

    // Largest component.
    std::vector<int> component(n, -1);
    int best = -1, best_size = 0;
    for (int s = 0, id = 0; s < n; ++s) {
        if (component[s] >= 0) continue;
        std::vector<int> stack{s};
        component[s] = id;
        int size = 0;
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            ++size;
            neighbours(i, [&](int j) {
                if (component[j] < 0) component[j] = id, stack.push_back(j);
            });
        }
        if (size > best_size) best = id, best_size = size;
        ++id;
    }

    // Centre the kept part on the origin.
    double mx = 0, my = 0, mz = 0;
    for (int i = 0; i < n; ++i)
        if (component[i] == best) mx += points[i].x, my += points[i].y, mz += points[i].z;
    const int cx = static_cast<int>(std::lround(mx / best_size)), cy = static_cast<int>(std::lround(my / best_size)),
              cz = static_cast<int>(std::lround(mz / best_size));
    int root = -1;
    for (int i = 0; i < n && root < 0; ++i)
        if (component[i] == best) root = i;

    // Depth-first tree: always step on from the newest point, so branches are long.
    std::vector<int> parent(n, -2);
    std::vector<std::vector<int>> children(n);
    std::vector<int> order;
    std::vector<int> stack{root};
    parent[root] = -1;
    while (!stack.empty()) {
        const int i = stack.back();
        int next = -1;
        neighbours(i, [&](int j) {
            if (next < 0 && parent[j] == -2) next = j;
        });
        if (next < 0) {
            stack.pop_back();
            continue;
        }
        parent[next] = i;
        children[i].push_back(next);
        order.push_back(next);
        stack.push_back(next);
    }
    std::vector<int> size(n, 1);
    for (auto it = order.rbegin(); it != order.rend(); ++it) size[parent[*it]] += size[*it];
    for (auto& c : children) std::sort(c.begin(), c.end(), [&](int a, int b) { return size[a] < size[b]; });

    std::vector<std::uint8_t> out = {'v', 'o', 'x', 'e'};
    auto put32 = [&](std::int32_t v) {
        for (int k = 0; k < 4; ++k) out.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(v) >> (8 * k)));
    };
    put32(points[root].x - cx);
    put32(points[root].y - cy);
    put32(points[root].z - cz);
    out.push_back(points[root].u);
    out.push_back(points[root].v);

    // Work items: a point to step into from its parent, or a push or pop.
    constexpr int push_item = -1, pop_item = -2;
    std::vector<int> work;
    auto expand = [&](int i) {
        const auto& c = children[i];
        if (c.empty()) return;
        work.push_back(c.back());
        for (std::size_t k = c.size() - 1; k-- > 0;) {
            work.push_back(pop_item);
            work.push_back(c[k]);
            work.push_back(push_item);
        }
    };
    expand(root);
    while (!work.empty()) {
        const int item = work.back();
        work.pop_back();
        if (item == push_item) {
            out.push_back(26);
        } else if (item == pop_item) {
            out.push_back(27);
        } else {
            const surface_point& p = points[item];
            const surface_point& q = points[parent[item]];
            out.push_back(static_cast<std::uint8_t>(move_code(p.x - q.x, p.y - q.y, p.z - q.z)));
            out.push_back(p.u);
            out.push_back(p.v);
            expand(item);
        }
    }
    out.push_back(255);
    return out;
}

}  // namespace

std::vector<std::uint8_t> make_julia_vox_bytes() { return chain(julia_surface()); }
