/*
 * Finds the surface voxels of an occupancy grid and chains them into one byte stream of one-voxel
 * moves. vox_build keeps each solid voxel that has an empty face neighbour. It estimates that
 * voxel's normal from smoothed occupancy and asks the caller's map for its u and v. A walker then
 * numbers the surface voxels and shares one visited_ array among its side trips, its greedy
 * next-step choice and its breadth-first travel. It writes the "voxe" magic, the start voxel, the
 * move records, the pushes and pops, and an end code. vox_file_problem checks such a stream
 * afterwards.
 */
#include "tools/velmora/gen/act2/vox_build.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <deque>
#include <stdexcept>

#include "scenes/act2/vox.h"

namespace {

// The move code of each step (dx, dy, dz), indexed (dz + 1) * 9 + (dy + 1) * 3 + dx + 1.
const std::array<int, 27> move_codes = [] {
    // Every slot starts at -1, including the centre slot (0,0,0), and each entry of vox_dirs then
    // writes its own code. For example, (1,0,-1) lands in slot 0*9 + 1*3 + 2 = 5. Any slot that no
    // direction covers stays -1, and step rejects it.
    std::array<int, 27> codes{};
    codes.fill(-1);
    for (int c = 0; c < 26; ++c) codes[(vox_dirs[c][2] + 1) * 9 + (vox_dirs[c][1] + 1) * 3 + vox_dirs[c][0] + 1] = c;
    return codes;
}();

// A surface voxel: its grid position and its texture coordinates.
struct voxel {
    int x, y, z;
    std::uint8_t u, v;
};

class walker {
public:
    // slot_ maps a grid index to the voxel's position in points_, or -1 where the voxel is not on
    // the surface; neighbours relies on this to find surface voxels in O(1).
    walker(const vox_solid& solid, std::vector<voxel> surface) : solid_(solid), points_(std::move(surface))
    {
        slot_.assign(solid.inside.size(), -1);
        for (std::size_t i = 0; i < points_.size(); ++i) slot_[solid.index(points_[i].x, points_[i].y, points_[i].z)] = static_cast<int>(i);
        visited_.assign(points_.size(), 0);
    }

    gen_bytes walk()
    {
        // Start at the first surface voxel, the middle of the box as the origin.
        const voxel& s = points_[0];
        // The origin uses integer halves: a box 160 wide gives cx_ = 80, so x = 83 is written as
        // 3.
        cx_ = solid_.nx / 2, cy_ = solid_.ny / 2, cz_ = solid_.nz / 2;
        out_ = {'v', 'o', 'x', 'e'};
        // Each start coordinate is written as 4 bytes, low byte first, with negatives in two's
        // complement: -3 becomes FD FF FF FF.
        for (int value : {s.x - cx_, s.y - cy_, s.z - cz_})
            for (int k = 0; k < 4; ++k) out_.push_back(static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * k)));
        out_.push_back(s.u);
        out_.push_back(s.v);
        int cur = 0;
        visited_[0] = 1;
        // left counts the surface voxels not yet drawn. Each branch subtracts what it marks, so
        // the loop ends once every voxel is visited. If the side trips empty it, best_neighbour
        // returns -1 and the travel branch is skipped.
        std::size_t left = points_.size() - 1;
        while (left > 0) {
            // Side trips come first, so a neighbour that would become a dead end is drawn while
            // the walk is still next to it.
            left -= side_trips(cur);
            const int next = best_neighbour(cur);
            if (next >= 0) {
                step(cur, next);
                visited_[next] = 1;
                --left;
                cur = next;
            } else if (left > 0) {
                cur = travel(cur);
                --left;
            }
        }
        out_.push_back(vox_end);
        return out_;
    }

