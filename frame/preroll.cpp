#include "frame/preroll.h"

#include "frame/clock.h"
#include "platform/audio.h"
#include "platform/timer.h"
#include "platform/window.h"

namespace {
// The step of the frames before the start time in real-time play: a display's usual rate.
constexpr int preroll_fps = 60;

double start_seconds = 0.0;
bool running = false;
bool holding_clock = false;

// Asked before each frame is shown.
bool preroll_gate()
{
    if (!running) return true;
    const double t = show_seconds();
    // The loading frames come before the show's clock and are shown as usual.
    if (t < 0.0) return true;
    if (t < start_seconds) return false;
    running = false;
    if (holding_clock) {
        // The audio first: it counts where it stands the held way, then plays on in real time.
        audio_hold_to_clock(false);
        clock_resume_real_time();
        holding_clock = false;
    }
    return true;
}
}  // namespace

void preroll_set_start(double seconds)
{
    start_seconds = seconds;
    v_set_present_gate(seconds > 0.0 ? preroll_gate : nullptr);
}

void preroll_begin()
{
    if (start_seconds <= 0.0) return;
    running = true;
    if (clock_fixed_step() == 0) {
        clock_hold_fixed_step(preroll_fps);
        audio_hold_to_clock(true);
        holding_clock = true;
    }
}
