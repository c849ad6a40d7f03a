// The hidden part's tune, in A minor at 151 beats per minute (speed 6): 14 x 64 rows x 6 ticks x
// 2.5 / 151 s = 89.0 s. A row is a sixteenth, a pattern four bars. The last order ends on the
// dominant, so the tune runs back into its first bar when it starts again.
#include "tools/velmora/audio/module.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <stdexcept>
#include <string_view>

#include "tools/velmora/audio/notation.h"
#include "tools/velmora/audio/synth.h"

namespace {

constexpr int sample_rate = 22050;
constexpr double tau = 2.0 * std::numbers::pi;
// Looped tones are made with a period of 64 samples, so a loop holds whole cycles.
constexpr int loop_period = 64;
constexpr double loop_pitch = static_cast<double>(sample_rate) / loop_period;

enum module_instrument { kick = 1, snare, hat, bass, pad, lead, bell };
enum module_channel { ch_kick, ch_snare, ch_hat, ch_bass, ch_pad0, ch_pad1, ch_pad2, ch_lead, channel_count };

std::int16_t to_pcm(double v) { return static_cast<std::int16_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32000.0)); }

// Rate that makes a tone recorded at `pitch` Hz sound as C-4.
int rate_for_c4(double pitch) { return static_cast<int>(std::lround(sample_rate * synth_pitch(60) / pitch)); }

xm_instrument one_shot(const char* name, double seconds, auto voice)
{
    xm_instrument ins;
    ins.name = name;
    ins.rate_at_c4 = sample_rate;
    const int n = static_cast<int>(seconds * sample_rate);
    for (int i = 0; i < n; ++i) ins.samples.push_back(to_pcm(voice(static_cast<double>(i) / sample_rate, i)));
    return ins;
}

// A looped tone: `cycles` periods of 64 samples; the wave is made twice and the second pass kept,
// so filters start the loop in their settled state.
xm_instrument looped(const char* name, int cycles, auto wave)
{
    xm_instrument ins;
    ins.name = name;
    ins.rate_at_c4 = rate_for_c4(loop_pitch);
    const int n = cycles * loop_period;
    std::vector<double> v(static_cast<std::size_t>(n));
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < n; ++i) v[static_cast<std::size_t>(i)] = wave(i, n);
    for (double x : v) ins.samples.push_back(to_pcm(x));
    ins.loop_start = 0;
    ins.loop_length = n;
    return ins;
}

