#include "platform/window.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xproto.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <thread>

#include "platform/audio.h"
#include "platform/display_state.h"
#include "platform/key_state.h"
#include "platform/system.h"
#include "platform/timer.h"
#include "resources/heap.h"
#include "resources/report.h"

v_format_t v_format;
std::uint16_t* v_buffers[2] = {nullptr, nullptr};
std::size_t v_buffer_size = 0;
std::mutex display_lock;
display_state display;

namespace {

// SDL wakes its event wait by sending a message to the window over a second X connection. When
// the window closes, that message can reach the server after the window was destroyed over the
// first connection, and Xlib's own handler ends the program for the error (seen as an exit
// status of 1 after a clean close on a loaded machine). That error alone is harmless; every other
// goes on to the handler that was there before.
XErrorHandler x_error_before = nullptr;
int x_error(Display* d, XErrorEvent* e)
{
    if (e->error_code == BadWindow && e->request_code == X_SendEvent) return 0;
    return x_error_before ? x_error_before(d, e) : 0;
}

using steady = std::chrono::steady_clock;

bool headless = false;
bool wait_for_display = true;
std::atomic<present_hook> hook{nullptr};
std::atomic<present_gate> gate{nullptr};

demo_thread_fn demo_fn = nullptr;
std::thread demo;
std::thread::id demo_id;
std::thread::id main_id;
std::atomic<bool> demo_running{false};
std::atomic<bool> stop_requested{false};

// The hand-over of frames: the demo thread stages one, the main thread takes it for showing.
std::mutex handover_lock;
std::condition_variable frame_taken;
bool frame_pending = false;  // a staged frame waits to be shown

std::atomic<bool> close_flag{false};  // the demo thread asks the window to close
std::atomic<bool> clipboard_pending{false};
std::mutex clipboard_mutex;
std::string clipboard_text;

// Headless runs have no event loop; the close request wakes the main thread here.
std::mutex close_mutex;
std::condition_variable close_cv;
bool close_requested = false;

// A panic on the demo thread asks the main thread, which owns the window, to release the display
// (and give the screen saver back) before the process ends.
std::atomic<bool> pumping{false};
std::mutex release_mutex;
std::condition_variable release_cv;
bool release_asked = false;
bool release_done = false;

void (*destroy_hook)() = nullptr;
// The screen saver as it was before the display was set up; switched back on when the display goes.
bool screen_saver_was_on = false;


// How long SDL's idea of the window's size may differ from the real one (a window manager
// carrying out a request takes a moment) before it is settled; and when full screen was asked for.
constexpr auto layout_grace = std::chrono::milliseconds(500);
steady::time_point fullscreen_asked{};
std::optional<steady::time_point> layout_differs_since;

// SDL key codes to the virtual-key codes the scenes index s_keys with.
int virtual_key(SDL_Keycode k)
{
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
    if (k >= SDLK_F1 && k <= SDLK_F12) return static_cast<int>(k - SDLK_F1 + 112);
    return -1;
}




void demo_thread_main()
{
    demo_id = std::this_thread::get_id();
    try {
        demo_fn();
    } catch (const demo_stopped&) {
        // The shutdown asked the show to stop; it unwound from its last present.
    }
    // SDL keeps per-thread data (its error text) for threads that call it, and frees it by
    // itself only on threads it made: the audio set-up runs here.
    SDL_TLSCleanup();
    demo_running = false;
}

// The X library ends the process with exit() when the X server goes away. The demo thread may
// then still be drawing or waiting for the display, and the program's static objects must not
// be destroyed under it: leave at once. Registered after every static object exists, so it
// runs before their destructors.
void leave_if_demo_running()
{
    if (demo_running) std::_Exit(1);
}

void start_demo_thread()
{
    if (!demo_fn) return;
    static const bool registered = std::atexit(leave_if_demo_running) == 0;
    (void)registered;
    demo_running = true;
    demo = std::thread(demo_thread_main);
}

// The end of the window: demo thread, audio, display and heap, in that order.
void window_destroyed()
{
    if (demo.joinable()) {
        {
            std::lock_guard lock(handover_lock);
            stop_requested = true;
        }
        frame_taken.notify_all();
        demo.join();
    }
    if (destroy_hook) destroy_hook();
    s_shutdown("");
    if (display.window) {
        SDL_DestroyWindow(display.window);
        display.window = nullptr;
    }
}

// Real-time play in a window waits for the display; fixed-step runs, -nowait and headless runs
// do not.
bool paced()
{
    return wait_for_display && !headless && display.window && clock_fixed_step() == 0;
}

// The demo thread waits here until the main thread has taken the previous frame for showing.
void wait_until_previous_taken()
{
    std::unique_lock lock(handover_lock);
    frame_taken.wait(lock, [] { return !frame_pending || stop_requested || display.released; });
    lock.unlock();
    if (stop_requested && on_demo_thread()) throw demo_stopped{};
}

void set_fullscreen(bool on)
{
    display.fullscreen = on;
    SDL_SetWindowFullscreen(display.window, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
    SDL_ShowCursor(on ? SDL_DISABLE : SDL_ENABLE);
    if (on) fullscreen_asked = steady::now();
}

// True when SDL lays the picture out for the size the window really has. A difference that lasts
// longer than the grace time is settled: a full-screen request the window system did not carry
// out is given up (as a refused exclusive mode goes on in a window), and SDL is told the size
// the window really has.
bool layout_matches_window()
{
    int w = 0, h = 0, real_w = 0, real_h = 0;
    SDL_GetWindowSize(display.window, &w, &h);
    const bool got = s_window_real_size(display.window, real_w, real_h);
    const auto now = steady::now();
    if (!got || (real_w == w && real_h == h)) {
        layout_differs_since.reset();
        return true;
    }
    if (!layout_differs_since) layout_differs_since = now;
    if (now - std::max(*layout_differs_since, fullscreen_asked) < layout_grace) return false;
    if (display.fullscreen) set_fullscreen(false);
    SDL_SetWindowSize(display.window, real_w, real_h);
    layout_differs_since.reset();
    SDL_GetWindowSize(display.window, &w, &h);
    return real_w == w && real_h == h;
}

// The window-surface path letter-boxes the frame into the window surface.
void gdi_take_staged(bool picture)
{
    SDL_Surface* target = SDL_GetWindowSurface(display.window);
    if (!target) return;
    SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
    if (!picture) return;
    std::lock_guard lock(display.staging_lock);
    SDL_Rect dst = v_letterbox(target->w, target->h);
    if (v_scale_into_surface(display.staging.data(), display.staging_pitch, target, dst)) return;
    SDL_Surface* src = SDL_CreateRGBSurfaceWithFormatFrom(display.staging.data(), v_format.width, v_format.height,
                                                          16, display.staging_pitch, SDL_PIXELFORMAT_RGB565);
    if (!src) return;
    SDL_BlitScaled(src, nullptr, target, &dst);
    SDL_FreeSurface(src);
}

// The display's refresh period; 60 Hz when it reports none.
steady::duration refresh_period()
{
    SDL_DisplayMode mode;
    const int index = SDL_GetWindowDisplayIndex(display.window);
    int hz = 60;
    if (index >= 0 && SDL_GetCurrentDisplayMode(index, &mode) == 0 && mode.refresh_rate > 0) hz = mode.refresh_rate;
    return std::chrono::duration_cast<steady::duration>(std::chrono::duration<double>(1.0 / hz));
}

// Shows frames at the display's rate. With a renderer that waits for the refresh in its present,
// the present paces the loop (a floor of three quarters of a period guards against a present
// that claims to wait and does not: after 30 such presents in a row the timer takes over);
// otherwise a timer at the refresh rate does.
class frame_pacer {
public:
    void set_period(steady::duration p) { period_ = p; }

    // How long the loop may sleep before the next frame is due.
    int wait_ms(bool frame_waiting) const
    {
        const auto left = due_ - steady::now();
        if (left > steady::duration::zero())
            return static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(left).count());
        // Due and nothing to show: look again soon.
        return frame_waiting ? 0 : 2;
    }
    bool due() const { return steady::now() >= due_; }

    void shown(steady::time_point began, steady::time_point ended)
    {
        if (display.vsync) {
            // A present that came back well within a period did not wait for the refresh.
            const bool quick = ended - last_end_ < period_ * 85 / 100;
            misses_ = quick ? misses_ + 1 : 0;
            if (misses_ >= 30) display.vsync = false;
            last_end_ = ended;
            due_ = began + period_ * 3 / 4;
            return;
        }
        // The timer keeps to its schedule, and starts anew after a slow frame.
        due_ = began - due_ < period_ ? due_ + period_ : began + period_;
    }

private:
    steady::duration period_ = std::chrono::milliseconds(16);
    steady::time_point due_ = steady::now();
    steady::time_point last_end_ = steady::now();
    int misses_ = 0;
};

// Takes the staged frame, lets the demo thread go on, and shows the frame.
void show_staged(frame_pacer& pacer)
{
    const auto began = steady::now();
    const bool picture = layout_matches_window();
    if (dx_active())
        dx_take_staged();
    else
        gdi_take_staged(picture);
    {
        std::lock_guard lock(handover_lock);
        frame_pending = false;
    }
    frame_taken.notify_one();
    if (dx_active())
        dx_show(picture);
    else
        SDL_UpdateWindowSurface(display.window);
    pacer.shown(began, steady::now());
}

// Shows the last frame again when the window was uncovered or changed size and no new frame is
// coming soon (the frames before a start time are not shown, and the show may be paused in a
// debugger): the window never stays empty or stretched.
void show_again()
{
    if (display.released) return;
    const bool picture = layout_matches_window();
    if (dx_active()) {
        dx_show(picture);
    } else {
        gdi_take_staged(picture);
        SDL_UpdateWindowSurface(display.window);
    }
}

void toggle_fullscreen()
{
    if (display.released) return;
    set_fullscreen(!display.fullscreen);
}
}  // namespace

