/*
 * Holds the fixed timeline of scenes, each with the time its end test lets go, and the demo thread
 * that drives it. The thread opens the archive from the program's own file and puts a descrambled
 * message on the clipboard. It then either runs the hidden part, when the descrambled switch word
 * is among the options, or loads every scene, starts the clock and runs the scenes in order. The
 * two strings are scrambled at compile time by a consteval helper and descrambled only into
 * copies. scene_index records the playing scene for current_scene.
 */
#include "frame/demo.h"

#include <array>
#include <atomic>
#include <cstring>

#include "frame/clock.h"
#include "frame/loading.h"
#include "frame/run_options.h"
#include "frame/scenes.h"
#include "platform/system.h"
#include "platform/window.h"
#include "resources/archive.h"
#include "resources/heap.h"
#include "resources/scramble.h"

// End times rise from entry to entry; each scene begins where the previous one ends, and the last
// one sets the show's length.
const timeline_entry timeline[timeline_length] = {
    {"start", start_scene, 5.0f},
    {"light logo", light_logo_run, 31.0f},
    {"skybox and credits", skybox_run, 57.0f},
    {"tunnel", tunnel_run, 88.4f},
    {"smoke", smoke_run, 100.0f},
    {"voxel", vox_scene, 129.0f},
    {"blob", blob_scene, 152.2f},
    {"l-system ball", lsys_ball_scene, 158.3f},
    {"fog", fog_scene, 165.0f},
    {"ribbon", ribbon_scene, 178.0f},
    {"julia", julia_scene, 200.0f},
    {"wave", wave_scene, 204.0f},
    {"l-system triple", lsys_triple_scene, 242.0f},
    {"end", end_scene, 256.0f},
};

namespace {

// The strings live in the program only in scrambled form; the compiler scrambles them.
template <std::size_t N>
consteval std::array<std::uint8_t, N> scrambled(const char (&text)[N], std::size_t count)
{
    // All N bytes are copied, the terminator included, but only the first count bytes are
    // scrambled.
    std::array<std::uint8_t, N> out{};
    for (std::size_t i = 0; i < N; ++i) out[i] = static_cast<std::uint8_t>(text[i]);
    scramble(out.data(), count);
    return out;
}

// Six letters and a zero; the zero is not scrambled.
constexpr auto hidden_switch = scrambled("ripple", 6);
// 55 characters and the zero that ends the clipboard text, all 56 scrambled.
constexpr auto clipboard_text = scrambled("tavelune - a tribute to orven tulke - velmora, 2026 ...", 56);
// 7 is the six letters plus the zero that stays plain.
static_assert(hidden_switch.size() == 7 && clipboard_text.size() == 56);

// Atomic so that current_scene can read it while the demo thread writes it.
std::atomic<int> scene_index{-1};

template <std::size_t N>
std::array<std::uint8_t, N> plain(const std::array<std::uint8_t, N>& stored, std::size_t count)
{
    // Works on a copy, so the stored constant stays scrambled.
    auto copy = stored;
    descramble(copy.data(), count);
    return copy;
}

}  // namespace

const char* hidden_switch_word()
{
    // Descrambled once into static storage, so the pointer stays valid for the whole run, ended by
    // the plain zero.
    static const auto word = plain(hidden_switch, 6);
    return reinterpret_cast<const char*>(word.data());
}

const char* clipboard_message()
{
    // All 56 bytes were scrambled, so all 56 are descrambled, which restores the terminating zero.
    static const auto text = plain(clipboard_text, 56);
    return reinterpret_cast<const char*>(text.data());
}

int current_scene() { return scene_index; }

void run_timeline()
{
    std::uint8_t quit = 0;
    // Stops after the first scene that returns nonzero, or after the last scene.
    for (int i = 0; i < timeline_length && !quit; ++i) {
        scene_index = i;
        quit = timeline[i].run();
    }
    scene_index = -1;
}

void demo_thread()
{
    auto switch_word = hidden_switch;
    auto clip = clipboard_text;

    // Taken from the heap before any loader runs, so it sits at the same place in the heap's order
    // on every run.
    auto* path = static_cast<char*>(h_alloc(512, 1));
    open_archive(program_file_path(path, 512));

    // clip.size() is 56, the terminator included.
    descramble(clip.data(), clip.size());
    s_set_clipboard_text(reinterpret_cast<const char*>(clip.data()));

    // Only the six letters; the zero was never scrambled.
    descramble(switch_word.data(), 6);
    if (s_option(reinterpret_cast<const char*>(switch_word.data()))) {
        hidden_part();
    } else {
        // Loading finishes, and its time is noted, before the clock starts, so the first scene
        // begins at show time zero.
        demo_load();
        note_loading_done();
        timeline_start();
        run_timeline();
    }
    // Both paths end by closing the window.
    s_request_close();
}
