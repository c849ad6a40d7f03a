// The show as the program runs it (headless, on a fixed step of 10 frames a second, loose files
// from the current directory), with a viewer acting where the program's own options cannot
// reach: during the loading phase, or closing the window; or with the process's resident memory
// read at chosen moments.
//
//   show_driver escape-loading K   ESC goes down while loading frame K is shown (1 = the first)
//   show_driver close-loading K    the window is closed while loading frame K is shown
//   show_driver close-at T         the window is closed at the first frame at or after T seconds
//   show_driver hidden-rss T...    the hidden show; prints "rss T KB" at the first frame at or
//                                  after each T (seconds), and ESC goes down at the last one
//
// Prints "loading frames L show frames S" when the process is about to end, and exits with the
// program's status.
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "frame/clock.h"
#include "frame/demo.h"
#include "platform/audio.h"
#include "platform/system.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "resources/heap.h"

namespace {

enum class act { escape, close, rss };
act action = act::escape;
long loading_frame = 0;     // 0: act at show times instead
std::vector<double> times;  // show times to act at, in order
std::size_t next_time = 0;

std::atomic<long> loading_frames{0}, show_frames{0};

long resident_kb()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r")) {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2) resident = 0;
        std::fclose(f);
    }
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

void act_now()
{
    if (action == act::escape)
        s_keys[vk_escape] = 1;
    else
        s_request_close();
}

void hook(const std::uint16_t*)
{
    if (action == act::rss) {
        ++show_frames;
        const double t = show_seconds();
        for (; next_time < times.size() && t >= times[next_time]; ++next_time)
            std::printf("rss %g %ld\n", times[next_time], resident_kb());
        if (next_time == times.size()) s_keys[vk_escape] = 1;
        return;
    }
    const bool loading = !timeline_started();
    const long n = loading ? ++loading_frames : ++show_frames;
    if (next_time > 0) return;
    if (loading_frame ? loading && n == loading_frame : !loading && show_seconds() >= times[0]) {
        next_time = 1;
        act_now();
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string what = argc > 2 ? argv[1] : "";
    if (what == "escape-loading" || what == "close-loading") {
        action = what == "escape-loading" ? act::escape : act::close;
        loading_frame = std::atol(argv[2]);
    } else if (what == "close-at" || what == "hidden-rss") {
        action = what == "close-at" ? act::close : act::rss;
        for (int i = 2; i < argc; ++i) times.push_back(std::atof(argv[i]));
    } else {
        std::fprintf(stderr, "usage: show_driver escape-loading K | close-loading K | close-at T | hidden-rss T...\n");
        return 2;
    }

    s_windows_init(action == act::rss ? std::string("-") + hidden_switch_word() : "");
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