std::vector<xm_instrument> make_instruments()
{
    std::vector<xm_instrument> list;
    list.push_back(one_shot("kick", 0.32, [](double u, int) {
        const double phase = 48.0 * u + 110.0 * 0.03 * (1.0 - std::exp(-u / 0.03));
        return std::tanh(std::sin(tau * phase) * std::exp(-u / 0.16) * 1.6) * 0.95;
    }));
    synth_noise snare_noise(0x5A5Eu);
    synth_filter snare_filter;
    snare_filter.set(2600.0 * 44100.0 / sample_rate, 0.1);  // the filter counts in 44.1 kHz samples
    list.push_back(one_shot("snare", 0.25, [&](double u, int) {
        return std::sin(tau * 185.0 * u) * std::exp(-u / 0.05) * 0.5 +
               snare_filter.band(snare_noise.next()) * std::exp(-u / 0.08) * 1.2;
    }));
    synth_noise hat_noise(0x4A7u);
    synth_filter hat_filter;
    hat_filter.set(14000.0, 0.2);
    list.push_back(one_shot("hat", 0.09, [&](double u, int) { return hat_filter.high(hat_noise.next()) * std::exp(-u / 0.025) * 0.8; }));

    // Bass: a saw with its upper partials rolled off, and a sine an octave below.
    synth_filter bass_filter;
    bass_filter.set(1200.0, 0.3);
    xm_instrument b = looped("bass", 16, [&](int i, int) {
        const double p = static_cast<double>(i % loop_period) / loop_period;
        return bass_filter.low(static_cast<float>(2.0 * p - 1.0)) * 0.6 + std::sin(tau * (i % (2 * loop_period)) / (2.0 * loop_period)) * 0.5;
    });
    b.volume_envelope = {{0, 64}, {6, 44}, {40, 36}};
    b.sustain_point = 2;
    b.fadeout = 2048;
    list.push_back(b);

    // Pad: two saws 256 and 257 cycles to the loop, beating slowly against each other.
    synth_filter pad_filter;
    pad_filter.set(2200.0, 0.1);
    xm_instrument p = looped("pad", 256, [&](int i, int n) {
        const double a = std::fmod(static_cast<double>(i) * 256.0 / n, 1.0);
        const double c = std::fmod(static_cast<double>(i) * 257.0 / n, 1.0);
        return pad_filter.low(static_cast<float>(a + c - 1.0)) * 0.55;
    });
    p.volume_envelope = {{0, 0}, {24, 52}, {60, 44}};
    p.sustain_point = 2;
    p.fadeout = 600;
    p.volume = 40;
    list.push_back(p);

    // Lead: square and saw, a little hollow.
    xm_instrument l = looped("lead", 32, [](int i, int) {
        const double ph = static_cast<double>(i % loop_period) / loop_period;
        return ((ph < 0.4 ? 0.5 : -0.5) + (2.0 * ph - 1.0) * 0.35) * 0.8;
    });
    l.volume_envelope = {{0, 0}, {2, 64}, {20, 46}};
    l.sustain_point = 2;
    l.fadeout = 1200;
    l.volume = 44;
    list.push_back(l);

    list.push_back(one_shot("bell", 1.6, [](double u, int) {
        const double f = loop_pitch;
        return std::sin(tau * f * u + std::sin(tau * f * 3.5 * u) * 2.0 * std::exp(-u / 0.3)) * std::exp(-u / 0.6) * 0.8;
    }));
    list.back().rate_at_c4 = rate_for_c4(loop_pitch);
    return list;
}

int xm_note(int midi) { return midi - 11; }  // XM note 49 is C-4, MIDI 60

struct pattern_plan {
    std::array<std::string_view, 4> chords;  // one per bar
    std::string_view kick, snare, hats;      // 16 steps, repeated each bar ("" for none)
    bool bass = true;
    std::string_view melody;                 // notation, beats from the pattern's start
    int melody_instrument = lead;
};

std::vector<int> chord_notes(std::string_view name)
{
    // Root, third and fifth above A3 (57), and the bass root in octave 2.
    if (name == "Am") return {57, 60, 64};
    if (name == "F") return {53, 57, 60};
    if (name == "C") return {55, 60, 64};
    if (name == "G") return {55, 59, 62};
    if (name == "Dm") return {57, 62, 65};
    if (name == "E") return {56, 59, 64};
    if (name == "Em") return {55, 59, 64};
    return {57, 60, 64};
}
int chord_root(std::string_view name)
{
    if (name == "F") return 41;
    if (name == "C") return 36;
    if (name == "G") return 43;
    if (name == "Dm") return 38;
    if (name == "E") return 40;
    if (name == "Em") return 40;
    return 45;
}

