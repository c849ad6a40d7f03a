// The soundtrack, composed in code. D minor, around 120 beats per minute. Every section holds a
// whole number of beats, and its tempo is stretched a little (118 to 125) so that its first beat
// falls exactly on its scene's start:
//
//   0.0  intro: a pad swelling from silence, a bell motif, a riser into the logo
//   5.0  logo: arpeggios open up, bass and a soft kick join, the beat builds to a snare roll
//  31.0  credits: the groove, theme A on the lead
//  57.0  tunnel: the full groove, sixteenth hats and arps, theme B
//  88.4  smoke: breakdown for the dedication, no drums, bells and a slow line
// 100.0  voxels: back to the beat in the relative major, theme C
// 129.0  blob: half-time, an acid bass
// 152.2  balls: drums out, plucks that tumble down
// 158.3  fog: a wash of pad and bells
// 165.0  ribbons: arps and the beat come back
// 178.0  Julia: theme A returns over the full groove, a roll into the burst
// 197.0  burst: a crash and the dominant ringing, bells falling with the particles
// 200.0  waves: two bars of suspense
// 204.0  shell: the climax begins, the opening line over the groove
// 214.5  bush: a crash, the line climbs
// 221.0  tree: the peak, theme A an octave up with a second voice, strings and bells
// 242.0  end: the drums stop, the harmony turns to D major and rings out by 256 s
#include "tools/velmora/audio/soundtrack.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <string_view>

#include "tools/velmora/audio/instruments.h"
#include "tools/velmora/audio/notation.h"

namespace {

struct song_section {
    double start, end;
    int beats;
};
constexpr song_section sections[] = {
    {0.0, 5.0, 8},      {5.0, 31.0, 52},    {31.0, 57.0, 52},   {57.0, 88.4, 64},   {88.4, 100.0, 24},
    {100.0, 129.0, 60}, {129.0, 152.2, 48}, {152.2, 158.3, 12}, {158.3, 165.0, 14}, {165.0, 178.0, 26},
    {178.0, 197.0, 38}, {197.0, 200.0, 6},  {200.0, 204.0, 8},  {204.0, 214.5, 20}, {214.5, 221.0, 12},
    {221.0, 242.0, 40}, {242.0, 256.0, 28},
};
static_assert(std::size(sections) == std::size(soundtrack_boundaries) + 1);

enum song_part {
    intro,
    logo,
    credits,
    tunnel,
    smoke,
    voxels,
    blob,
    balls,
    fog,
    ribbons,
    julia,
    burst,
    waves,
    shell,
    bush,
    tree,
    ending
};

// Pitch classes of the chords, root first.
std::vector<int> chord_classes(std::string_view name)
{
    static const std::map<std::string_view, std::vector<int>> chords = {
        {"Dm", {2, 5, 9}},   {"Bb", {10, 2, 5}}, {"F", {5, 9, 0}},     {"C", {0, 4, 7}},   {"Gm", {7, 10, 2}},
        {"A", {9, 1, 4}},    {"A7", {9, 1, 4, 7}}, {"Asus", {9, 2, 4}}, {"D", {2, 6, 9}},  {"Dm9", {2, 5, 9, 4}},
        {"Bbmaj7", {10, 2, 5, 9}}, {"Csus", {0, 5, 7}},
    };
    return chords.at(name);
}

// A pad voicing: the root in the octave below middle C, the chord tones from G3 up.
std::vector<int> pad_voicing(std::string_view name)
{
    const auto pcs = chord_classes(name);
    std::vector<int> notes = {43 + (pcs[0] - 43 % 12 + 12) % 12};
    for (int pc : pcs) notes.push_back(55 + (pc - 55 % 12 + 12) % 12);
    return notes;
}

int bass_root(std::string_view name)
{
    const int pc = chord_classes(name)[0];
    return 33 + (pc - 33 % 12 + 12) % 12;  // A1..G#2
}

// The 16 steps of a bar: 'X' accent, 'x' normal, 'o' soft, anything else silent.
float step_velocity(char c) { return c == 'X' ? 1.0f : c == 'x' ? 0.8f : c == 'o' ? 0.45f : 0.0f; }

// A bass note on a beat of the bar (with its length), an octave above the root when octave is 12.
struct song_bass_hit {
    double beat, len;
    int octave;
};

// The driving bass of the full grooves: sixteenths between root and octave.
const std::vector<song_bass_hit> rolling_bass = {{0, 0.2, 0},    {0.5, 0.2, 12}, {0.75, 0.2, 0}, {1.5, 0.2, 12},
                                                  {1.75, 0.2, 0}, {2.5, 0.2, 12}, {2.75, 0.2, 0}, {3.5, 0.2, 12}};

// Steps down the D natural minor scale (D E F G A Bb C); a note outside it first falls to the
// scale note below.
int scale_down(int pitch, int degrees)
{
    auto in_scale = [](int p) {
        const int pc = p % 12;
        return pc == 2 || pc == 4 || pc == 5 || pc == 7 || pc == 9 || pc == 10 || pc == 0;
    };
    for (int d = 0; d < degrees; ++d) {
        --pitch;
        while (!in_scale(pitch)) --pitch;
    }
    return pitch;
}

class song {
public:
    explicit song(synth_band& band) : band_(band) {}

