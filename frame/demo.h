#pragma once
// The demo thread and the timeline of fourteen scenes.
#include <cstdint>

using scene_fn = std::uint8_t (*)();

struct timeline_entry {
    const char* name;
    scene_fn run;
    float end_seconds;  // when the scene's own end test lets go
};

inline constexpr int timeline_length = 14;
extern const timeline_entry timeline[timeline_length];

void demo_thread();
// Runs the scenes in order until one returns quit_flag 1.
void run_timeline();
// Index of the scene now playing, -1 outside the timeline.
int current_scene();

// The stored strings, descrambled; exposed for tests and the maintainers' notes.
const char* hidden_switch_word();
const char* clipboard_message();
