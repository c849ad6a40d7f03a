/*
 * Runs the smoke scene. smoke_load builds the fade and glow tables, loads the word pictures, smoke
 * texture, background and mask, reads the formulas and times from the script, and runs twenty
 * steps. Each smoke_step advects the 256×256 smoke buffer `latest` through displacement tables
 * built from the four formulas. It writes a mix with the scrolled source into `older`, then swaps
 * the two. smoke_frame draws the current word with its glowing edge and fading predecessor into
 * work8, steps the smoke, tiles it across the frame, and mixes in the background, words and final
 * fade. The tables and buffers from smoke_load must exist before any step or frame.
 */
#include "scenes/act1/smoke.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "frame/clock.h"
#include "frame/loading.h"
#include "frame/scene_frame.h"
#include "frame/scenes.h"
#include "passes/blend.h"
#include "geometry/numeric.h"
#include "pictures/picture.h"
#include "platform/pixel_format.h"
#include "platform/window.h"
#include "resources/heap.h"
#include "resources/report.h"
#include "scenes/shared_pictures.h"
#include "passes/fade_zoom.h"
#include "pictures/sized.h"
#include "script/reader.h"

// Shared by loading, stepping and frame building; the pointers stay null until smoke_load runs.
smoke_data smoke;

namespace {

constexpr std::size_t frame_bytes = frame_pixels * sizeof(std::uint16_t);
// One 256×256 5:6:5 smoke buffer.
constexpr std::size_t smoke_bytes = 256 * 256 * sizeof(std::uint16_t);

// A quarter of every 5:6:5 field, so sums of quarters never carry between fields.
inline std::uint32_t quarter(std::uint32_t p) { return (p >> 2) & 0x39E739E7u; }

}  // namespace

void smoke_tables_build()
{
    // Row k scales a byte by k/63: row 63 is the identity and row 0 is all zeros.
    smoke.or_fade = static_cast<std::uint8_t*>(h_alloc(64 * 256, 16));
    for (int k = 0; k < 64; ++k)
        for (int l = 0; l < 256; ++l) smoke.or_fade[k * 256 + l] = static_cast<std::uint8_t>(l * k / 63);
    halving_table = static_cast<std::uint8_t*>(h_alloc(256, 8));
    for (int i = 0; i < 256; ++i) halving_table[i] = static_cast<std::uint8_t>(i / 2);
    // Row k scales by k/64, so even row 63 stays below the input. For example row 32 maps 255 to
    // 127.
    smoke.glow = static_cast<std::uint8_t*>(h_alloc(64 * 256, 16));
    for (int k = 0; k < 64; ++k)
        for (int j = 0; j < 256; ++j) smoke.glow[k * 256 + j] = static_cast<std::uint8_t>(j * k / 64);
}

void smoke_read_script()
{
    // Each formula reads three numbers and then one expression token, in that order. An expression
    // that fails to compile stops the program.
    for (smoke_formula& f : smoke.formulas) {
        f.a0 = script_number();
        f.da = script_number();
        f.ka = script_number();
        script_expect_token();
        int error = 0;
        f.fn = expr_compile(script_token_text, &error);
        if (!f.fn) s_panic("script: error.");
    }
    for (float& t : smoke.times) t = script_number();
}

