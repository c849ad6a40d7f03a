// The show as the program runs it (headless, on a fixed step, loose files from the current
// directory), with a viewer acting at a chosen frame where the program's own options cannot
// reach: during the loading phase, or closing the window.
//
//   show_driver escape-loading K   ESC goes down while loading frame K is shown (1 = the first)
//   show_driver close-loading K    the window is closed while loading frame K is shown
//   show_driver close-at T         the window is closed at the first frame at or after T seconds
//
// Prints "loading frames L show frames S" when the process is about to end, and exits with the
// program's status.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/clock.h"
#include "frame/demo.h"
#include "platform/audio.h"
#include "platform/system.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "resources/heap.h"

namespace {

enum class act { escape, close };
act action = act::escape;
long loading_frame = 0;  // 0: act at a show time instead
double show_time = 0.0;
bool done = false;

std::atomic<long> loading_frames{0}, show_frames{0};

void hook(const std::uint16_t*)
{
    const bool loading = !timeline_started();
    const long n = loading ? ++loading_frames : ++show_frames;
    if (done) return;
    const bool now = loading_frame ? loading && n == loading_frame : !loading && show_seconds() >= show_time;
    if (!now) return;
    done = true;
    if (action == act::escape)
        s_keys[vk_escape] = 1;
    else
        s_request_close();
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: show_driver escape-loading K | close-loading K | close-at T\n");
        return 2;
    }
    const std::string what = argv[1];
    action = what == "escape-loading" ? act::escape : act::close;
    if (what == "close-at")
        show_time = std::atof(argv[2]);
    else
        loading_frame = std::atol(argv[2]);

    s_windows_init("");
    h_init(heap_reserved_size);
    v_set_headless(true);
    clock_use_fixed_step(10);
    audio_use_virtual_device(true);
    v_set_present_hook(hook);
    s_set_destroy_hook(music_shutdown);
    s_set_demo_thread(demo_thread);
    v_initscreen(320, 200, 16, 1);
    const int code = s_pump();
    std::printf("loading frames %ld show frames %ld\n", loading_frames.load(), show_frames.load());
    return code;
}
