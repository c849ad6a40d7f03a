// The scenes' scripts as their loaders read them: the first byte picks the file, the rest is its
// text. What reads without an error then drives what the scene does with it: the keyframe tracks
// are evaluated, the smoke formulas advect the smoke, the word times reveal a word, and the
// credit entries are looked up at their times and, when bit 2 of the first byte is set, drawn in
// their rays and blur stretches (whole-frame passes: slow, so not for every input).
//   0 llogo.scr (value, bias, time)   1 voxhhh.scr (x, y, bias, time)
//   2 smoke.scr (formulas and times)  3 credits.scr (times, then entries)
#include <cstddef>
#include <cstdint>
#include <vector>

#include "frame/loading.h"
#include "fuzz/fuzz_support.h"
#include "passes/light_rays.h"
#include "passes/polar.h"
#include "passes/track.h"
#include "pictures/picture.h"
#include "platform/window.h"
#include "scenes/act1/credits.h"
#include "scenes/act1/light_logo.h"
#include "scenes/act1/smoke.h"
#include "scenes/act2/vox_scene.h"
#include "scenes/shared_pictures.h"
#include "script/reader.h"

namespace {

// The tables and pictures the smoke and credit frames read, made once. They stay in a heap of
// their own: each input then gets a fresh heap for its tracks, and the old one is held only
// through the tables' pointers.
struct scene_tables {
    std::vector<std::uint16_t> smoke_buffers = std::vector<std::uint16_t>(3 * 65536);
    std::vector<std::uint8_t> words = std::vector<std::uint8_t>(4 * 64000, 0x30);
    std::vector<std::uint16_t> frame = std::vector<std::uint16_t>(64000);

    scene_tables()
    {
        h_init(8 << 20);
        polar_tables_build();
        light_rays_build();
        smoke_tables_build();
        work8 = static_cast<std::uint8_t*>(h_alloc(65536, 16));
        std::uint8_t palette[768] = {};
        for (int i = 0; i < 768; ++i) palette[i] = static_cast<std::uint8_t>(i % 64);
        colortable_build(palette, &credits_palette, 9);
        blur = static_cast<std::uint8_t*>(h_alloc(65536, 16));
        for (int i = 0; i < 65536; ++i) blur[i] = static_cast<std::uint8_t>(i * 7);
        picture = static_cast<std::uint8_t*>(h_alloc(64000, 2));
        for (int i = 0; i < 64000; ++i) picture[i] = static_cast<std::uint8_t>(i * 13);
        h_init(1 << 18);
    }
    std::uint8_t* blur;
    std::uint8_t* picture;
};

scene_tables& tables()
{
    static scene_tables t;
    return t;
}

// Times around every key: before, at, between and after them.
template <typename Each>
void around_keys(const track& t, Each each)
{
    for (int k = 0; k < t.count; ++k) {
        const float at = t.keys[k].time;
        for (float dt : {-1.0f, 0.0f, 0.25f, 0.5f}) each(at + dt);
    }
}

void keyframes(bool vox)
{
    if (vox) {
        vox_path_read();
        around_keys(vox_data.path_x, [](float s) {
            volatile float x = track_eval(vox_data.path_x, s), y = track_eval(vox_data.path_y, s);
            (void)x, (void)y;
        });
    } else {
        llogo_track_read();
        around_keys(llogo_track, [](float s) {
            volatile float v = track_eval(llogo_track, s);
            (void)v;
        });
    }
}

void smoke_script()
{
    scene_tables& k = tables();
    for (smoke_formula& f : smoke.formulas) f = {};
    try {
        smoke_read_script();
        smoke.source = k.smoke_buffers.data();
        smoke.latest = smoke.source + 65536;
        smoke.older = smoke.latest + 65536;
        for (float h : {0.0f, 1.5f, 700.0f}) smoke_step(h);
        for (int j = 0; j < 4; ++j) smoke.words[j] = k.words.data() + j * 64000;
        const auto& t = smoke.times;
        // One word at the middle of its time, and the edges just after every start.
        for (int j = 0; j < 5; ++j) {
            const smoke_reveal r = smoke_reveal_at(t[j]);
            if (r.word >= 0 && (r.edge < 0 || r.edge > 320)) __builtin_trap();
        }
        const smoke_reveal r = smoke_reveal_at((t[0] + t[1]) / 2);
        if (r.word >= 0) word_frame(r.word, r.edge);
    } catch (const fuzz_refused&) {
    }
    for (smoke_formula& f : smoke.formulas)
        if (f.fn) expr_release(f.fn);
}

void credits_text(bool draw)
{
    scene_tables& k = tables();
    credits = {};
    credits_read_header();
    credit_names names;
    int count = 0;
    while (credits_read_record(count, names)) ++count;
    for (int i = 0; i < count; ++i) {
        credit_record& r = credits.records[i];
        r.blur = k.blur;
        r.overlay = r.rays = k.picture;
    }
    for (int i = 0; i < count; ++i)
        for (float s : credits.records[i].t) {
            const credit_moment m = credit_at(s);
            // An entry the script did not give has no pictures: it is never drawn.
            if ((m.phase >= 0 && m.entry >= count) || m.phase >= 352) __builtin_trap();
        }
    if (!draw) return;
    // Each entry in the stretches that place its pictures by the script's numbers.
    for (int i = 0; i < count; ++i)
        for (int phase : {40, 200}) credit_show(phase, credits.records[i], k.frame.data(), k.frame.data());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1 || size > 8192) return 0;
    fuzz_setup();
    tables();
    fuzz_fresh_heap();
    script_open(data + 1, size - 1);
    try {
        switch (data[0] & 3) {
            case 0: keyframes(false); break;
            case 1: keyframes(true); break;
            case 2: smoke_script(); break;
            default: credits_text(data[0] & 4); break;
        }
    } catch (const fuzz_refused&) {
    }
    return 0;
}