private:
    // Calls f with the points_ index of each surface voxel among the 26 cells around i, in dz, dy,
    // dx order. The bounds test must come before the slot_ lookup.
    template <typename F>
    void neighbours(int i, F f) const
    {
        const voxel& p = points_[i];
        for (int dz = -1; dz <= 1; ++dz)
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) {
                    if (!dx && !dy && !dz) continue;
                    const int x = p.x + dx, y = p.y + dy, z = p.z + dz;
                    if (x < 0 || y < 0 || z < 0 || x >= solid_.nx || y >= solid_.ny || z >= solid_.nz) continue;
                    const int n = slot_[solid_.index(x, y, z)];
                    if (n >= 0) f(n);
                }
    }

    int unvisited_around(int i) const
    {
        int count = 0;
        neighbours(i, [&](int n) { count += !visited_[n]; });
        return count;
    }

    // Writes one record: the move code of the offset, then the destination's u and v. Callers pass
    // only neighbours, so each offset component lies in -1..1.
    void step(int from, int to)
    {
        const voxel &a = points_[from], &b = points_[to];
        const int code = move_codes[(b.z - a.z + 1) * 9 + (b.y - a.y + 1) * 3 + b.x - a.x + 1];
        if (code < 0) throw std::logic_error("vox_build: a step that is no move");
        out_.insert(out_.end(), {static_cast<std::uint8_t>(code), b.u, b.v});
    }

    // Neighbours that would be left with no unvisited neighbour: visit each between a push and a pop.
    std::size_t side_trips(int cur)
    {
        std::size_t done = 0;
        neighbours(cur, [&](int n) {
            // cur is already visited, so a zero count means n has no way onward. visited_[n] is
            // set inside the loop, which lowers the counts seen for later neighbours in the same
            // pass.
            if (visited_[n] || unvisited_around(n) > 0) return;
            out_.push_back(vox_push);
            step(cur, n);
            out_.push_back(vox_pop);
            visited_[n] = 1;
            ++done;
        });
        return done;
    }

    // The unvisited neighbour with the fewest unvisited neighbours; ties keep the last direction.
    int best_neighbour(int cur)
    {
        // 99 is above the largest possible count of 26. straight counts the axes whose offset
        // matches the previous move: with last move (1,0,0), (1,0,0) scores 3 and (1,1,0) scores
        // 2.
        int best = -1, best_count = 99, best_straight = 0;
        const voxel& c = points_[cur];
        neighbours(cur, [&](int n) {
            if (visited_[n]) return;
            const int count = unvisited_around(n);
            const voxel& p = points_[n];
            const int straight = (p.x - c.x == dx_) + (p.y - c.y == dy_) + (p.z - c.z == dz_);
            if (count < best_count || (count == best_count && straight > best_straight)) {
                best = n, best_count = count, best_straight = straight;
            }
        });
        if (best >= 0) {
            const voxel& p = points_[best];
            // Only moves chosen here update the remembered direction; travel leaves it unchanged.
            dx_ = p.x - c.x, dy_ = p.y - c.y, dz_ = p.z - c.z;
        }
        return best;
    }

    // From a dead end over drawn surface voxels to the nearest one not drawn yet; returns it.
    int travel(int cur)
    {
        // from[] is -2 for unseen, -1 for the root, and otherwise the predecessor in a
        // breadth-first search. Only visited voxels are queued, so the way crosses drawn voxels
        // only and stops at the first undrawn one it meets.
        std::vector<int> from(points_.size(), -2);
        std::deque<int> queue{cur};
        from[cur] = -1;
        int found = -1;
        while (!queue.empty() && found < 0) {
            const int i = queue.front();
            queue.pop_front();
            neighbours(i, [&](int n) {
                if (found >= 0 || from[n] != -2) return;
                from[n] = i;
                if (!visited_[n])
                    found = n;
                else
                    queue.push_back(n);
            });
        }
        // The search ran out of drawn voxels without touching an undrawn one, so the undrawn
        // voxels are not 26-connected to this part.
        if (found < 0) throw std::runtime_error("vox_build: the surface is not in one piece");
        std::vector<int> path;
        // The path is collected from found back to cur and then stepped in reverse, so every
        // intermediate record re-emits an already drawn voxel with its own u and v.
        for (int i = found; i != cur; i = from[i]) path.push_back(i);
        int at = cur;
        for (auto it = path.rbegin(); it != path.rend(); ++it) {
            step(at, *it);
            at = *it;
        }
        // Only the last voxel of the way is new; the walk goes on from it.
        visited_[found] = 1;
        // Counts the travels; it is public so callers can read how often the walk hit a dead end.
        ++travelled_;
        return found;
    }