    // Seconds of a beat (may run past the section's end, for tails).
    static double at(int part, double beat)
    {
        const auto& s = sections[part];
        return s.start + beat * (s.end - s.start) / s.beats;
    }
    static double beat_len(int part) { return (sections[part].end - sections[part].start) / sections[part].beats; }

    // One chord per bar from `first_bar` on; the pad holds it for the bar.
    void pads(int part, int first_bar, std::initializer_list<std::string_view> chords, float vel, double cutoff,
              double bars_each = 1.0, int transpose = 0)
    {
        double bar = first_bar;
        for (auto c : chords) {
            std::vector<int> notes = pad_voicing(c);
            for (int& n : notes) n += transpose;
            band_.pad(at(part, bar * 4), beat_len(part) * 4 * bars_each, notes, vel, cutoff, {1.0f, 0.0f, 0.35f, 0.0f, true});
            bar += bars_each;
        }
    }

    // Bass on the given beats of each bar (offsets within the bar, with lengths), octave jumps marked by +12.
    void bass(int part, int first_bar, std::initializer_list<std::string_view> chords, const std::vector<song_bass_hit>& rhythm,
              float vel, double cutoff, double env, double resonance = 0.3)
    {
        int bar = first_bar;
        for (auto c : chords) {
            const int root = bass_root(c);
            for (const auto& h : rhythm)
                band_.bass(at(part, bar * 4 + h.beat), h.len * beat_len(part), root + h.octave, vel, cutoff, env, resonance,
                           {1.0f, 0.0f, 0.02f, 0.0f, true});
            ++bar;
        }
    }

    // Sixteenth arpeggios over the chords, one per bar: `pattern` indexes the chord tones upwards.
    void arps(int part, int first_bar, std::initializer_list<std::string_view> chords, float vel, double bright,
              std::string_view pattern = "0123210301232103", int base = 62)
    {
        int bar = first_bar;
        for (auto c : chords) {
            const auto pcs = chord_classes(c);
            std::vector<int> tones;
            for (int oct = 0; oct < 3; ++oct)
                for (int pc : pcs) tones.push_back(base + (pc - base % 12 + 12) % 12 + 12 * oct);
            std::sort(tones.begin(), tones.end());
            for (int s = 0; s < 16; ++s) {
                const int idx = pattern[s % pattern.size()] - '0';
                if (idx < 0 || idx > 9) continue;
                const float accent = s % 4 == 0 ? 1.0f : s % 2 == 0 ? 0.8f : 0.65f;
                band_.pluck(at(part, bar * 4 + s * 0.25), tones[idx], vel * accent, bright,
                            {1.0f, (s % 2 ? 0.35f : -0.35f), 0.15f, 0.25f, true});
            }
            ++bar;
        }
    }

    // The full groove's harmony: a pad, the rolling bass and sixteenth arpeggios, a chord a bar.
    void groove(int part, std::initializer_list<std::string_view> chords, float pad_vel, double pad_cutoff, float bass_vel,
                double bass_cutoff, float arp_vel, double arp_bright, int arp_base)
    {
        pads(part, 0, chords, pad_vel, pad_cutoff);
        bass(part, 0, chords, rolling_bass, bass_vel, bass_cutoff, 3.0);
        arps(part, 0, chords, arp_vel, arp_bright, "0123432101234321", arp_base);
    }