void smoke_step(float h)
{
    auto& [fa, fb, fc, fd] = smoke.formulas;
    // Each formula's argument starts at h·ka + a0 and advances by da per row of the table.
    float xa = h * fa.ka + fa.a0, xb = h * fb.ka + fb.a0, xc = h * fc.ka + fc.a0, xd = h * fd.ka + fd.a0;
    for (int i = 0; i < 256; ++i) {
        const double shift_x = (fa.fn(xa) + fb.fn(xb)) * std::sin(static_cast<double>(xc));
        const double shift_y = (fc.fn(xc) + fd.fn(xd)) * std::sin(static_cast<double>(xd)) + 256.0 * i;
        // Adding shift_x·256 + i to a texel index moves column i's source shift_x rows up or down.
        // For example shift_x = −1.2 truncates to −1, giving −256 + i.
        smoke.x_rows[i] = static_cast<std::int16_t>(static_cast<std::uint32_t>(trunc_i32(shift_x)) * 256u + i);
        // Row i's base is 256·i plus its horizontal shift. A shift past the row's end carries into
        // the neighbouring row, because the sum is used as one 16-bit index.
        smoke.y_rows[i] = static_cast<std::int16_t>(trunc_i32(shift_y));
        xa += fa.da, xb += fb.da, xc += fc.da, xd += fd.da;
    }
    // Source rows past 255 wrap to the top, so a scrolled source stays seamless.
    const int r0 = trunc_i32(h) & 255;
    // The step reads `latest` and writes `older`; the swap at the end makes the new result
    // `latest`.
    const std::uint16_t* const p = smoke.latest;
    for (int i = 0; i < 256; ++i) {
        const std::uint16_t* const src = smoke.source + ((i + r0) & 255) * 256;
        auto* const out = smoke.older + i * 256;
        const std::uint16_t y = static_cast<std::uint16_t>(smoke.y_rows[i]);
        for (int j = 0; j < 256; j += 2) {
            // The 16-bit cast wraps the sum over the whole 65536-texel buffer. For example
            // y_rows[2] = 515 and x_rows[5] = −251 give index 264, so row 1 column 8 feeds row 2
            // column 5.
            const std::uint32_t q = p[static_cast<std::uint16_t>(y + smoke.x_rows[j])] |
                                    std::uint32_t{p[static_cast<std::uint16_t>(y + smoke.x_rows[j + 1])]} << 16;
            const std::uint32_t s = src[j] | std::uint32_t{src[j + 1]} << 16;
            // Each field becomes about three quarters of the advected texel plus a quarter of the
            // source. Both terms stay within their field, so neither field nor pixel carries into
            // the next. For example red 31 over a source red of 0 gives 31 − 7 + 0 = 24.
            const std::uint32_t d = quarter(s) + q - quarter(q);
            out[j] = static_cast<std::uint16_t>(d);
            out[j + 1] = static_cast<std::uint16_t>(d >> 16);
        }
    }
    std::swap(smoke.latest, smoke.older);
}

void or_fade8(int level, const std::uint8_t* src, std::uint8_t* dst)
{
    if (level <= 0) return;  // row 0 is all zeros: OR-ing it changes nothing
    // Levels above 63 use the full-strength row. The result is OR-ed in, not added.
    const std::uint8_t* const row = smoke.or_fade + std::min(level, 63) * 256;
    for (int i = 0; i < frame_pixels; ++i) dst[i] |= row[src[i]];
}

