/*
 * Keeps the show's time in one of two modes chosen by sound_off. With music, the time is the
 * stream's byte position divided by bytes_per_second. Without it, the time is timeGetTime
 * milliseconds since start_ms. music_setup decides the mode and must run before timeline_start,
 * which either starts the stream or records start_ms. Every reader (demo_time, demo_seconds,
 * demo_ms, scene_end_reached) branches on the same flag. show_seconds adds a second, microsecond
 * clock for the hidden part and returns -1 until one of the two clocks has started.
 */
#include "frame/clock.h"

#include <cmath>

#include "frame/demo.h"
#include "frame/preroll.h"
#include "frame/run_options.h"
#include "platform/system.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "resources/data_path.h"
#include "resources/report.h"

// Nonzero selects the timer clock; it is set by the nosound option or by a failed device init.
std::uint8_t sound_off = 0;
// Read only in timer mode.
std::uint32_t start_ms = 0;
audio_handle music_stream = 0;
// Rate times channels times bytes per sample: 44,100 Hz stereo 16-bit gives 176,400.
float bytes_per_second = 0.0f;

namespace {
// Set by timeline_start; once true, show_seconds follows demo_time.
bool started = false;
bool other_show_started = false;
std::uint64_t other_show_start_us = 0;
}

void show_clock_start()
{
    // Loading timing is closed before the preroll and the clock begin, so the bench counts start
    // here.
    note_loading_done();
    preroll_begin();
    s_watch_escape();
    other_show_started = true;
    other_show_start_us = clock_now_us();
}

double show_seconds()
{
    // The timeline clock wins over the hidden part's clock.
    if (started) return demo_time();
    // Microseconds since show_clock_start, converted to seconds.
    if (other_show_started) return static_cast<double>(clock_now_us() - other_show_start_us) / 1e6;
    return -1.0;
}

float demo_time()
{
    if (!sound_off)
        return static_cast<float>(BASS_ChannelGetPosition(music_stream)) / bytes_per_second;
    // Unsigned subtraction keeps the elapsed count right even if timeGetTime has wrapped past
    // start_ms.
    return static_cast<float>(static_cast<double>(timeGetTime() - start_ms) * 0.001);
}

double demo_seconds()
{
    if (!sound_off)
        return static_cast<double>(BASS_ChannelGetPosition(music_stream)) / static_cast<double>(bytes_per_second);
    return static_cast<double>(timeGetTime() - start_ms) * 0.001;
}

std::uint32_t demo_ms()
{
    if (!sound_off) {
        // A position of 352,800 bytes at 176,400 bytes per second gives 2.0 s, which becomes 2000
        // ms.
        const double seconds = static_cast<double>(BASS_ChannelGetPosition(music_stream)) / bytes_per_second;
        return static_cast<std::uint32_t>(static_cast<std::int64_t>(seconds * 1000.0));
    }
    return timeGetTime() - start_ms;
}

bool scene_end_reached(float end_seconds, std::uint32_t end_ms)
{
    if (!sound_off) {
        // At 176,400 bytes per second, an end of 5.0 s is reached at position 882,000.
        const std::uint32_t position = BASS_ChannelGetPosition(music_stream);
        return static_cast<double>(position) >= static_cast<double>(bytes_per_second) * end_seconds;
    }
    return timeGetTime() - start_ms >= end_ms;
}

std::uint32_t output_rate_from_options()
{
    // Checked in this order, so the first option found wins.
    if (s_option("f44")) return 44100;
    if (s_option("f22")) return 22000;
    if (s_option("f11")) return 11000;
    if (s_option("f8")) return 8000;
    return 44100;
}

void music_setup()
{
    if (s_option("nosound")) sound_off = 1;
    if (!sound_off) {
        if (BASS_GetVersion() != audio_layer_version) s_panic("bass version 0.8 was not loaded");
        // A device that will not open falls back to the timer instead of stopping the program.
        if (!BASS_Init(-1, output_rate_from_options(), 0, nullptr)) sound_off = 1;
    }
    // In timer mode the soundtrack file is never looked up.
    if (sound_off) return;
    // The soundtrack is a loose file: beside the program, or where an installation keeps it.
    const std::string soundtrack = data_find_file("tavelune.mp3");
    if (soundtrack.empty()) s_panic("could not load tavelune.mp3: it is in none of %s", data_search_text().c_str());
    music_stream = BASS_StreamCreateFile(0, soundtrack.c_str(), 0, 0, stream_decode_flag);
    if (music_stream == 0) s_panic("could not load tavelune.mp3 (%s does not play)", soundtrack.c_str());
    const std::uint32_t length = BASS_StreamGetLength(music_stream);
    std::uint32_t rate = 0;
    BASS_ChannelGetAttributes(music_stream, &rate, nullptr, nullptr);
    const std::uint32_t flags = BASS_ChannelGetFlags(music_stream);
    // For example, 44,100 × 2 × 2 = 176,400 for stereo 16-bit.
    const std::uint32_t bytes = rate * ((flags & stream_flag_mono) ? 1u : 2u) * ((flags & stream_flag_8bit) ? 1u : 2u);
    bytes_per_second = static_cast<float>(bytes);
    // The clock is the music's position, and the position stops where the music ends: a
    // soundtrack shorter than the timeline (a file cut short) would hold the show on one frame
    // for ever.
    const double seconds = static_cast<double>(length) / bytes;
    // The last entry's end time is the length of the whole show.
    const float show_end = timeline[timeline_length - 1].end_seconds;
    if (seconds < show_end)
        s_panic("music_setup: tavelune.mp3 lasts %.1f s, shorter than the show's %.0f s", seconds, double{show_end});
}

void timeline_start()
{
    // The preroll's hold on clock and audio is set before the music starts playing.
    preroll_begin();
    s_watch_escape();
    if (!sound_off) BASS_Start();
    // In timer mode, time zero is this moment.
    if (sound_off) start_ms = timeGetTime();
    if (!sound_off) BASS_StreamPlay(music_stream, 0, 0);
    // From here on, show_seconds reads the music or timer clock.
    started = true;
}

bool timeline_started() { return started; }

void music_shutdown()
{
    // The stream is stopped only when sound was on; BASS_Free runs in both modes.
    if (!sound_off) BASS_Stop();
    BASS_Free();
}