void s_set_destroy_hook(void (*fn)()) { destroy_hook = fn; }
void v_set_present_hook(present_hook h) { hook = h; }
void v_set_present_gate(present_gate g) { gate = g; }
void s_set_demo_thread(demo_thread_fn fn) { demo_fn = fn; }
bool demo_thread_running() { return demo_running; }
bool on_demo_thread() { return demo_running && std::this_thread::get_id() == demo_id; }
void v_set_headless(bool h) { headless = h; }
bool v_headless() { return headless; }
void v_set_window_scale(int scale) { display.scale = std::max(scale, 1); }
void v_set_wait_for_display(bool wait) { wait_for_display = wait; }
bool v_display_up() { return display.window != nullptr && !display.released; }



void v_clear(void* buffer, std::size_t bytes)
{
    if (buffer) std::memset(buffer, 0, bytes);
}

void v_initscreen(int width, int height, int bits, int fullscreen)
{
    main_id = std::this_thread::get_id();
    v_format.width = width;
    v_format.height = height;
    v_format.bits = bits;
    v_format.bytes_per_line = width * ((bits + 7) / 8);
    display.fullscreen = fullscreen != 0;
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

    if (!s_windows_initialised()) s_panic("use s_windows_init!");

    if (headless) {
        for (auto& buffer : v_buffers) buffer = static_cast<std::uint16_t*>(h_alloc(v_buffer_size, 2));
    } else {
        // The screen saver's state before anything here touches it. SDL would switch it off on
        // its own at start; it is left to us, so the release knows what to give back.
        screen_saver_was_on = SDL_IsScreenSaverEnabled() == SDL_TRUE;
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        // Before SDL's video starts, so SDL's own handler passes errors on to this one, and it
        // is still in place while SDL closes its connections.
        if (!x_error_before) x_error_before = XSetErrorHandler(x_error);
        if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
            s_panic("WinMain: could not create window (no display: %s)", SDL_GetError());
        // SDL quietly falls back to an invisible "offscreen" display when there is no real one;
        // a show nobody can see is an error unless that driver was asked for by name.
        const char* driver = SDL_GetCurrentVideoDriver();
        const char* wanted = std::getenv("SDL_VIDEODRIVER");
        if (driver && (!std::strcmp(driver, "offscreen") || !std::strcmp(driver, "dummy")) &&
            !(wanted && !std::strcmp(wanted, driver)))
            s_panic("WinMain: could not create window (no display; use -headless to play without one)");
        if (screen_saver_was_on) SDL_DisableScreenSaver();

        // A window larger than the display would lie partly off it: the largest scale that fits.
        SDL_Rect usable;
        if (display.scale > 1 && SDL_GetDisplayUsableBounds(0, &usable) == 0) {
            int fits = display.scale;
            while (fits > 1 && (width * fits > usable.w || height * fits > usable.h)) --fits;
            if (fits != display.scale)
                std::fprintf(stderr,
                             "tavelune: -scale %d: a %dx%d window does not fit the display (%dx%d); it is %dx%d\n",
                             display.scale, width * display.scale, height * display.scale, usable.w, usable.h,
                             width * fits, height * fits);
            display.scale = fits;
        }
        // The windowed size is also where Alt+Enter comes back to from full screen.
        const int w = width * display.scale, h = height * display.scale;
        // Made hidden and shown once its renderer is set up: SDL makes the window anew for a
        // renderer that needs other window settings, and a window shown at once would be on the
        // screen for a moment, then gone (a flicker, and a close request sent to it in that
        // moment would be lost with it).
        const Uint32 flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE;
        display.window = SDL_CreateWindow(title_buffer, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                                          flags | (display.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
        if (!display.window && display.fullscreen) {
            // Full screen refused: carry on in a window.
            display.fullscreen = false;
            display.window = SDL_CreateWindow(title_buffer, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                                              flags);
        }
        if (!display.window) s_panic("WinMain: could not create window");
        if (display.fullscreen) {
            SDL_ShowCursor(SDL_DISABLE);
            fullscreen_asked = steady::now();
        }

        if (s_option("gdi") || !v_initbuffer_dx()) {
            if (display.software_renderer_refused) {
                // SDL remade the window for the OpenGL renderer that was tried and refused; the
                // window-surface path gets a plain window, as with -gdi (SDL's wake-ups went on
                // looking for the window it had replaced, an X error that ended the show).
                SDL_DestroyWindow(display.window);
                display.window = SDL_CreateWindow(title_buffer, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, w, h,
                                                  flags | (display.fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0));
                if (!display.window) s_panic("WinMain: could not create window");
            }
            v_initbuffer();
        }
        SDL_ShowWindow(display.window);
    }
    timeBeginPeriod(1);
    start_demo_thread();
}

void v_initbuffer()
{
    if (v_format.bits != 16 && v_format.bits != 32)
        s_panic("v_initbuffer: %dbit color depth is not supported.", v_format.bits);
    // The window's own surface, not one SDL would keep as a texture of a renderer of its own:
    // this path is taken where the renderer draws in software, and there that texture costs a
    // quarter of a core for a large window. Formats our scaling does not take (ten bits a
    // channel) are left to SDL's texture.
    if (display.window && v_scale_supports(SDL_GetWindowPixelFormat(display.window)))
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    const Uint32 format = v_format.bits == 16 ? SDL_PIXELFORMAT_RGB565 : SDL_PIXELFORMAT_RGB888;
    for (int i = 0; i < 2; ++i) {
        display.gdi_surfaces[i] = SDL_CreateRGBSurfaceWithFormat(0, v_format.width, v_format.height,
                                                                  v_format.bits, format);
        v_buffers[i] = display.gdi_surfaces[i] ? static_cast<std::uint16_t*>(display.gdi_surfaces[i]->pixels)
                                               : nullptr;
    }
    display.staging_pitch = v_format.bytes_per_line;
    display.staging.assign(v_buffer_size, 0);
}

void v_putbuffer(const std::uint16_t* frame, std::size_t)
{
    {
        std::lock_guard lock(display.staging_lock);
        std::memcpy(display.staging.data(), frame, display.staging.size());
    }
    v_frame_staged();
}

void v_frame_staged()
{
    std::lock_guard lock(handover_lock);
    frame_pending = true;
}

void v_present(const std::uint16_t* frame, std::size_t size)
{
    if (!frame) return;
    escape_present_begins();
    const present_gate g = gate.load();
    if (!g || g()) {
        if (paced()) wait_until_previous_taken();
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
                    lock.unlock();
                    s_panic("v_putbuffer: buffer is not initialized");
                }
                v_putbuffer(frame, size);
            }
        }
        if (present_hook h = hook.load()) h(frame);
    }
    clock_frame_presented();
    audio_clock_moved();
    escape_present_ends();
    if (stop_requested && on_demo_thread()) throw demo_stopped{};
}

