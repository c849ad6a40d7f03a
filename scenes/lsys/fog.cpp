/*
 * Keeps the fog in two 256x256 state buffers that take turns. fog_load fills both from the still
 * texture, reads the four formula groups and builds the zoom map. Each fog_frame then rebuilds the
 * column and row tables from the clock, warps the current buffer into the other and flips
 * fog.input. The frame shows the buffer that the warp read, wrapped across 320 columns, and
 * zoom_feedback then works on it through zoom_map. fog_scene draws into the first v_buffers frame
 * and, in its last two seconds, blends the ribbon scene's background with it through the wipe map.
 */
#include "scenes/lsys/fog.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "frame/clock.h"
#include "frame/scene_frame.h"
#include "frame/scenes.h"
#include "geometry/numeric.h"
#include "passes/blend.h"
#include "pictures/sized.h"
#include "platform/pixel_format.h"
#include "platform/window.h"
#include "resources/heap.h"
#include "resources/report.h"
#include "scenes/lsys/ribbon.h"
#include "script/reader.h"

fog_data fog;

namespace {

// Bytes in one state buffer and in the texture: 256 x 256 pixels of 16 bits, 131,072 bytes.
// fog_load copies that many bytes from the texture into each buffer.
constexpr std::size_t state_bytes = 256 * 256 * sizeof(std::uint16_t);

// A quarter of every 5:6:5 field of two pixels, so quarters never carry between fields.
inline std::uint32_t quarter(std::uint32_t p) { return (p >> 2) & 0x39E739E7u; }

}  // namespace

void fog_read_groups(const char* name)
{
    bool failed = false;
    int error = 0;  // the code of the last failure: expr_compile leaves it alone on success
    // All four groups are read before any failure is reported. Each group is three numbers and
    // then one token, which is compiled as its formula.
    for (fog_group& g : fog.groups) {
        g.start = script_number();
        g.step = script_number();
        g.rate = script_number();
        script_expect_token();
        g.fn = expr_compile(script_token_text, &error);
        failed |= g.fn == nullptr;
    }
    if (!failed) return;
    // The message follows the code of the last failure. Any code other than the parse and
    // evaluation codes is reported as a memory allocation error.
    switch (error) {
        case expr_parse_error: s_panic("script: parse error %s.", name);
        case expr_evaluation_error: s_panic("script: evaluation error %s.", name);
        default: s_panic("script: memory allocation error %s.", name);
    }
}

void fog_zoom_map_build()
{
    // Each pixel fetches from the point 0.8 of the way from the centre (160, 100) to itself,
    // truncated. Pixel (0, 0) takes (32, 20), index 6432. Pixel (319, 199) takes (287, 179), index
    // 57,567, so every index fits 16 bits.
    for (int y = 0; y < frame_height; ++y)
        for (int x = 0; x < frame_width; ++x)
            fog.zoom_map[y * frame_width + x] = static_cast<std::uint16_t>(
                trunc_i32(100.0 + 0.8 * (y - 100)) * frame_width + trunc_i32(160.0 + 0.8 * (x - 160)));
}

void fog_load()
{
    static constexpr const char* who = "fog_load";
    fog.wipe_map = load_picture8(who, "fogoutsh.gif", 2, frame_width, frame_height);
    fog.texture = load_picture16(who, "fogmap.jpg", 17, 256, 256);
    // The texture must be loaded before this loop, because both buffers start as a copy of it.
    for (std::uint16_t*& b : fog.buffers) {
        b = static_cast<std::uint16_t*>(h_alloc(state_bytes, 17));
        std::memcpy(b, fog.texture, state_bytes);
    }
    fog.input = 0;
    {
        // The script_file lives only through this block, while fog_read_groups reads from the
        // script cursor.
        const script_file file("fogfunc.exp");
        fog_read_groups("fogfunc.exp");
    }
    fog.zoom_map = static_cast<std::uint16_t*>(h_alloc(frame_pixels * sizeof(std::uint16_t), 2));
    fog_zoom_map_build();
}

