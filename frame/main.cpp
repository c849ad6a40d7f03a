// The entry: options, title, priority, heap, display; then the main thread only pumps events
// while the demo thread plays the show.
#include <cstdio>
#include <cstring>
#include <string>

#include "frame/clock.h"
#include "frame/demo.h"
#include "frame/preroll.h"
#include "frame/run_options.h"
#include "frame/video_capture.h"
#include "platform/audio.h"
#include "platform/system.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "resources/data_path.h"
#include "resources/heap.h"
#include "scenes/late/hidden.h"

int main(int argc, char** argv)
{
    std::string error;
    const auto options = parse_run_options(argc, argv, error);
    if (!options) {
        std::fprintf(stderr, "tavelune: %s\n%s", error.c_str(), usage_text);
        return 2;
    }
    if (options->help) {
        std::fputs(usage_text, stdout);
        return 0;
    }
    for (const auto& word : options->unknown_words)
        std::fprintf(stderr, "tavelune: warning: %s is no option (tavelune -help lists them); the show plays on\n",
                     word.c_str());

    // The show's words are looked for in the line without our options and their values.
    s_windows_init(options->show_words);
    std::memcpy(title_buffer, demo_title, title_buffer_size);
    if (!s_option("nopriority") && !s_option("gdi")) s_raise_priority();
    h_init(heap_reserved_size);

    v_set_headless(options->headless);
    v_set_window_scale(options->window_scale());
    v_set_wait_for_display(!options->nowait);
    if (options->fps) clock_use_fixed_step(options->fps);
    audio_use_virtual_device(options->headless || options->fps != 0);
    preroll_set_start(options->start);
    install_run_hooks(*options);
    s_set_destroy_hook(music_shutdown);
    s_set_demo_thread(demo_thread);

    // The hidden show loops until ESC; a run nobody watches plays its module once, or to -escat.
    const bool hidden = s_option(hidden_switch_word()) != 0;
    hidden_set_single_pass(options->escat < 0.0 && (options->headless || options->fps != 0));

    if (!options->video.empty()) {
        // The main show's soundtrack is a file ffmpeg reads; the hidden show's module is heard
        // as the audio layer plays it.
        const bool sound = !s_option("nosound");
        const std::string soundtrack = sound && !hidden ? data_find_file("tavelune.mp3") : "";
        if (!video_open(options->video, options->fps, options->video_scale(), soundtrack, error)) {
            std::fprintf(stderr, "tavelune: -video: %s\n", error.c_str());
            return 1;
        }
        if (sound && hidden) video_capture_music();
        const double show_end = hidden ? 0.0 : timeline[timeline_length - 1].end_seconds;
        video_set_show_end(options->escat >= 0.0 && (hidden || options->escat < show_end) ? options->escat : show_end);
    }

    v_initscreen(320, 200, 16, 1);
    int code = s_pump();
    if (options->bench) print_bench_report();
    if (run_end_status() != 0) code = 1;
    if (!options->video.empty() && video_close() != 0) code = 1;
    return code;
}
