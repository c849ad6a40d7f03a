// The window in a web browser: frames go to the page's canvas, keys come from the page's key
// events, the message box is an overlay on the page.
//
// There are no threads: the show runs on the page's own thread and gives control back to the
// browser inside v_present (the build uses Asyncify, which unwinds and rewinds the show's stack
// around the wait). In real-time play each present waits for the browser's next animation
// frame, so the show draws one frame per display refresh; fixed-step and unpaced runs give the
// browser a turn only every few tens of milliseconds, so a whole fixed-step show takes seconds,
// not minutes of timer clamping.
#include "platform/window.h"

#include <emscripten.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "platform/audio.h"
#include "platform/key_state.h"
#include "platform/system.h"
#include "platform/timer.h"
#include "resources/heap.h"
#include "resources/report.h"

v_format_t v_format;
std::uint16_t* v_buffers[2] = {nullptr, nullptr};
std::size_t v_buffer_size = 0;
std::mutex display_lock;

// clang-format off
// The page's side: the canvas, the overlay, and the ways back to the browser's event loop.
// Every function tolerates a page that lacks the piece it uses (a run under Node.js has none).
EM_JS(void, web_canvas_open, (int width, int height), {
    const canvas = Module['canvas'];
    if (!canvas || !canvas.getContext) return;
    canvas.width = width;
    canvas.height = height;
    Module['tvContext'] = canvas.getContext('2d', {alpha: false});
    Module['tvImage'] = Module['tvContext'].createImageData(width, height);
    if (Module['tvDisplayUp']) Module['tvDisplayUp']();
});

EM_JS(void, web_canvas_put, (const void* rgba, int width, int height), {
    const context = Module['tvContext'];
    if (!context) return;
    const image = Module['tvImage'];
    image.data.set(HEAPU8.subarray(rgba, rgba + width * height * 4));
    context.putImageData(image, 0, 0);
});

// The next animation frame; a hidden tab has none, so a quarter second at the latest (the music
// plays on meanwhile, and the show keeps to it when the tab comes back).
EM_ASYNC_JS(void, web_wait_for_display, (), {
    await new Promise(resolve => {
        let done = false;
        const go = () => { if (!done) { done = true; resolve(); } };
        if (typeof requestAnimationFrame === 'function') requestAnimationFrame(go);
        setTimeout(go, 250);
    });
});

// A turn for the browser without a timer's minimum delay.
EM_ASYNC_JS(void, web_yield, (), {
    await new Promise(resolve => {
        if (typeof MessageChannel === 'function') {
            const channel = new MessageChannel();
            channel.port1.onmessage = () => { channel.port1.close(); resolve(); };
            channel.port2.postMessage(0);
        } else {
            setTimeout(resolve, 0);
        }
    });
});

EM_JS(double, web_wall_ms, (), { return performance.now(); });

EM_JS(void, web_message_box, (const char* caption, const char* text, int error), {
    if (Module['tvMessage']) Module['tvMessage'](UTF8ToString(caption), UTF8ToString(text), !!error);
});

EM_JS(void, web_clipboard, (const char* text), {
    const value = UTF8ToString(text);
    try {
        if (typeof navigator !== 'undefined' && navigator.clipboard && navigator.clipboard.writeText)
            navigator.clipboard.writeText(value).catch(() => {});
    } catch (e) {
    }
});
// clang-format on