public:
    std::size_t travelled_ = 0;

private:
    const vox_solid& solid_;
    std::vector<voxel> points_;
    std::vector<int> slot_;
    std::vector<std::uint8_t> visited_;
    gen_bytes out_;
    int cx_ = 0, cy_ = 0, cz_ = 0;
    int dx_ = 0, dy_ = 0, dz_ = 0;
};

}  // namespace

gen_bytes vox_build(const vox_solid& solid, const std::function<std::pair<int, int>(float, float, float)>& map)
{
    // Normals from the occupancy smoothed over a 5x5x5 neighbourhood.
    auto density = [&](int x, int y, int z) {
        // Sums occupancy over 5x5x5 cells, so the result is 0 to 125; cells outside the box count
        // as empty because at returns false there.
        int sum = 0;
        for (int dz = -2; dz <= 2; ++dz)
            for (int dy = -2; dy <= 2; ++dy)
                for (int dx = -2; dx <= 2; ++dx) sum += solid.at(x + dx, y + dy, z + dz);
        return sum;
    };
    std::vector<voxel> surface;
    for (int z = 0; z < solid.nz; ++z)
        for (int y = 0; y < solid.ny; ++y)
            for (int x = 0; x < solid.nx; ++x) {
                if (!solid.at(x, y, z)) continue;
                // A voxel is skipped only when all six face neighbours are solid. A solid voxel on
                // the box's border therefore always counts as surface.
                if (solid.at(x - 1, y, z) && solid.at(x + 1, y, z) && solid.at(x, y - 1, z) && solid.at(x, y + 1, z) &&
                    solid.at(x, y, z - 1) && solid.at(x, y, z + 1))
                    continue;
                // The normal points out of the solid: from dense to empty.
                const float gx = static_cast<float>(density(x - 1, y, z) - density(x + 1, y, z));
                const float gy = static_cast<float>(density(x, y - 1, z) - density(x, y + 1, z));
                const float gz = static_cast<float>(density(x, y, z - 1) - density(x, y, z + 1));
                const float length = std::sqrt(gx * gx + gy * gy + gz * gz);
                // A balanced neighbourhood gives a zero gradient; (0,0,-1) is then used, facing
                // the viewer since z points away from it.
                const auto [u, v] = length > 0 ? map(gx / length, gy / length, gz / length) : map(0.0f, 0.0f, -1.0f);
                // map's results are cast to uint8_t, so only their low 8 bits are kept.
                surface.push_back({x, y, z, static_cast<std::uint8_t>(u), static_cast<std::uint8_t>(v)});
            }
    if (surface.empty()) throw std::runtime_error("vox_build: the solid has no surface");
    // The surface was gathered in z, y, x scan order, so the walk starts at the first surface
    // voxel in that order.
    walker w(solid, std::move(surface));
    return w.walk();
}

std::string vox_file_problem(const gen_bytes& bytes, std::uint32_t min_points)
{
    // The checks run in order (magic, the survey's own problem, push and pop balance, point
    // count), and the first failure is returned.
    if (bytes.size() < 4 || std::string(bytes.begin(), bytes.begin() + 4) != "voxe") return "no \"voxe\" magic";
    const vox_survey s = vox_survey_bytes(bytes);
    if (!s.problem.empty()) return s.problem;
    if (s.pushes != s.pops) return std::to_string(s.pushes) + " pushes but " + std::to_string(s.pops) + " pops";
    if (s.points < min_points) return std::to_string(s.points) + " points";
    return "";
}
