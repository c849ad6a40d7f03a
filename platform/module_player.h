#pragma once
// The module player both sound layers share: the module's state and what is done with it
// (rendering, its reported position, the end sync, catching up with the program clock). Each
// layer keeps its own output side and passes in what differs: the device rate, whether positions
// follow the program clock, and an optional tap. The caller holds whatever lock guards the state.
#include <cstddef>
#include <cstdint>

#include "platform/audio.h"

struct openmpt_module;

inline constexpr audio_handle music_handle = 2;
inline constexpr audio_handle end_sync_handle = 3;

// Where the program clock stood when something began to follow it.
struct clock_mark {
    std::uint64_t frames = 0;
    std::uint64_t us = 0;
};
clock_mark clock_mark_now();
// Frames at `rate` the program clock has moved since `mark`: by frames in a fixed-step run, by
// microseconds otherwise.
std::uint64_t clock_frames_since(const clock_mark& mark, long rate);

struct module_player {
    openmpt_module* module = nullptr;
    bool playing = false;
    bool at_end = false;
    // The position as reported: it never runs backwards by itself (the module resets its own
    // position when it runs out), only when the program sets one.
    std::uint32_t reported = 0;
    audio_sync_proc end_sync = nullptr;
    void* end_sync_user = nullptr;
    // Virtual device: how far the module has been rendered against the program clock.
    std::uint64_t rendered_frames = 0;
    clock_mark play_clock;
};

// How the output side plays the module.
struct module_device {
    int rate = 44100;
    bool follows_clock = false;
    audio_music_tap tap = nullptr;  // sees what catching up renders; may be null
};

// Replaces the module with the one `length` bytes at `offset` in `data`, set to play once;
// returns its handle, 0 when there is nothing there or it is no module.
audio_handle module_load(module_player& m, const void* data, std::uint32_t offset, std::uint32_t length);
void module_close(module_player& m);
// Renders `frames` of the module into `out` (stereo, `rate`); silence past its end, where the
// end sync is called once.
void module_render(module_player& m, int rate, std::int16_t* out, std::size_t frames);
// While positions follow the clock, brings the module up to the program clock, so positions and
// the end sync happen at the same frames in every run.
void module_catch_up(module_player& m, const module_device& device);
// Starts playing (if it does not already) with the clock counting from now.
void module_play(module_player& m);
// The clock counts on from `now`, as when a hold on the device begins or ends.
void module_restart_clock(module_player& m, const clock_mark& now);
// Sets the call at the module's end (the only sync there is); returns its handle, 0 otherwise.
audio_handle module_set_end_sync(module_player& m, audio_handle channel, std::uint32_t type, audio_sync_proc proc,
                                 void* user);
int module_remove_end_sync(module_player& m, audio_handle channel, audio_handle sync);
// Moves to `order` and `row` (and starts playing with `start`); 0 without a module.
int module_set_position(module_player& m, const module_device& device, std::uint32_t order, std::uint32_t row,
                        bool start);