void word_glow(int b, std::uint8_t* frame)
{
    // The bump: 40 high and 80 wide around the edge. Only its columns (and the one pixel its
    // carry reaches after it) change, so each pass visits just those.
    std::array<const std::uint8_t*, 320> gain;
    // lo and hi bound the columns whose gain is nonzero.
    int lo = 320, hi = -1;
    for (int x = 0; x < 320; ++x) {
        int e = 0;
        // The gain is 40·cos(π·(b − x)/80) within 40 columns of the edge: 40 at x = b and falling
        // to 0. For example x = b − 20 gives 28.
        if (x > b - 40 && x < b + 40) e = trunc_i32(40.0 * std::cos((b - x) * std::numbers::pi / 80.0));
        gain[x] = smoke.glow + e * 256;
        if (e) lo = std::min(lo, x), hi = std::max(hi, x);
    }
    if (hi < 0) return;
    // One column past the bump takes its last carry, but not beyond column 319.
    const int stop = std::min(hi + 1, 319);
    // Where a row's span and the row it gains from are black, nothing changes: no carry starts
    // and every gain is of 0. The words leave most rows black.
    auto black = [](const std::uint8_t* p, int n) {
        std::uint64_t any = 0;
        int i = 0;
        for (; i + 8 <= n; i += 8) {
            std::uint64_t eight;
            std::memcpy(&eight, p + i, 8);
            any |= eight;
        }
        for (; i < n; ++i) any |= p[i];
        return any == 0;
    };

    // Forward: from row 1 column 1 to the end of the frame, the profile restarting every 320
    // pixels, each pixel gaining from the one above and carrying to the next.
    constexpr int first = 321, last = frame_pixels - 1;
    for (int base = first; base <= last; base += 320) {
        // The span is cut at the last pixel of the frame for the final row.
        const int span = std::min(stop, last - base) - lo + 1;
        if (black(frame + base + lo, span) && black(frame + base - 320 + lo, span)) continue;
        int carry = 0;
        for (int x = lo; x <= stop && base + x <= last; ++x) {
            std::uint8_t* const f = frame + base + x;
            // The pixel first takes the carry, then gains a share of the pixel above, and passes a
            // share of its pre-gain value on. For example gain row 32 with the pixel at 100, the
            // pixel above at 200 and no carry sets it to 200 and carries 50.
            const int s = std::min(255, carry + *f);
            *f = static_cast<std::uint8_t>(std::min(255, s + gain[x][f[-320]]));
            carry = gain[x][s];
        }
        // A bump ending on the last index carries into the first of the next cycle.
        if (stop == 319 && carry && base + 320 <= last) {
            std::uint8_t* const f = frame + base + 320;
            *f = static_cast<std::uint8_t>(std::min(255, carry + *f));
        }
    }
    // Backward: from row 198 column 319 to the start, gaining from the pixel below.
    const int start = std::max(lo - 1, 0);
    // This pass runs right to left so that the carry spreads toward lower columns.
    for (int base = 198 * 320; base >= 0; base -= 320) {
        if (black(frame + base + start, hi - start + 1) && black(frame + base + 320 + start, hi - start + 1)) continue;
        int carry = 0;
        for (int x = hi; x >= start; --x) {
            std::uint8_t* const f = frame + base + x;
            const int s = std::min(255, carry + *f);
            *f = static_cast<std::uint8_t>(std::min(255, s + gain[x][f[320]]));
            carry = gain[x][s];
        }
        // A bump reaching column 0 carries into the last pixel of the previous row.
        if (lo == 0 && carry && base > 0) {
            std::uint8_t* const f = frame + base - 1;
            *f = static_cast<std::uint8_t>(std::min(255, carry + *f));
        }
    }
}

smoke_reveal smoke_reveal_at(float s)
{
    const auto& t = smoke.times;
    // Before t0, and from t5 on, no word is being revealed. j = 4 selects no picture to draw but
    // still fades out word 3.
    if (s >= t[0])
        for (int j = 0; j < 5; ++j)
            if (s < t[j + 1]) {
                // Within 0..320 for any times the script gives: an infinite time makes the share
                // NaN, which would convert to an edge far outside the frame.
                return {j, std::clamp(trunc_i32((s - t[j]) / (t[j + 1] - t[j]) * 320.0f), 0, 320)};
            }
    // Returning edge 0 with word −1 means smoke_frame leaves work8 as it was.
    return {-1, 0};
}

void word_frame(int j, int b)
{
    // The word layer is rebuilt from black on every call.
    std::memset(work8, 0, frame_pixels);
    if (j < 4) {
        // Only the first b columns of each row of word j are revealed.
        if (b > 0)
            for (int y = 0; y < 200; ++y) std::memcpy(work8 + y * 320, smoke.words[j] + y * 320, static_cast<std::size_t>(b));
        word_glow(b, work8);
    }
    // The previous word fades as the edge moves. b = 0 gives level 63, b = 75 gives 32, and from b
    // = 150 the level is at most 0, so or_fade8 does nothing.
    if (j >= 1) or_fade8(63 - (63 * b) / 150, smoke.words[j - 1], work8);
}

