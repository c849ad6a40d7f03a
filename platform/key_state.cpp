#include "platform/key_state.h"

#include <atomic>
#include <cstdint>
#include <mutex>

#include "platform/window.h"

std::atomic<std::uint8_t> s_keys[256];

namespace {

// A press of ESC and whether the show has looked at it since (see s_keys).
struct escape_latch {
    bool watching = false;  // the show looks at ESC after every frame
    std::uint64_t looked = 0;  // frames after which the show looked
    bool unseen = false;  // a press the show has not looked at yet
    std::uint64_t pressed_after = 0;  // `looked` when the press came
    bool up = false;  // the key went up before the show looked
};
std::mutex key_lock;
escape_latch escape;

}  // namespace

void key_event(int vk, bool down, bool repeat)
{
    if (vk < 0 || vk > 255) return;
    if (vk != vk_escape) {
        s_keys[vk] = down ? 1 : 0;
        return;
    }
    std::lock_guard lock(key_lock);
    if (down) {
        s_keys[vk] = 1;
        if (!repeat) {
            escape.unseen = true;
            escape.pressed_after = escape.looked;
            escape.up = false;
        }
    } else if (escape.unseen) {
        escape.up = true;
    } else {
        s_keys[vk] = 0;
    }
}

void escape_present_begins()
{
    std::lock_guard lock(key_lock);
    if (escape.unseen && escape.looked > escape.pressed_after) {
        escape.unseen = false;
        if (escape.up) s_keys[vk_escape] = 0;
    }
}

void escape_present_ends()
{
    std::lock_guard lock(key_lock);
    if (escape.watching) ++escape.looked;
}

void s_clear_keys()
{
    std::lock_guard lock(key_lock);
    for (auto& key : s_keys) key = 0;
    escape = {};
}

void s_watch_escape()
{
    std::lock_guard lock(key_lock);
    escape.watching = true;
}