xm_pattern make_pattern(const pattern_plan& plan)
{
    xm_pattern pattern;
    pattern.rows = module_rows;
    pattern.cells.resize(module_rows * channel_count);
    auto cell = [&](int row, int ch) -> xm_cell& { return pattern.cells[static_cast<std::size_t>(row * channel_count + ch)]; };
    for (int row = 0; row < module_rows; ++row) {
        const int bar = row / 16, step = row % 16;
        const std::string_view chord = plan.chords[bar];
        auto hit = [&](std::string_view line, int ch, int instrument) {
            if (line.empty()) return;
            if (line.size() != 16) throw std::logic_error("module: a drum line must have 16 steps");
            if (line[step] == '.') return;
            xm_cell& c = cell(row, ch);
            c.note = 49;
            c.instrument = static_cast<std::uint8_t>(instrument);
            c.volume = static_cast<std::uint8_t>(0x10 + (line[step] == 'X' ? 64 : line[step] == 'x' ? 48 : 28));
        };
        hit(plan.kick, ch_kick, kick);
        hit(plan.snare, ch_snare, snare);
        hit(plan.hats, ch_hat, hat);
        if (plan.bass && (step % 4 == 2 || step == 0)) {
            xm_cell& c = cell(row, ch_bass);
            c.note = static_cast<std::uint8_t>(xm_note(chord_root(chord) + (step == 10 ? 12 : 0)));
            c.instrument = bass;
        }
        if (step == 0) {
            const auto notes = chord_notes(chord);
            for (int k = 0; k < 3; ++k) {
                xm_cell& c = cell(row, ch_pad0 + k);
                c.note = static_cast<std::uint8_t>(xm_note(notes[k]));
                c.instrument = pad;
            }
        }
    }
    for (const auto& n : music_notes(plan.melody)) {
        const int row = static_cast<int>(n.beat * 4.0);
        if (row >= module_rows) break;
        xm_cell& c = cell(row, ch_lead);
        if (n.pitch < 0) {
            c.note = 97;  // key off
            continue;
        }
        c.note = static_cast<std::uint8_t>(xm_note(n.pitch));
        c.instrument = static_cast<std::uint8_t>(plan.melody_instrument);
        if (plan.melody_instrument == lead && n.len >= 1.0) {
            c.effect = 4;  // vibrato on the longer notes
            c.param = 0x42;
        }
    }
    return pattern;
}

}  // namespace

xm_module compose_hidden_module()
{
    constexpr std::string_view four = "X...x...X...x...", back = "....X.......X...", off = "..x...x...x...x.";
    constexpr std::string_view sixteen = "xoxoxoxoxoxoxoxo", none = "";
    const pattern_plan plans[] = {
        // 0: intro, pads and bells
        {{"Am", "F", "C", "G"}, none, none, off, false, "E5:2 C5:2 | A4:4 | G4:2 C5:2 | D5:4", bell},
        // 1, 2: the beat and the main theme
        {{"Am", "F", "C", "G"}, four, back, off, true,
         "A4:.5 C5:.5 E5 D5:.5 C5:.5 | A4:2 r:2 | G4:.5 C5:.5 E5 G5:.5 E5:.5 | D5:3 r"},
        {{"Am", "F", "C", "E"}, four, back, off, true,
         "A4:.5 C5:.5 E5 D5:.5 C5:.5 | F5:2 E5:.5 D5:.5 C5 | E5:.5 D5:.5 C5 G4 C5 | B4:3 r"},
        // 3: second theme over Dm Am E Am
        {{"Dm", "Am", "E", "Am"}, four, back, sixteen, true, "F5:1.5 E5:.5 D5 A4 | C5:1.5 B4:.5 A4 E5 | G#5:2 B5:2 | A5:3 r"},
        // 4: the pads alone, a breath
        {{"F", "G", "Em", "Am"}, none, none, off, true, "C6:2 B5:2 | D6:2 B5:2 | G5:4 | A5:4", bell},
    };
    xm_module module;
    module.name = "tavelune hidden";
    module.channels = channel_count;
    module.speed = 6;
    module.bpm = 151;
    module.restart = 0;
    for (const auto& plan : plans) module.patterns.push_back(make_pattern(plan));
    // 5: like 3 with the theme up an octave; 6: the outro, ending on E to lead back to the start.
    pattern_plan high = plans[3];
    high.melody = "F6:1.5 E6:.5 D6 A5 | C6:1.5 B5:.5 A5 E6 | G#6:2 B6:2 | A6:3 r";
    module.patterns.push_back(make_pattern(high));
    pattern_plan outro = plans[0];
    outro.chords = {"Am", "F", "Dm", "E"};
    outro.hats = sixteen;
    outro.melody = "E5:2 C5:2 | A4:4 | F4:2 A4:2 | G#4:4";
    module.patterns.push_back(make_pattern(outro));
    module.orders = {0, 1, 2, 1, 2, 3, 5, 4, 4, 1, 2, 3, 5, 6};
    static_assert(module_orders == 14);
    module.instruments = make_instruments();
    return module;
}
