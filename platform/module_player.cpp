// The module player both sound layers share (see platform/module_player.h).
#include "platform/module_player.h"

#include <algorithm>
#include <vector>

#include "platform/timer.h"

clock_mark clock_mark_now()
{
    clock_mark mark;
    mark.frames = clock_frames();
    mark.us = clock_now_us();
    return mark;
}

std::uint64_t clock_frames_since(const clock_mark& mark, long rate)
{
    // A fixed-step run counts presented frames: at 60 fps and 44100 Hz, 30 frames since the mark
    // give 30 * 44100 / 60 = 22050 audio frames; otherwise 500000 us give the same 22050.
    if (const int fps = clock_fixed_step())
        return (clock_frames() - mark.frames) * static_cast<std::uint64_t>(rate) / static_cast<unsigned>(fps);
    return (clock_now_us() - mark.us) * static_cast<std::uint64_t>(rate) / 1'000'000u;
}

// A browser build may lack the module library; its sound layer then plays no module and calls none
// of what follows.
#if __has_include(<libopenmpt/libopenmpt.h>)
#include <libopenmpt/libopenmpt.h>

namespace {

std::uint32_t position_now(const module_player& m)
{
    const auto order = static_cast<std::uint32_t>(openmpt_module_get_current_order(m.module));
    const auto row = static_cast<std::uint32_t>(openmpt_module_get_current_row(m.module));
    // Order in the low half and row in the high half: order 5, row 12 gives 0x000C0005.
    return (order & 0xFFFF) | (row << 16);
}

// Calls the end sync once each time the module runs out.
void reached_end(module_player& m)
{
    // at_end stays set until module_set_position clears it, so renders past the end stay silent
    // without calling the sync again.
    if (m.at_end) return;
    m.at_end = true;
    if (m.end_sync) m.end_sync(end_sync_handle, music_handle, 0, m.end_sync_user);
}

}  // namespace

audio_handle module_load(module_player& m, const void* data, std::uint32_t offset, std::uint32_t length)
{
    if (!data || length == 0) return 0;
    // A null or empty source returned above and left the current module in place; from here the
    // old module, its end sync and its playing state are all reset.
    module_close(m);
    const auto* bytes = static_cast<const std::uint8_t*>(data) + offset;
    int error = 0;
    m.module = openmpt_module_create_from_memory2(bytes, length, openmpt_log_func_silent, nullptr, nullptr, nullptr,
                                                  &error, nullptr, nullptr);
    if (!m.module) return 0;
    // Play once; the show decides what happens at the end.
    openmpt_module_set_repeat_count(m.module, 0);
    return music_handle;
}

void module_close(module_player& m)
{
    if (m.module) openmpt_module_destroy(m.module);
    m = {};
}

void module_render(module_player& m, int rate, std::int16_t* out, std::size_t frames)
{
    std::size_t done = 0;
    // Once at the end nothing is read, and the whole buffer becomes silence below.
    if (!m.at_end) {
        done = openmpt_module_read_interleaved_stereo(m.module, rate, frames, out);
        const std::uint32_t now = position_now(m);
        // Each order counts as 256 rows so positions compare in play order: order 2 row 10 gives
        // 522, order 3 row 0 gives 768.
        const auto step = [](std::uint32_t p) { return (p & 0xFFFF) * 256 + (p >> 16); };
        // Only a full read may move the position, and only forward: a short read at the end leaves
        // the module's reset position unreported.
        if (done == frames && step(now) >= step(m.reported)) m.reported = now;
    }
    if (done < frames) {
        std::fill(out + done * 2, out + frames * 2, std::int16_t{0});
        reached_end(m);
    }
}

void module_catch_up(module_player& m, const module_device& device)
{
    if (!device.follows_clock || !m.module || !m.playing) return;
    const std::uint64_t target = clock_frames_since(m.play_clock, device.rate);
    std::vector<std::int16_t> scratch(4096 * 2);
    // Renders in pieces of at most 4096 frames up to where the clock stands: 10000 frames behind
    // gives 4096, 4096, 1808.
    while (m.rendered_frames < target) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(4096, target - m.rendered_frames));
        module_render(m, device.rate, scratch.data(), n);
        if (device.tap) device.tap(scratch.data(), n, device.rate);
        m.rendered_frames += n;
    }
}

void module_play(module_player& m)
{
    // A second call keeps the running clock mark instead of restarting it.
    if (m.playing) return;
    m.playing = true;
    module_restart_clock(m, clock_mark_now());
}

void module_restart_clock(module_player& m, const clock_mark& now)
{
    // Zero, because clock_frames_since now counts from the new mark.
    m.rendered_frames = 0;
    m.play_clock = now;
}

audio_handle module_set_end_sync(module_player& m, audio_handle channel, std::uint32_t type, audio_sync_proc proc,
                                 void* user)
{
    if (channel != music_handle || !m.module || type != sync_end) return 0;
    m.end_sync = proc;
    m.end_sync_user = user;
    return end_sync_handle;
}

int module_remove_end_sync(module_player& m, audio_handle channel, audio_handle sync)
{
    if (channel != music_handle || sync != end_sync_handle || !m.end_sync) return 0;
    m.end_sync = nullptr;
    m.end_sync_user = nullptr;
    return 1;
}

int module_set_position(module_player& m, const module_device& device, std::uint32_t order, std::uint32_t row,
                        bool start)
{
    if (!m.module) return 0;
    // Catching up first renders (and taps) the audio before the jump at the old position, and
    // fires the end sync if the clock already passed it.
    module_catch_up(m, device);
    openmpt_module_set_position_order_row(m.module, static_cast<std::int32_t>(order), static_cast<std::int32_t>(row));
    // Set directly, so here the reported position may go backwards; clearing at_end lets the end
    // sync fire again.
    m.reported = position_now(m);
    m.at_end = false;
    if (start) module_play(m);
    return 1;
}
#endif