    // degrees_down > 0 plays the line that many steps of D minor lower: a harmony that stays in key.
    void lead(int part, double first_beat, std::string_view text, float vel, int transpose = 0, float pan = 0.0f,
              int degrees_down = 0)
    {
        for (const auto& n : music_notes(text, transpose))
            if (n.pitch >= 0)
                band_.lead(at(part, first_beat + n.beat), n.len * beat_len(part) * 0.92, scale_down(n.pitch, degrees_down),
                           vel, {1.0f, pan, 0.22f, 0.3f});
    }

    void bells(int part, double first_beat, std::string_view text, float vel, int transpose = 0)
    {
        for (const auto& n : music_notes(text, transpose))
            if (n.pitch >= 0) band_.bell(at(part, first_beat + n.beat), n.pitch, vel, {1.0f, 0.2f, 0.5f, 0.35f});
    }

    // Drum patterns for `bars` bars from `first_bar`: 16 steps each for kick, snare/clap and hats
    // (a '+' in the hat line is an open hat).
    void drums(int part, int first_bar, int bars, std::string_view kick, std::string_view snare, std::string_view hats,
               float vel = 1.0f, bool clap = false)
    {
        if (kick.size() != 16 || snare.size() != 16 || hats.size() != 16)
            throw std::logic_error("song: a drum line must have 16 steps");
        for (int b = first_bar; b < first_bar + bars; ++b)
            for (int s = 0; s < 16; ++s) {
                const double t = at(part, b * 4 + s * 0.25);
                if (float v = step_velocity(kick[s]); v > 0) band_.kick(t, v * vel);
                if (float v = step_velocity(snare[s]); v > 0) {
                    band_.snare(t, v * vel);
                    if (clap) band_.clap(t, v * vel * 0.8f);
                }
                if (hats[s] == '+') band_.hat(t, 0.7f * vel, true);
                else if (float v = step_velocity(hats[s]); v > 0) band_.hat(t, v * vel, false);
            }
    }

    // A snare roll in sixteenths over `beats` beats, getting louder, ending at `end_beat`.
    void roll(int part, double end_beat, int beats, float from, float to)
    {
        const int steps = beats * 4;
        for (int s = 0; s < steps; ++s)
            band_.snare(at(part, end_beat - beats + s * 0.25), from + (to - from) * s / std::max(1, steps - 1));
    }

    // Toms down the kit over the last beat before end_beat.
    void fill(int part, double end_beat, float vel)
    {
        const int pitches[] = {55, 52, 48, 45};
        for (int s = 0; s < 4; ++s) band_.tom(at(part, end_beat - 1 + s * 0.25), pitches[s], vel);
    }

