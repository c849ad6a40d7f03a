#pragma once
// The window, the keyboard state, the two engine frames and their presentation.
//
// SDL wants its window and renderer used from the thread that made them, so v_present (on the
// demo thread) converts the frame under display_lock into a staging buffer and hands it to the
// main thread, which shows frames at the display's refresh rate. In real-time play v_present
// first waits (outside display_lock) until the main thread has taken the previous frame, so the
// show draws one frame per refresh; fixed-step runs and -nowait never wait.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>

struct v_format_t {
    int width = 0, height = 0, bits = 0, bytes_per_line = 0;
    std::uint8_t red_width = 0, green_width = 0, blue_width = 0;
    std::uint8_t red_shift = 0, green_shift = 0, blue_shift = 0;
    std::uint32_t red_mask = 0, green_mask = 0, blue_mask = 0, alpha_mask = 0;
};

extern v_format_t v_format;
extern std::uint16_t* v_buffers[2];
extern std::size_t v_buffer_size;
extern std::mutex display_lock;
// Key state by virtual-key code, written by the main thread and read by the scenes without a lock.
// ESC is the one exception: a press keeps its entry at 1, even after the key is up again, until
// the show has looked at it after a frame (s_watch_escape), so a tap between two frames counts.
extern std::atomic<std::uint8_t> s_keys[256];
inline constexpr int vk_escape = 27;
// Clears the key state and any remembered ESC press.
void s_clear_keys();
// From now on the show looks at ESC after every frame (the timeline or the hidden part plays).
void s_watch_escape();

// Full display set-up, then the start of the demo thread. Headless runs make no window.
void v_initscreen(int width, int height, int bits, int fullscreen);
void v_present(const std::uint16_t* frame, std::size_t size);
void v_release();
void v_clear(void* buffer, std::size_t bytes);
// The main thread's loop; returns the exit code once the window is gone.
int s_pump();
// Asks the main thread to close the window (the demo thread's last act, or ESC at any time).
void s_request_close();

// What the caller of v_present may hook: shots, capture, bench counting, ESC at a set time.
using present_hook = void (*)(const std::uint16_t* frame);
void v_set_present_hook(present_hook hook);
// Asked before each frame is shown: false runs the frame without showing it (no display, no
// waiting, no present hook), as for the frames before a chosen start time. The clock still
// counts it.
using present_gate = bool (*)();
void v_set_present_gate(present_gate gate);

// Runs on the main thread when the window goes, after the demo thread stopped and before the
// display and heap are released (the audio layer is stopped there).
void s_set_destroy_hook(void (*fn)());
// Puts text on the clipboard from any thread; failures are ignored.
void s_set_clipboard_text(const char* text);

// The message box stands in front of the display when one is up; the text always goes to stderr
// from the caller.
void s_message_box(const char* caption, const char* text, bool error);

// The demo thread's life, for the shutdown and the panic path.
using demo_thread_fn = void (*)();
void s_set_demo_thread(demo_thread_fn fn);
bool demo_thread_running();
bool on_demo_thread();
// Thrown out of v_present on the demo thread once the shutdown asked it to stop.
struct demo_stopped {};

// Set before v_initscreen: no window and no audio device.
void v_set_headless(bool headless);
// Set before v_initscreen: the window's client area is scale times the frame (1 by default).
void v_set_window_scale(int scale);
// Whether v_present waits for the display in real-time play (-nowait turns it off).
void v_set_wait_for_display(bool wait);
bool v_headless();
// True while a real window is up; the panic box needs one.
bool v_display_up();
