#include "scenes/late/hidden.h"

#include <atomic>
#include <cmath>
#include <limits>

#include "frame/clock.h"
#include "frame/scenes.h"
#include "geometry/numeric.h"
#include "pictures/picture.h"
#include "pictures/sized.h"
#include "platform/audio.h"
#include "platform/system.h"
#include "platform/timer.h"
#include "platform/window.h"
#include "resources/archive.h"
#include "resources/heap.h"
#include "resources/report.h"
#include "scenes/late/water.h"

namespace {

struct hidden_music {
    std::uint8_t* module = nullptr;
    std::int32_t module_size = 0;
    audio_handle music = 0;
    audio_handle sync = 0;
};
hidden_music hidden;
bool single_pass = false;
// Set by the audio thread at the end of the music; read and cleared once per frame.
std::atomic<int> music_ended{0};

void on_music_end(audio_handle, audio_handle, std::uint32_t, void*) { music_ended = 1; }

constexpr int picture_width = 384;
constexpr int map_width = 256;
// The frame reads the map up to row 456 and the picture up to row 199 + 127.
constexpr int map_rows_needed = 457;
constexpr int picture_rows_needed = 327;

}  // namespace

void water_frame(const water_state& w, int o1, int o2, int o3, int o4, std::uint16_t* frame)
{
    const std::uint8_t* map = w.map;
    const std::uint8_t* pic = w.picture;
    const std::uint16_t* shade = w.shade;
    for (int y = 0; y < 200; ++y) {
        const int v = 200 - y;
        // Linear indices: a column past 255 runs on into the next row of the map.
        const std::uint8_t* row1 = map + (v + o3) * map_width + o4;
        const std::uint8_t* row2 = map + (v + o1) * map_width + o2;
        std::uint16_t* out = frame + y * 320;
        for (int x = 0; x < 320; ++x) {
            const int u = x & 255;
            const int h1 = row1[u], h2 = row2[u];
            const int level = std::min(63, (16 + h1 + h2) & 255);
            const int colour = pic[(y + (h2 >> 1)) * picture_width + 32 + x + (h1 >> 1)];
            out[x] = shade[level * 256 + colour];
        }
    }
}

water_offsets water_offsets_at(float e)
{
    const double t = e;
    return ripple_offsets_from(-0.00008 * t, 0.000091 * t + 1.723, 2.04 - 0.0000825 * t, 0.0000113 * t);
}

float rewind_time(float e, int order, int row)
{
    return static_cast<float>(e - 89000.0 * (1.0 - (order + row / 64.0) / 14.0));
}

bool rewind_step(int& order, int& row)
{
    if (row > 5) {
        row -= 5;
        return true;
    }
    if (order > 0) {
        --order;
        row = 63;
        return true;
    }
    // The start: the position would be order 0 and five rows back, a row of 0 or less.
    row -= 5;
    return false;
}

int icon_half(float e)
{
    // At 250, 1250, 2250 ... ms the product is exactly a half when formed in double and would
    // round to the even, left half; formed in extended precision (0.002 is a little more than
    // its name) it lies just above, so the right half shows from 250 ms on. The processor
    // rounds to nearest, ties to even.
    static_assert(std::numeric_limits<long double>::digits >= 64, "the icon's half needs an extended product");
    const long double turns = static_cast<long double>(e) * 0.002;
    return static_cast<int>(std::llrint(turns) & 1);
}

audio_handle hidden_music_handle() { return hidden.music; }

void hidden_set_single_pass(bool once) { single_pass = once; }

void hidden_music_init()
{
    if (s_option("nosound")) sound_off = 1;
    if (!sound_off) {
        if (BASS_GetVersion() != audio_layer_version) s_panic("bass version 0.8 was not loaded");
        if (!BASS_Init(-1, output_rate_from_options(), 0, nullptr)) sound_off = 1;
    }
    hidden.module_size = l_loadfile("hidden.mo3", &hidden.module, 0);
    if (sound_off) return;
    // Our layer takes the module's length from the caller; the whole file is the module.
    hidden.music = BASS_MusicLoad(1, hidden.module, 0, static_cast<std::uint32_t>(hidden.module_size), music_flag_ramp);
    if (hidden.music == 0) s_panic("bass: can't play file hidden.mo3");
    BASS_Start();
    BASS_MusicSetPositionScaler(hidden.music, 1);
    hidden.sync = BASS_ChannelSetSync(hidden.music, sync_end, 0, on_music_end, nullptr);
}

void hidden_part()
{
    const auto* picture = load_picture8("hidden part", "watimage.gif", 4, picture_width, picture_rows_needed, true);
    std::uint8_t palette[768];
    l_palette6(palette);
    const auto* map = load_picture8("hidden part", "watermap.gif", 16, map_width, map_rows_needed, true);
    const auto* icon = load_picture8("hidden part", "rr.gif", 2, 20, 12);
    auto* shade = static_cast<std::uint16_t*>(h_alloc(64 * 256 * 2, 17));
    shade_table_build(palette, shade);
    const water_state water{picture, map, shade};

    hidden_music_init();
    std::uint32_t local_start = timeGetTime();
    show_clock_start();
    if (!sound_off) BASS_MusicPlay(hidden.music);

    // Without sound nothing signals the music's end: a single pass lasts as long as the module.
    const double pass_ms =
        single_pass && sound_off
            ? audio_module_seconds(hidden.module, static_cast<std::size_t>(hidden.module_size)) * 1000.0
            : 0.0;
    bool rewinding = false;
    std::uint16_t* frame = v_buffers[0];
    for (;;) {
        float e = static_cast<float>(timeGetTime() - local_start);
        if (music_ended.exchange(0)) {
            if (single_pass) break;
            rewinding = true;
        }
        if (single_pass && sound_off && e >= pass_ms) break;
        if (rewinding && !sound_off) {
            const std::uint32_t pos = BASS_ChannelGetPosition(hidden.music);
            int order = static_cast<int>(pos & 0xFFFF), row = static_cast<int>(pos >> 16);
            if (rewind_step(order, row)) {
                BASS_ChannelSetPosition(hidden.music, static_cast<std::uint32_t>(order) | static_cast<std::uint32_t>(row) << 16);
            } else {
                // Back at the start: play again from the top. The position write that would
                // follow here carries a row of 0 or less and is left out; the water time
                // below still follows that position, as in every frame of the rewind.
                BASS_Stop();
                BASS_Start();
                BASS_MusicPlayEx(hidden.music, 0, 1, 1);
                local_start = timeGetTime();
                rewinding = false;
            }
            e = rewind_time(e, order, row);
        }
        const water_offsets o = water_offsets_at(e);
        water_frame(water, o.o1, o.o2, o.o3, o.o4, frame);

        // The icon alternates between its two halves every half second.
        const int half = icon_half(e);
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 10; ++x)
                if (icon[y * 20 + half * 10 + x]) frame[(3 + y) * 320 + 306 + x] = 0xFFFF;

        v_present(frame, v_buffer_size);
        if (s_keys[vk_escape]) break;
    }
    if (hidden.sync) BASS_ChannelRemoveSync(hidden.music, hidden.sync);
    if (!sound_off) {
        BASS_Stop();
        if (hidden.music) BASS_MusicFree(hidden.music);
    }
}