void v_release()
{
    const bool on_main = std::this_thread::get_id() == main_id;
    if (!on_main && pumping && !headless) {
        // The window belongs to the main thread: ask it, and wait a moment. It may be stuck
        // (joining this very thread at shutdown), so the wait has an end.
        std::unique_lock lock(release_mutex);
        release_asked = true;
        if (release_cv.wait_for(lock, std::chrono::seconds(1), [] { return release_done; })) return;
    }
    if (on_main && screen_saver_was_on && display.window) {
        SDL_EnableScreenSaver();
        screen_saver_was_on = false;
    }
    {
        std::lock_guard lock(display_lock);
        if (display.released) return;
        display.released = true;
        // SDL objects belong to the main thread; elsewhere (a panic on the demo thread) the
        // process is about to end and marking the display released is enough.
        if (on_main || headless) {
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
    }
    // A present waiting for the display goes on, and shows nothing.
    { std::lock_guard lock(handover_lock); }
    frame_taken.notify_all();
}

void s_request_close()
{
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
        close_cv.wait(lock, [] { return close_requested; });
        lock.unlock();
        window_destroyed();
        return 0;
    }
    // The demo thread never touches SDL: it raises flags that this loop looks at whenever it
    // wakes (pushing events across threads wakes the X11 connection from the wrong thread). The
    // loop sleeps in SDL's event wait until the next frame is due or an event comes.
    frame_pacer pacer;
    pacer.set_period(refresh_period());
    pumping = true;
    SDL_Event e;
    for (;;) {
        bool waiting;
        {
            std::lock_guard lock(handover_lock);
            waiting = frame_pending;
        }
        bool closing = false;
        for (bool got = SDL_WaitEventTimeout(&e, pacer.wait_ms(waiting)); got; got = SDL_PollEvent(&e)) {
            if (e.type == SDL_QUIT || (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_CLOSE)) {
                closing = true;
            } else if (e.type == SDL_WINDOWEVENT) {
                pacer.set_period(refresh_period());
                if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED)
                    show_again();
            } else if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_RETURN && (e.key.keysym.mod & KMOD_ALT)) {
                if (!e.key.repeat) toggle_fullscreen();
            } else if (e.type == SDL_KEYDOWN || e.type == SDL_KEYUP) {
                const int vk = virtual_key(e.key.keysym.sym);
                if (vk >= 0) key_event(vk, e.type == SDL_KEYDOWN, e.key.repeat != 0);
            }
        }
        {
            std::lock_guard lock(release_mutex);
            if (release_asked && !release_done) {
                v_release();
                release_done = true;
                release_cv.notify_all();
            }
        }
        if (closing || close_flag.exchange(false)) {
            pumping = false;
            window_destroyed();
            SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
            return 0;
        }
        if (clipboard_pending.exchange(false)) {
            std::lock_guard lock(clipboard_mutex);
            SDL_SetClipboardText(clipboard_text.c_str());
        }
        bool show = false;
        {
            std::lock_guard lock(handover_lock);
            show = frame_pending && !display.released;
        }
        if (show && pacer.due()) show_staged(pacer);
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
        clipboard_text = text;
    }
    clipboard_pending = true;
}