namespace {

// How long fixed-step and unpaced runs draw before the browser gets a turn.
constexpr double yield_interval_ms = 30.0;

bool headless = false;
bool wait_for_display = true;
bool canvas_open = false;
bool released = false;
present_hook hook = nullptr;
present_gate gate = nullptr;
demo_thread_fn demo_fn = nullptr;
bool demo_running = false;
void (*destroy_hook)() = nullptr;
double last_yield_ms = 0.0;

// 5:6:5 to the canvas's bytes (R, G, B, opaque alpha in memory order), each field widened by
// repeating its top bits.
std::array<std::uint32_t, 65536> rgba_table;
std::vector<std::uint32_t> rgba;

void build_rgba_table()
{
    for (std::uint32_t p = 0; p < 65536; ++p) {
        const std::uint32_t r = p >> 11, g = (p >> 5) & 63, b = p & 31;
        const std::uint32_t r8 = r << 3 | r >> 2, g8 = g << 2 | g >> 4, b8 = b << 3 | b >> 2;
        rgba_table[p] = r8 | g8 << 8 | b8 << 16 | 0xFF000000u;
    }
}




void show_frame(const std::uint16_t* frame)
{
    const std::size_t pixels = static_cast<std::size_t>(v_format.width) * static_cast<std::size_t>(v_format.height);
    rgba.resize(pixels);
    for (std::size_t i = 0; i < pixels; ++i) rgba[i] = rgba_table[frame[i]];
    web_canvas_put(rgba.data(), v_format.width, v_format.height);
}

// Real-time play in a page waits for the display; fixed-step runs, -nowait, headless runs and
// frames that are not shown only give the browser a turn now and then.
void give_browser_a_turn(bool shown)
{
    if (shown && wait_for_display && !headless && canvas_open && clock_fixed_step() == 0) {
        web_wait_for_display();
        last_yield_ms = web_wall_ms();
        return;
    }
    const double now = web_wall_ms();
    if (now - last_yield_ms < yield_interval_ms) return;
    web_yield();
    last_yield_ms = web_wall_ms();
}

}  // namespace

// The page's key events, as virtual-key codes (the browser's keyCode values are those codes).
extern "C" EMSCRIPTEN_KEEPALIVE void web_key(int vk, int down, int repeat) { key_event(vk, down != 0, repeat != 0); }

void s_set_destroy_hook(void (*fn)()) { destroy_hook = fn; }
void v_set_present_hook(present_hook h) { hook = h; }
void v_set_present_gate(present_gate g) { gate = g; }
void s_set_demo_thread(demo_thread_fn fn) { demo_fn = fn; }
bool demo_thread_running() { return demo_running; }
bool on_demo_thread() { return demo_running; }
void v_set_headless(bool h) { headless = h; }
bool v_headless() { return headless; }
void v_set_window_scale(int) {}
void v_set_wait_for_display(bool wait) { wait_for_display = wait; }
bool v_display_up() { return canvas_open && !released; }



void v_clear(void* buffer, std::size_t bytes)
{
    if (buffer) std::memset(buffer, 0, bytes);
}

void v_initscreen(int width, int height, int bits, int)
{
    if (bits != 16) s_panic("v_initbuffer: %dbit color depth is not supported.", bits);
    v_format.width = width;
    v_format.height = height;
    v_format.bits = bits;
    v_format.bytes_per_line = width * 2;
    v_format.red_width = 5, v_format.green_width = 6, v_format.blue_width = 5;
    v_format.red_shift = 11, v_format.green_shift = 5, v_format.blue_shift = 0;
    v_format.red_mask = 0xF800, v_format.green_mask = 0x07E0, v_format.blue_mask = 0x001F;
    v_format.alpha_mask = 0;
    v_buffer_size = static_cast<std::size_t>(height) * static_cast<std::size_t>(v_format.bytes_per_line);
    if (!s_windows_initialised()) s_panic("use s_windows_init!");
    for (auto& buffer : v_buffers) buffer = static_cast<std::uint16_t*>(h_alloc(v_buffer_size, 2));
    if (!headless) {
        build_rgba_table();
        web_canvas_open(width, height);
        canvas_open = true;
    }
    last_yield_ms = web_wall_ms();
}

void v_present(const std::uint16_t* frame, std::size_t)
{
    if (!frame) return;
    escape_present_begins();
    const bool shown = !gate || gate();
    if (shown) {
        if (!released && canvas_open) show_frame(frame);
        if (hook) hook(frame);
    }
    give_browser_a_turn(shown);
    clock_frame_presented();
    audio_clock_moved();
    escape_present_ends();
}

void v_release()
{
    released = true;
    v_buffers[0] = v_buffers[1] = nullptr;
}

void s_request_close() {}

int s_pump()
{
    // The show plays here, on the page's thread, and gives the browser its turns from v_present.
    if (demo_fn) {
        demo_running = true;
        demo_fn();
        demo_running = false;
    }
    if (destroy_hook) destroy_hook();
    s_shutdown("");
    return 0;
}

void s_message_box(const char* caption, const char* text, bool error) { web_message_box(caption, text, error); }

void s_set_clipboard_text(const char* text)
{
    if (!headless) web_clipboard(text);
}