    synth_band& band() { return band_; }

private:
    synth_band& band_;
};

// Kick, snare and hat lines used more than once.
constexpr std::string_view four = "X...x...X...x...";
constexpr std::string_view backbeat = "....X.......X...";
constexpr std::string_view offhats = "..x...x...x...x.";
constexpr std::string_view sixteenths = "oxo+oxoxoxo+oxox";
constexpr std::string_view none = "................";

// Theme A, eight bars over Dm Bb F C.
constexpr std::string_view theme_a =
    "A4:1.5 F4:.5 D5 C5 | D5:1.5 C5:.5 Bb4 A4 | A4:1.5 C5:.5 F5 E5 | E5:2 D5 C5 |"
    "A4:1.5 F4:.5 D5 E5 | F5:1.5 E5:.5 D5 C5 | C5 A4 C5 F5 | E5:3 r";

void compose(song& s)
{
    synth_band& b = s.band();

    // Intro: from silence, a minor chord that opens, bells answering, a riser into the logo.
    b.pad(0.0, 4.6, pad_voicing("Dm9"), 0.8f, 700.0, {1.0f, 0.0f, 0.5f, 0.0f, false});
    b.bass(0.0, 4.6, 38, 0.35f, 180.0, 0.0, 0.0, {1.0f, 0.0f, 0.1f, 0.0f, false});
    s.bells(intro, 1, "A5 F5 D5:2 E5 C5:2", 0.55f);
    b.riser(2.8, 5.0, 0.7f);

    // Logo: builds for thirteen bars; the dominant in the last bar pulls into the credits.
    b.impact(5.0, 0.8f);
    s.pads(logo, 0, {"Dm", "Bb", "F", "C", "Dm", "Bb", "F", "C", "Dm", "Bb", "F", "C", "A"}, 0.7f, 900.0);
    for (int bar = 0; bar < 12; ++bar)
        s.arps(logo, bar, {std::initializer_list<std::string_view>{"Dm", "Bb", "F", "C"}.begin()[bar % 4]},
               0.25f + 0.04f * bar, 0.15 + 0.06 * bar);
    s.bass(logo, 4, {"Dm", "Bb", "F", "C", "Dm", "Bb", "F", "C", "A"}, {{0, 3.5, 0}}, 0.7f, 300.0, 1.0);
    s.drums(logo, 4, 4, "x.......x.......", none, none, 0.6f);
    s.drums(logo, 8, 4, four, none, offhats, 0.8f);
    s.bells(logo, 32, "A5:1.5 F5:.5 D6 C6 | D6:1.5 C6:.5 Bb5 A5 | A5:1.5 C6:.5 F6 E6 | E6:4", 0.4f);
    s.drums(logo, 12, 1, "X...X...X...X...", none, "xxxxxxxxxxxxxxxx", 0.8f);
    s.roll(logo, 52, 4, 0.2f, 0.9f);
    b.riser(s.at(logo, 44), 31.0, 0.8f);

    // Credits: the groove and theme A.
    b.impact(31.0, 0.9f);
    s.pads(credits, 0, {"Dm", "Bb", "F", "C", "Dm", "Bb", "F", "C", "Dm", "Bb", "F", "C"}, 0.6f, 1400.0);
    s.pads(credits, 12, {"Gm", "A"}, 0.6f, 1400.0, 0.5);
    s.bass(credits, 0, {"Dm", "Bb", "F", "C", "Dm", "Bb", "F", "C", "Dm", "Bb", "F", "C"},
           {{0.5, 0.4, 0}, {1.5, 0.4, 0}, {2.5, 0.4, 12}, {3.5, 0.4, 0}}, 0.8f, 400.0, 2.5);
    s.bass(credits, 12, {"Gm"}, {{0.5, 0.4, 0}, {1.5, 0.4, 12}}, 0.8f, 400.0, 2.5);
    s.bass(credits, 12, {"A"}, {{2.5, 0.4, 0}, {3.5, 0.4, 12}}, 0.8f, 400.0, 2.5);
    s.drums(credits, 0, 12, four, backbeat, offhats, 0.9f, true);
    s.drums(credits, 12, 1, four, "....X.......XxXx", "xxxxxxxxxxxxxxxx", 0.9f, true);
    s.lead(credits, 0, theme_a, 0.8f);
    s.lead(credits, 32, theme_a, 0.8f);
    s.arps(credits, 8, {"Dm", "Bb", "F", "C"}, 0.3f, 0.5, "0.2.1.3.0.2.1.3.");

    // Tunnel: the full groove, theme B.
    b.impact(57.0, 1.0f);
    s.groove(tunnel, {"Dm", "C", "Bb", "A", "Dm", "C", "Bb", "A", "Gm", "Bb", "C", "Dm", "Gm", "Bb", "C", "A"}, 0.55f, 2000.0, 0.85f, 500.0, 0.35f, 0.8, 62);
    s.drums(tunnel, 0, 15, four, backbeat, sixteenths, 1.0f, true);
    s.drums(tunnel, 15, 1, "X...X...X.......", "....X...X.X.X...", sixteenths, 1.0f, true);
    s.fill(tunnel, 64, 0.9f);
    b.crash(s.at(tunnel, 32), 0.7f);
    s.lead(tunnel, 0,
           "D5:.5 D5:.5 A5 F5:.5 E5:.5 D5 | E5:.5 E5:.5 G5 E5:.5 D5:.5 C5 | D5:.5 D5:.5 F5 D5:.5 C5:.5 Bb4 | C#5:2 E5:2 |"
           "D5:.5 D5:.5 A5 F5:.5 E5:.5 D5 | E5:.5 G5:.5 C6 Bb5:.5 A5:.5 G5 | F5:.5 G5:.5 A5 D5:.5 E5:.5 F5 | E5:3 C#5 |"
           "Bb4:.5 D5:.5 G5 F5 D5 | D5:.5 F5:.5 Bb5 A5 F5 | E5:.5 G5:.5 C6 Bb5 G5 | A5:3 F5 |"
           "G5:.5 F5:.5 D5 Bb4 D5 | F5:.5 D5:.5 Bb4 F5 D5 | E5 G5 C6 E6 | C#6:2 A5:2",
           0.85f);

    // Smoke: the breakdown under the dedication; a cymbal marks the drop.
    b.crash(88.4, 0.8f);
    s.pads(smoke, 0, {"Bbmaj7", "F", "Gm", "Dm", "Bb", "A"}, 0.75f, 1100.0);
    s.bass(smoke, 0, {"Bb", "F", "Gm", "Dm", "Bb", "A"}, {{0, 3.8, 0}}, 0.55f, 200.0, 0.5);
    s.bells(smoke, 0, "D6:3 C6 | A5:4 | Bb5:2 D6:2 | F6:4 | F6:2 E6 D6 | C#6:4", 0.5f);
    s.lead(smoke, 8, "Bb4:2 D5:2 | F5:4 | F5:2 E5 D5 | C#5:2 E5:2", 0.5f, 0, 0.1f);
    s.drums(smoke, 0, 6, none, none, "o.o.o.o.o.o.o.o.", 0.4f);
    b.riser(s.at(smoke, 16), 100.0, 0.8f);
    s.roll(smoke, 24, 2, 0.2f, 0.8f);

    // Voxels: the relative major, theme C over a syncopated beat.
    b.impact(100.0, 0.9f);
    const auto voxel_chords = {"F", "C", "Dm", "Bb", "F", "C", "Dm", "Bb", "F", "C", "Dm", "Bb", "Gm", "Bb", "C"};
    int bar = 0;
    for (std::string_view c : voxel_chords) {
        s.pads(voxels, bar, {c}, 0.55f, 1800.0);
        s.bass(voxels, bar, {c}, {{0, 0.6, 0}, {0.75, 0.5, 0}, {1.5, 0.4, 12}, {2.5, 0.4, 0}, {3, 0.4, 12}, {3.5, 0.4, 0}},
               0.8f, 450.0, 2.5);
        if (bar >= 4) s.arps(voxels, bar, {c}, 0.28f, 0.6, "0.1.2.3.4.3.2.1.", 65);
        ++bar;
    }
    s.drums(voxels, 0, 14, "X.....x...x.....", backbeat, "xoxoxoxo+oxoxoxo", 0.95f);
    s.drums(voxels, 14, 1, "X.....x...x.....", "....X...X.X.XXXX", "xxxxxxxxxxxxxxxx", 0.95f);
    s.lead(voxels, 0,
           "C5:1.5 A4:.5 F4 A4 | G4:1.5 E4:.5 C5 G4 | A4:1.5 F4:.5 D5 C5 | Bb4:2 D5:2 |"
           "C5:1.5 A4:.5 F5 E5 | E5:1.5 D5:.5 C5 G4 | A4 D5 F5 E5 | D5:3 r |"
           "F5:1.5 E5:.5 C5 A4 | G5:1.5 E5:.5 C5 G4 | F5:1.5 E5:.5 D5 A4 | Bb4 D5 F5 Bb5 |"
           "A5:1.5 G5:.5 F5 D5 | F5:1.5 E5:.5 D5 Bb4 | E5:2 G5:2",
           0.8f);

    // Blob: half-time drums and a resonant bass whose filter breathes.
    b.impact(129.0, 0.8f);
    const auto blob_chords = {"Dm", "Dm", "Bb", "C", "Dm", "Dm", "Bb", "C", "Dm", "Dm", "Bb", "A"};
    bar = 0;
    for (std::string_view c : blob_chords) {
        s.pads(blob, bar, {c}, 0.45f, 800.0);
        const double sweep = 250.0 + 180.0 * (1.0 + std::sin(bar * 0.8));
        s.bass(blob, bar, {c}, {{0, 0.2, 0}, {0.5, 0.2, 0}, {0.75, 0.2, 12}, {1.25, 0.2, 0}, {1.5, 0.2, 0}, {2, 0.2, 12},
                               {2.5, 0.2, 0}, {3, 0.2, 0}, {3.25, 0.2, 12}, {3.75, 0.2, 0}},
               0.8f, sweep, 6.0, 0.85);
        ++bar;
    }
    s.drums(blob, 0, 11, "X.....x..x......", "........X.......", "x.x.x.x.x.x.x.x.", 0.95f);
    s.drums(blob, 11, 1, "X.....x..x......", "........X...XxXx", "x.x.x.x.x.x.x.x.", 0.95f);
    s.bells(blob, 16, "D6:2 r:2 | C6:2 r:2 | A5:4 | r:4 |", 0.35f);

    // Balls: the beat drops out; plucks tumble down as the balls fall.
    b.crash(152.2, 0.6f);
    s.pads(balls, 0, {"Gm", "Gm", "A"}, 0.55f, 1000.0);
    s.bass(balls, 0, {"Gm", "Gm", "A"}, {{0, 3.8, 0}}, 0.5f, 220.0, 0.5);
    for (int k = 0; k < 5; ++k) b.bell(152.2 + (k ? 0.6 + 0.2 * k : 0.0), 79 + (k % 3) * 3, 0.35f, {1.0f, -0.6f + 0.3f * k, 0.4f, 0.3f});
    for (int k = 0; k < 5; ++k)
        for (int d = 0; d < 6; ++d)
            b.pluck(154.3 + 0.3 * k + d * 0.12, 86 - d * 5 - k, 0.5f - d * 0.06f, 0.7, {1.0f, -0.6f + 0.3f * k, 0.25f, 0.2f});

    // Fog: a slow wash; the riser brings the ribbons in.
    b.crash(158.3, 0.5f);
    b.bell(158.3, 65, 0.5f, {1.0f, -0.3f, 0.5f, 0.3f});
    s.pads(fog, 0, {"Bbmaj7"}, 0.7f, 900.0, 1.75);
    s.pads(fog, 0, {"F"}, 0.0f, 900.0);
    b.pad(s.at(fog, 7), s.beat_len(fog) * 7, pad_voicing("Csus"), 0.7f, 1100.0, {1.0f, 0.0f, 0.4f, 0.0f, false});
    b.bass(158.3, 6.6, 34, 0.45f, 160.0, 0.0, 0.0, {1.0f, 0.0f, 0.05f, 0.0f, false});
    s.bells(fog, 1, "F5:2 A5:2 C6:3 G5", 0.4f);
    b.riser(s.at(fog, 6), 165.0, 0.6f);

    // Ribbons: arps, then the beat comes back; the last two beats are a fill.
    b.impact(165.0, 0.9f);
    s.pads(ribbons, 0, {"Dm", "Bb", "F", "C", "Dm", "Bb"}, 0.55f, 1500.0);
    s.arps(ribbons, 0, {"Dm", "Bb", "F", "C", "Dm", "Bb", "C"}, 0.35f, 0.7, "0123432101234321", 62);
    s.bass(ribbons, 2, {"F", "C", "Dm", "Bb"}, {{0.5, 0.4, 0}, {1.5, 0.4, 0}, {2.5, 0.4, 12}, {3.5, 0.4, 0}}, 0.8f, 400.0, 2.5);
    s.drums(ribbons, 0, 2, none, none, offhats, 0.8f);
    s.drums(ribbons, 2, 4, four, backbeat, offhats, 0.9f, true);
    s.roll(ribbons, 26, 2, 0.3f, 0.9f);
    s.fill(ribbons, 26, 0.8f);

    // Julia: theme A returns over the full groove; a roll leads into the burst.
    b.impact(178.0, 0.9f);
    s.groove(julia, {"Dm", "Bb", "F", "C", "Dm", "Bb", "F", "C", "Gm"}, 0.55f, 2200.0, 0.85f, 500.0, 0.3f, 0.9, 62);
    s.pads(julia, 9, {"A"}, 0.55f, 2200.0, 0.5);
    s.drums(julia, 0, 9, four, backbeat, sixteenths, 1.0f, true);
    // The roll and the riser stop a sixteenth short, so the burst's crash lands in a gap.
    s.roll(julia, 37.75, 2, 0.3f, 0.95f);
    s.fill(julia, 37.75, 0.8f);
    b.riser(s.at(julia, 30), s.at(julia, 37.75), 0.9f);
    s.lead(julia, 0, theme_a, 0.85f);
    s.lead(julia, 32, "Bb4:2 D5:2 | C#5:2", 0.85f);

    // Burst: the particles fly on a crash; the dominant rings while bells fall with them, and the
    // last beat is left quiet so that the waves arrive on a clear hit.
    b.impact(197.0, 1.0f);
    b.crash(197.0, 1.0f);
    b.pad(197.0, s.beat_len(burst) * 5, pad_voicing("A7"), 0.7f, 2400.0, {1.0f, 0.0f, 0.4f, 0.0f, false});
    b.bass(197.0, s.beat_len(burst) * 5, 33, 0.7f, 300.0, 1.0, 0.2, {1.0f, 0.0f, 0.05f, 0.0f, false});
    s.lead(burst, 0, "A5:4", 0.8f);
    const int falling[] = {88, 85, 81, 79, 76, 73, 69, 67};  // down the A7 chord
    for (int k = 0; k < 8; ++k)
        b.bell(s.at(burst, 0.5 + 0.5 * k), falling[k], 0.42f - 0.03f * k, {1.0f, (k % 2 ? 0.5f : -0.5f), 0.4f, 0.3f});

    // Waves: two bars held in suspense.
    b.impact(200.0, 1.0f);
    b.crash(200.0, 0.8f);
    s.pads(waves, 0, {"Bb", "Csus"}, 0.7f, 1600.0);
    b.bass(200.0, 4.0, 34, 0.55f, 250.0, 0.5, 0.2, {1.0f, 0.0f, 0.05f, 0.0f, false});
    s.roll(waves, 8, 4, 0.2f, 1.0f);
    b.riser(201.0, 204.0, 1.0f);
    s.lead(waves, 4, "A5:2 C#6:2", 0.7f);

    // The plants: the climax, one section for each plant, each opening on a crash.
    // Shell: the groove and the opening line.
    b.impact(204.0, 1.0f);
    b.crash(204.0, 0.6f);
    s.groove(shell, {"Bb", "C", "Dm", "Dm", "A"}, 0.6f, 2600.0, 0.9f, 550.0, 0.3f, 1.0, 67);
    s.drums(shell, 0, 4, four, backbeat, sixteenths, 1.0f, true);
    s.drums(shell, 4, 1, four, "....X.......XxXx", "xxxxxxxxxxxxxxxx", 1.0f, true);
    s.lead(shell, 0, "F5:2 G5:2 | A5:3 G5:.5 F5:.5 | D5:4 | r:2 A4 D5 | C#5:2 E5:2", 0.85f);

    // Bush: the line climbs over three bars.
    b.impact(214.5, 0.9f);
    b.crash(214.5, 0.7f);
    s.groove(bush, {"Bb", "C", "A"}, 0.6f, 2800.0, 0.9f, 550.0, 0.32f, 1.0, 67);
    s.drums(bush, 0, 2, four, backbeat, sixteenths, 1.0f, true);
    s.drums(bush, 2, 1, four, "....X...X.XxXXXX", "xxxxxxxxxxxxxxxx", 1.0f, true);
    s.lead(bush, 0, "F5:2 G5:2 | A5:2 C6:2 | C#6:2 E6:2", 0.85f);
    s.pads(bush, 0, {"Bb", "C", "A"}, 0.25f, 4000.0, 1.0, 12);

    // Tree: theme A an octave up with a third below it, strings an octave up and bells over it.
    b.impact(221.0, 1.0f);
    s.groove(tree, {"Dm", "Bb", "F", "C", "Dm", "Bb", "F", "C", "Gm", "A"}, 0.6f, 2600.0, 0.9f, 550.0, 0.3f, 1.0, 67);
    s.drums(tree, 0, 9, four, backbeat, sixteenths, 1.0f, true);
    s.drums(tree, 9, 1, "X...X...X.X.XXXX", "....X...XxXxXXXX", "xxxxxxxxxxxxxxxx", 1.0f, true);
    for (int c = 0; c < 10; c += 4) b.crash(s.at(tree, c * 4), c ? 0.6f : 0.9f);
    s.lead(tree, 0, theme_a, 0.8f, 12);
    s.lead(tree, 0, theme_a, 0.45f, 12, -0.4f, 2);  // a third below, in key
    s.lead(tree, 32, "Bb5:2 D6:2 | E6:4", 0.85f);
    s.pads(tree, 0, {"Dm", "Bb", "F", "C", "Dm", "Bb", "F", "C", "Gm", "A"}, 0.3f, 4000.0, 1.0, 12);
    s.bells(tree, 0, theme_a, 0.3f, 12);
    b.riser(s.at(tree, 32), 242.0, 0.9f);

    // Ending: the drums fall away; Bb, Gm, a suspended A and at last D major, ringing out.
    b.impact(242.0, 1.0f);
    s.pads(ending, 0, {"Dm", "Bb", "Gm"}, 0.6f, 1600.0);
    b.pad(s.at(ending, 12), s.beat_len(ending) * 2, pad_voicing("Asus"), 0.6f, 1400.0, {1.0f, 0.0f, 0.4f, 0.0f, false});
    b.pad(s.at(ending, 14), s.beat_len(ending) * 2, pad_voicing("A"), 0.6f, 1400.0, {1.0f, 0.0f, 0.4f, 0.0f, false});
    b.pad(s.at(ending, 16), 5.0, pad_voicing("D"), 0.65f, 1200.0, {1.0f, 0.0f, 0.5f, 0.0f, false});
    s.bass(ending, 0, {"Dm", "Bb", "Gm", "A", "D"}, {{0, 3.8, 0}}, 0.6f, 250.0, 0.5);
    s.drums(ending, 0, 2, "X.......X.......", none, none, 0.6f);
    s.lead(ending, 0, "A5:1.5 F5:.5 D5 C5 | D5:2 Bb4:2 | Bb4:2 G4 A4 | A4:4 | F#4:4", 0.7f);
    s.bells(ending, 16, "D6 A5 F#5 D5:2", 0.45f);
    b.bell(s.at(ending, 20), 50, 0.5f, {1.0f, 0.0f, 0.5f, 0.2f});
}

}  // namespace