void smoke_load()
{
    static constexpr const char* who = "smoke_load";
    // The tables must exist before any step or word frame uses them.
    smoke_tables_build();
    smoke.words[0] = load_picture8(who, "tribute.gif", 2, frame_width, frame_height);
    std::array<std::uint8_t, 768> palette{};
    l_palette6(palette.data());
    colortable_build(palette.data(), &smoke.word_colours, 9);
    static constexpr const char* names[] = {"to.gif", "orven.gif", "tulke.gif"};
    for (int i = 0; i < 3; ++i) smoke.words[i + 1] = load_picture8(who, names[i], 2, frame_width, frame_height);
    smoke.source = load_picture16(who, "smokemap.jpg", 17, 256, 256);
    smoke.background = load_picture16(who, "smokback.jpg", 2, frame_width, frame_height);
    smoke.mask = load_picture8(who, "fogfmap.gif", 2, frame_width, frame_height);
    // This brings the mask to 0..63.
    for (int i = 0; i < frame_pixels; ++i) smoke.mask[i] >>= 2;
    // Both step buffers start as copies of the source, so the first step reads valid smoke.
    smoke.latest = static_cast<std::uint16_t*>(h_alloc(smoke_bytes, 17));
    smoke.older = static_cast<std::uint16_t*>(h_alloc(smoke_bytes, 17));
    std::memcpy(smoke.latest, smoke.source, smoke_bytes);
    std::memcpy(smoke.older, smoke.source, smoke_bytes);
    {
        // The script file stays open only for the read that follows.
        const script_file text("smoke.scr");
        smoke_read_script();
    }
    // Twenty steps run before the scene starts, with h from 0.00 to 0.19.
    for (std::uint32_t i = 0; i < 20; ++i) smoke_step(smoke_time(i));
}

void smoke_begin()
{
    std::memset(v_buffers[0], 0, frame_bytes);
    std::memset(work8, 0, frame_pixels);
}

std::uint16_t* smoke_frame(float s, std::uint32_t e)
{
    std::uint16_t* const frame0 = v_buffers[0];
    std::uint16_t* const frame1 = v_buffers[1];
    // Outside a reveal window, work8 keeps whatever was last drawn.
    if (const smoke_reveal r = smoke_reveal_at(s); r.word >= 0) word_frame(r.word, r.edge);
    smoke_step(smoke_time(e));
    // The 256-texel smoke repeats across the width: columns 164..255, 0..255, then 0..63.
    for (int y = 0; y < 200; ++y) {
        // Smoke row 28 is the top of the frame, and rows wrap past 255.
        const std::uint16_t* const row = smoke.older + ((28 + y) & 255) * 256;
        std::uint16_t* const out = frame1 + y * 320;
        // 92 texels from column 164 are followed by 228 from column 0, making 320.
        std::memcpy(out, row + 164, 92 * sizeof(std::uint16_t));
        std::memcpy(out + 92, row, 228 * sizeof(std::uint16_t));
    }
    smooth16(frame1, frame0);
    blend_by_map_lum(frame0, smoke.background, smoke.mask, frame1);
    sat_add8(work8, frame_bytes, frame1, smoke.word_colours, frame1);
    // From 99 s the frame mixes toward vox_background. For example s = 99.5 gives level 31.
    if (s >= 99.0f && vox_background) fade16_mix(trunc_i32((s - 99.0f) * 63.0f), frame1, vox_background, frame1);
    return frame1;
}

std::uint8_t smoke_run()
{
    smoke_begin();
    const std::uint32_t s0 = demo_ms();
    // The frame callback receives milliseconds measured from the scene's start, s0, which drive
    // the smoke step.
    return scene_frame(100.0f, [s0](float s) { return smoke_frame(s, demo_ms() - s0); });
}
