/*
 * Runs the display on the main thread while a separate demo thread draws and presents frames.
 * v_initscreen fills v_format, makes the SDL window and two frame surfaces (or two heap buffers
 * when headless), and starts the demo thread last; the main thread then stays in s_pump until the
 * window goes. v_present hands each frame over through the staging buffer under staging_mutex and
 * the frame_ready flag, and close and clipboard requests travel as flags the same way. Shutdown
 * runs through window_destroyed: stop_requested makes the demo thread's next v_present throw
 * demo_stopped, the thread is joined, then the destroy hook, s_shutdown and the window follow.
 */
#include "platform/window.h"

#include <SDL.h>

#include <condition_variable>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "platform/display_state.h"
#include "platform/system.h"
#include "platform/timer.h"
#include "resources/heap.h"
#include "resources/report.h"

// Filled by v_initscreen; width, height and bytes_per_line size every buffer below.
v_format_t v_format;
std::uint16_t* v_buffers[2] = {nullptr, nullptr};
// height * bytes_per_line: 640x480 at 16 bits gives 480 * 1280 = 614400 bytes.
std::size_t v_buffer_size = 0;
std::mutex display_lock;
// Indexed by virtual_key's results, whose largest value is 123 (F12), so 256 entries hold them
// all.
std::atomic<std::uint8_t> s_keys[256];
display_state display;

std::mutex& staging_mutex();

namespace {
// Must be set before v_initscreen: it chooses heap buffers over a window and the
// condition-variable close path in s_pump.
bool headless = false;
std::atomic<present_hook> hook{nullptr};

demo_thread_fn demo_fn = nullptr;
std::thread demo;
std::thread::id demo_id;
std::thread::id main_id;
std::atomic<bool> demo_running{false};
// Set only by window_destroyed and read at the end of v_present on the demo thread.
std::atomic<bool> stop_requested{false};

std::atomic<bool> frame_ready{false};  // a staged frame waits
std::atomic<bool> close_flag{false};   // the demo thread asks the window to close
std::atomic<bool> clipboard_pending{false};
std::mutex clipboard_mutex;
std::string clipboard_text;

// Headless runs have no event loop; the close request wakes the main thread here.
std::mutex close_mutex;
std::condition_variable close_cv;
bool close_requested = false;

void (*destroy_hook)() = nullptr;
bool screen_saver_was_on = false;

// SDL key codes to the virtual-key codes the scenes index s_keys with.
int virtual_key(SDL_Keycode k)
{
    // Letters fold to upper case: 'a' (97) becomes 97 - 97 + 65 = 65, the code of 'A'.
    if (k >= 'a' && k <= 'z') return static_cast<int>(k - 'a' + 'A');
    if ((k >= '0' && k <= '9') || k == ' ') return static_cast<int>(k);
    switch (k) {
    case SDLK_ESCAPE: return 27;
    case SDLK_RETURN: return 13;
    case SDLK_BACKSPACE: return 8;
    case SDLK_TAB: return 9;
    case SDLK_LEFT: return 37;
    case SDLK_UP: return 38;
    case SDLK_RIGHT: return 39;
    case SDLK_DOWN: return 40;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return 16;
    case SDLK_LCTRL: case SDLK_RCTRL: return 17;
    case SDLK_LALT: case SDLK_RALT: return 18;
    default: break;
    }
    // Example: F5 is four past F1, so it maps to 112 + 4 = 116.
    if (k >= SDLK_F1 && k <= SDLK_F12) return static_cast<int>(k - SDLK_F1 + 112);
    // Unmapped keys give -1, which s_pump skips instead of indexing s_keys.
    return -1;
}

void demo_thread_main()
{
    demo_id = std::this_thread::get_id();
    try {
        // demo_stopped is the one exception caught; any other escapes the thread function, which
        // ends the process through std::terminate.
        demo_fn();
    } catch (const demo_stopped&) {
        // The shutdown asked the show to stop; it unwound from its last present.
    }
    // Cleared on either exit, so on_demo_thread stops matching once the show is over.
    demo_running = false;
}

void start_demo_thread()
{
    // Without a registered function no thread starts and demo stays unjoinable, so
    // window_destroyed skips the join.
    if (!demo_fn) return;
    demo_running = true;
    demo = std::thread(demo_thread_main);
}

// The end of the window: demo thread, audio, display and heap, in that order.
void window_destroyed()
{
    // The stop flag is only looked at in v_present, so the join waits until the demo thread
    // presents once more or returns by itself.
    if (demo.joinable()) {
        stop_requested = true;
        demo.join();
    }
    // After the join, so the hook never runs while the demo thread is still drawing.
    if (destroy_hook) destroy_hook();
    s_shutdown("");
    if (display.window) {
        SDL_DestroyWindow(display.window);
        display.window = nullptr;
    }
}

void show_gdi_staged()
{
    SDL_Surface* target = SDL_GetWindowSurface(display.window);
    if (!target) return;
    {
        std::lock_guard lock(staging_mutex());
        // The surface only wraps the staging bytes; it must be freed before the lock drops.
        SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(display.staging.data(), v_format.width,
                                                              v_format.height, 16, display.staging_pitch,
                                                              SDL_PIXELFORMAT_RGB565);
        if (!src) return;
        // The frame is stretched over the whole window surface, whatever its size.
        SDL_Rect dst{0, 0, target->w, target->h};
        SDL_BlitScaled(src, nullptr, target, &dst);
        SDL_FreeSurface(src);
    }
    // Outside the staging lock, so the demo thread can stage its next frame meanwhile.
    SDL_UpdateWindowSurface(display.window);
}
}  // namespace