std::vector<std::int16_t> render_soundtrack()
{
    const auto frames = static_cast<std::size_t>(soundtrack_seconds * soundtrack_rate);
    synth_mix mix(frames);
    synth_band band{mix, {}};
    song s(band);
    compose(s);

    synth_stereo wet(frames);
    synth_delay(mix.delay, wet, 0.375, 0.4f, 0.6f);
    synth_stereo room(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        // The echoes go into the room as well.
        room.l[i] = mix.reverb.l[i] + wet.l[i] * 0.3f;
        room.r[i] = mix.reverb.r[i] + wet.r[i] * 0.3f;
    }
    synth_stereo out(frames);
    synth_reverb(room, out, 0.86f, 0.3f, 1.0f);
    const std::vector<float> duck = band.duck_curve(frames, 0.55f);

    std::vector<float> l(frames), r(frames);
    float peak = 0.0f;
    for (std::size_t i = 0; i < frames; ++i) {
        l[i] = mix.dry.l[i] + mix.ducked.l[i] * duck[i] + wet.l[i] + out.l[i];
        r[i] = mix.dry.r[i] + mix.ducked.r[i] * duck[i] + wet.r[i] + out.r[i];
        // Soft saturation keeps the loudest hits round.
        l[i] = std::tanh(l[i] * 0.9f);
        r[i] = std::tanh(r[i] * 0.9f);
        peak = std::max({peak, std::abs(l[i]), std::abs(r[i])});
    }
    // The last seconds fade to silence after the show's end.
    const float scale = peak > 0 ? 0.89f / peak : 1.0f;
    std::vector<std::int16_t> pcm(frames * 2);
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / soundtrack_rate;
        const float fade = t < 256.0 ? 1.0f : static_cast<float>(std::max(0.0, 1.0 - (t - 256.0) / 3.0));
        pcm[i * 2] = static_cast<std::int16_t>(std::lround(l[i] * scale * fade * 32767.0f));
        pcm[i * 2 + 1] = static_cast<std::int16_t>(std::lround(r[i] * scale * fade * 32767.0f));
    }
    return pcm;
}
