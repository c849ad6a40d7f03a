// Scenes that are not drawn yet: each follows the frame protocol to its real end time and shows
// a plain frame, so the whole timeline runs.
#include <algorithm>

#include "frame/demo.h"
#include "frame/scene_frame.h"
#include "frame/scenes.h"

namespace {
std::uint8_t plain_scene(int index)
{
    const timeline_entry& entry = timeline[index];
    const float begin = index == 0 ? 0.0f : timeline[index - 1].end_seconds;
    auto draw = [&](float t) {
        std::uint16_t* frame = v_buffers[index & 1];
        // A dim colour per scene with a bar that grows towards the scene's end.
        const auto base = static_cast<std::uint16_t>(((index * 5) & 31) << 11 | ((index * 11) & 63) << 5 | ((31 - index * 2) & 31));
        const std::uint16_t dim = (base >> 2) & 0x39E7;
        std::fill(frame, frame + 320 * 200, dim);
        const float span = std::max(entry.end_seconds - begin, 0.001f);
        const int bar = std::clamp(static_cast<int>((t - begin) / span * 320.0f), 0, 320);
        for (int y = 190; y < 196; ++y) std::fill(frame + y * 320, frame + y * 320 + bar, std::uint16_t{0xFFFF});
        return frame;
    };
    if (index == 12) return scene_frame_seconds(entry.end_seconds, draw);
    return scene_frame(entry.end_seconds, draw);
}
}  // namespace

// Delete a scene's line here when the scene itself lands.
std::uint8_t lsys_ball_scene() { return plain_scene(7); }
std::uint8_t fog_scene() { return plain_scene(8); }
std::uint8_t ribbon_scene() { return plain_scene(9); }
std::uint8_t lsys_triple_scene() { return plain_scene(12); }

// Loaders of scenes that are not drawn yet allocate nothing, so the heap keeps its order as
// the real ones arrive. Delete a loader's line here when its scene lands.
void lsys_scene_load() {}
void fog_load() {}
void ribbon_load() {}