void s_set_destroy_hook(void (*fn)()) { destroy_hook = fn; }
void v_set_present_hook(present_hook h) { hook = h; }
void s_set_demo_thread(demo_thread_fn fn) { demo_fn = fn; }
bool demo_thread_running() { return demo_running; }
// demo_running is tested first, so a demo_id left from a finished thread never matches.
bool on_demo_thread() { return demo_running && std::this_thread::get_id() == demo_id; }
void v_set_headless(bool h) { headless = h; }
bool v_headless() { return headless; }
bool v_display_up() { return display.window != nullptr && !display.released; }

void v_clear(void* buffer, std::size_t bytes)
{
    if (buffer) std::memset(buffer, 0, bytes);
}

void v_initscreen(int width, int height, int bits, int fullscreen)
{
    // v_release compares against this to decide whether it may free SDL objects.
    main_id = std::this_thread::get_id();
    v_format.width = width;
    v_format.height = height;
    v_format.bits = bits;
    // Bits rounded up to whole bytes: 16 bits is 2 bytes a pixel, 640 wide gives 1280.
    v_format.bytes_per_line = width * ((bits + 7) / 8);
    display.fullscreen = fullscreen != 0;
    // The options outrank the fullscreen argument, and gdi or windowed outrank fullscreen.
    if (s_option("gdi") || s_option("windowed"))
        display.fullscreen = false;
    else if (s_option("fullscreen"))
        display.fullscreen = true;

    if (bits == 16) {
        v_format.red_width = 5, v_format.green_width = 6, v_format.blue_width = 5;
        v_format.red_shift = 11, v_format.green_shift = 5, v_format.blue_shift = 0;
        v_format.red_mask = 0xF800, v_format.green_mask = 0x07E0, v_format.blue_mask = 0x001F;
    } else if (bits == 32) {
        v_format.red_width = 8, v_format.green_width = 8, v_format.blue_width = 8;
        v_format.red_shift = 16, v_format.green_shift = 8, v_format.blue_shift = 0;
        v_format.red_mask = 0xFF0000, v_format.green_mask = 0xFF00, v_format.blue_mask = 0xFF;
    } else {
        s_panic("v_initbuffer: %dbit color depth is not supported.", bits);
    }
    v_format.alpha_mask = 0;
    v_buffer_size = static_cast<std::size_t>(height) * static_cast<std::size_t>(v_format.bytes_per_line);

    // Checked after the format is known but before anything is allocated or created.
    if (!s_windows_initialised()) s_panic("use s_windows_init!");

    if (headless) {
        for (auto& buffer : v_buffers) buffer = static_cast<std::uint16_t*>(h_alloc(v_buffer_size, 2));
    } else {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
            s_panic("WinMain: could not create window (no display: %s)", SDL_GetError());
        // SDL quietly falls back to an invisible "offscreen" display when there is no real one;
        // a show nobody can see is an error unless that driver was asked for by name.
        const char* driver = SDL_GetCurrentVideoDriver();
        const char* wanted = std::getenv("SDL_VIDEODRIVER");
        // With the offscreen driver and SDL_VIDEODRIVER unset this panics; with SDL_VIDEODRIVER
        // set to offscreen it carries on.
        if (driver && (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy")) &&
            !(wanted && !std::strcmp(wanted, driver)))
            s_panic("WinMain: could not create window (no display; use -headless to play without one)");

        const Uint32 flags = SDL_WINDOW_SHOWN | (display.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
        display.window = SDL_CreateWindow(title_buffer, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                                          width, height, flags);
        if (!display.window && display.fullscreen) {
            // Full screen refused: carry on in a window.
            display.fullscreen = false;
            display.window = SDL_CreateWindow(title_buffer, SDL_WINDOWPOS_UNDEFINED,
                                              SDL_WINDOWPOS_UNDEFINED, width, height, SDL_WINDOW_SHOWN);
        }
        if (!display.window) s_panic("WinMain: could not create window");
        if (display.fullscreen) SDL_ShowCursor(SDL_DISABLE);
        // No screen saver during the show; the release switches it back on if it was on.
        screen_saver_was_on = SDL_IsScreenSaverEnabled() == SDL_TRUE;
        SDL_DisableScreenSaver();

        // SDL surfaces are the fallback when gdi is asked for or v_initbuffer_dx fails.
        if (s_option("gdi") || !v_initbuffer_dx()) v_initbuffer();
    }
    timeBeginPeriod(1);
    // Last, so the demo thread starts with format, buffers and window all in place.
    start_demo_thread();
}

void v_initbuffer()
{
    if (v_format.bits != 16 && v_format.bits != 32)
        s_panic("v_initbuffer: %dbit color depth is not supported.", v_format.bits);
    const Uint32 format = v_format.bits == 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888;
    for (int i = 0; i < 2; ++i) {
        display.gdi_surfaces[i] = SDL_CreateRGBSurfaceWithFormat(0, v_format.width, v_format.height,
                                                                  v_format.bits, format);
        // The engine draws straight into the surfaces' pixels; a failed surface leaves a null
        // frame, which v_present then refuses.
        v_buffers[i] = display.gdi_surfaces[i] ? static_cast<std::uint16_t*>(display.gdi_surfaces[i]->pixels)
                                               : nullptr;
    }
    display.staging_pitch = v_format.bytes_per_line;
    // One zeroed frame of v_buffer_size bytes, packed at bytes_per_line, so v_putbuffer copies
    // exactly one frame.
    display.staging.assign(v_buffer_size, 0);
}

void v_putbuffer(const std::uint16_t* frame, std::size_t)
{
    {
        std::lock_guard lock(staging_mutex());
        // Copies staging.size() bytes; the size argument is not used.
        std::memcpy(display.staging.data(), frame, display.staging.size());
    }
    v_frame_staged();
}

void v_frame_staged()
{
    // Only a flag: a frame staged again before s_pump looks replaces the earlier one, which is
    // never shown.
    frame_ready = true;
}

void v_present(const std::uint16_t* frame, std::size_t size)
{
    // A null frame does nothing at all: no hook, no clock tick, no stop check.
    if (!frame) return;
    {
        std::unique_lock lock(display_lock);
        if (display.released) {
            // Presents after the release show nothing.
        } else if (dx_active()) {
            if (display.fullscreen)
                dx_present_flip(frame, size);
            else
                dx_present_blit(frame, size);
        } else if (!headless) {
            if (frame != v_buffers[0] && frame != v_buffers[1]) {
                // The lock is dropped first because it is not recursive; anything on the panic
                // path that takes display_lock would otherwise block this thread.
                lock.unlock();
                s_panic("v_putbuffer: buffer is not initialized");
            }
            v_putbuffer(frame, size);
        }
    }
    // Runs outside display_lock for every non-null frame, headless and released ones included.
    if (present_hook h = hook.load()) h(frame);
    clock_frame_presented();
    // After the hook and clock, so the last frame is counted before the demo thread unwinds.
    if (stop_requested && on_demo_thread()) throw demo_stopped{};
}

void v_release()
{
    if (screen_saver_was_on && display.window && std::this_thread::get_id() == main_id) SDL_EnableScreenSaver();
    std::lock_guard lock(display_lock);
    // A second release is a no-op.
    if (display.released) return;
    display.released = true;
    // SDL objects belong to the main thread; elsewhere (a panic on the demo thread) the process
    // is about to end and marking the display released is enough.
    if (std::this_thread::get_id() != main_id && !headless) return;
    if (dx_active()) {
        dx_release();
    } else {
        for (auto*& surface : display.gdi_surfaces) {
            if (surface) SDL_FreeSurface(surface);
            surface = nullptr;
        }
    }
    v_buffers[0] = v_buffers[1] = nullptr;
}

void s_request_close()
{
    // Without a window there is no event loop to poll a flag, so the condition variable wakes
    // s_pump.
    if (headless || !display.window) {
        std::lock_guard lock(close_mutex);
        close_requested = true;
        close_cv.notify_all();
    } else {
        close_flag = true;
    }
}

int s_pump()
{
    if (headless || !display.window) {
        std::unique_lock lock(close_mutex);
        // The predicate covers a request made before the wait began and spurious wakeups.
        close_cv.wait(lock, [] { return close_requested; });
        lock.unlock();
        window_destroyed();
        return 0;
    }
    // The demo thread never touches SDL: it raises flags that this loop looks at every couple of
    // milliseconds (pushing events across threads wakes the X11 connection from the wrong thread).
    SDL_Event e;
    for (;;) {
        bool closing = false;
        // Waits up to 2 ms for one event, then drains the rest without waiting.
        for (bool got = SDL_WaitEventTimeout(&e, 2); got; got = SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
                closing = true;
            } else if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
                const int vk = virtual_key(e.key.keysym.sym);
                if (vk >= 0) s_keys[vk] = e.type == SDL_KEYDOWN ? 1 : 0;
            }
        }
        // exchange consumes the request, so it acts once; the window is destroyed here on the main
        // thread.
        if (closing || close_flag.exchange(false)) {
            window_destroyed();
            SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
            return 0;
        }
        if (clipboard_pending.exchange(false)) {
            std::lock_guard lock(clipboard_mutex);
            SDL_SetClipboardText(clipboard_text.c_str());
        }
        // Frames staged after the release are dropped rather than shown.
        if (frame_ready.exchange(false) && !display.released) {
            if (dx_active())
                dx_show_staged();
            else
                show_gdi_staged();
        }
    }
}

void s_message_box(const char* caption, const char* text, bool error)
{
    // Automated runs under a virtual display set TAVELUNE_NO_MESSAGE_BOX: nobody is there to click.
    if (!display.window || std::getenv("TAVELUNE_NO_MESSAGE_BOX")) return;
    SDL_ShowSimpleMessageBox(error ? SDL_MESSAGEBOX_ERROR : SDL_MESSAGEBOX_INFORMATION, caption, text, nullptr);
}

void s_set_clipboard_text(const char* text)
{
    // X11 answers clipboard requests from the main thread's event loop; a headless run has none.
    if (headless || !display.window) return;
    {
        std::lock_guard lock(clipboard_mutex);
        // Copied under the mutex, so the caller's string may go as soon as this returns.
        clipboard_text = text;
    }
    // Raised after the text is stored, so s_pump never sees the flag before the text.
    clipboard_pending = true;
}