void fog_tables(double t)
{
    // Each group's parameter starts at rate * u + start and moves on by step for each table entry.
    // col[c] + row[r] works out to 256 * (r + vertical shift of entry c) + c + horizontal shift of
    // entry r. If entry 3 shifts down by 2 and entry 40 shifts right by -5, column 3 of row 40
    // fetches index 256 * 42 + 3 - 5 = 10,750.
    const double u = (t - 140.0) * 34.29435;
    auto& [g1, g2, g3, g4] = fog.groups;
    float p1 = static_cast<float>(g1.rate * u + g1.start), p2 = static_cast<float>(g2.rate * u + g2.start);
    float p3 = static_cast<float>(g3.rate * u + g3.start), p4 = static_cast<float>(g4.rate * u + g4.start);
    for (int i = 0; i < 256; ++i) {
        const double shift_down = (g1.fn(p1) + g2.fn(p2)) * std::sin(static_cast<double>(p3));
        const double shift_right = (g3.fn(p3) + g4.fn(p4)) * std::sin(static_cast<double>(p4)) + 256.0 * i;
        fog.col[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(
            static_cast<std::uint32_t>(trunc_i32(shift_down)) * 256u + static_cast<std::uint32_t>(i));
        fog.row[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(trunc_i32(shift_right));
        p1 += g1.step, p2 += g2.step, p3 += g3.step, p4 += g4.step;
    }
}

void fog_warp(const std::uint16_t* in, std::uint16_t* out)
{
    const std::uint16_t* const col = fog.col.data();
    for (int r = fog_first_row; r < fog_first_row + fog_shown_rows; ++r) {
        const std::uint16_t* const texture = fog.texture + r * 256;
        std::uint16_t* const o = out + r * 256;
        const std::uint16_t row = fog.row[static_cast<std::size_t>(r)];
        // Two pixels a word; the index wraps within the 65,536-entry state for free.
        for (int c = 0; c < 256; c += 2) {
            const std::uint32_t q = in[static_cast<std::uint16_t>(col[c] + row)] |
                                    std::uint32_t{in[static_cast<std::uint16_t>(col[c + 1] + row)]} << 16;
            const std::uint32_t p = load_pair(texture + c);
            // Three quarters of the displaced pixel, q - quarter(q), plus a quarter of the still
            // texture at the same place. Neither step can borrow or carry out of a field.
            store_pair(o + c, quarter(p) + q - quarter(q));
        }
    }
}

void fog_blit(const std::uint16_t* state, std::uint16_t* frame)
{
    for (int y = 0; y < fog_shown_rows; ++y) {
        const std::uint16_t* const row = state + (fog_first_row + y) * 256;
        std::uint16_t* const out = frame + y * frame_width;
        // Frame column x shows state column (x + 224) mod 256, so state column 0 appears at frame
        // columns 32 and 288.
        std::memcpy(out, row + 224, 32 * sizeof(std::uint16_t));
        std::memcpy(out + 32, row, 256 * sizeof(std::uint16_t));
        std::memcpy(out + 288, row, 32 * sizeof(std::uint16_t));
    }
}

void fog_frame(double t, std::uint16_t* frame)
{
    fog_tables(t);
    // shown is taken before the flip. The next frame therefore reads what this warp writes.
    const std::uint16_t* const shown = fog.buffers[fog.input];
    fog_warp(shown, fog.buffers[fog.input ^ 1]);
    fog.input ^= 1;
    // The frame shows the state before this step.
    fog_blit(shown, frame);
    zoom_feedback(frame, fog.zoom_map, 1);
}

void fog_draw(std::uint16_t* frame) { fog_frame(demo_seconds(), frame); }

std::uint8_t fog_scene()
{
    // The frame is cleared once here; every frame then redraws it in full.
    std::uint16_t* const frame = v_buffers[0];
    v_clear(frame, v_buffer_size);
    return scene_frame(165.0f, [frame](float t) {
        fog_draw(frame);
        if (t >= 163.0f && t < 165.0f) {
            // The phase rises 63.5 a second from 163 s. At 164 s it is trunc(63.5) = 63, and it
            // approaches the 127 cap only as t nears 165 s.
            const int phase = std::min(127, trunc_i32(static_cast<double>(t - 163.0f) * 0.5 * 127));
            blend_wipe(ribbon.background, frame, fog.wipe_map, frame, phase);
        }
        return frame;
    });
}
