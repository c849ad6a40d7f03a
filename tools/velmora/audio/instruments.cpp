/*
 * Renders the voices of synth_band into its mix. Each method fills a buffer of samples at
 * synth_rate for one note or hit, then adds it at the frame of its start time with a send. Tonal
 * voices run synth_phase oscillators through synth_filter and an envelope; drums shape seeded
 * noise or pitch-swept sines, mostly through render_hit. Noise seeds come from the hit's time and
 * a salt for each voice, so a render repeats exactly. kick stores its start times in kicks, which
 * duck_curve turns into a gain curve, so kicks must be placed before the curve is asked for.
 */
#include "tools/velmora/audio/instruments.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

constexpr double tau = 2.0 * std::numbers::pi;

// Negative times clamp to 0 and the rest round to the nearest frame, so a start of 2.6 frames
// lands on frame 3.
std::size_t frame_of(double t) { return static_cast<std::size_t>(std::max(0.0, t) * synth_rate + 0.5); }
// Truncating and then adding one means even a zero length gets one frame.
std::size_t frames_for(double seconds) { return static_cast<std::size_t>(seconds * synth_rate) + 1; }

// Seeds for the noise of each hit, so the same hit sounds the same in every run.
std::uint32_t seed_of(double t, std::uint32_t salt) { return static_cast<std::uint32_t>(t * 1000.0) * 2654435761u + salt; }

// Renders a hit of `seconds` from voice(u), u in seconds since its start, and mixes it in at t.
template <class Voice>
void render_hit(synth_mix& mix, double t, double seconds, const synth_send& send, Voice voice)
{
    // voice is called once per frame in order, which the stateful lambdas below rely on as they
    // accumulate phase or step a decay.
    std::vector<float> out(frames_for(seconds));
    for (std::size_t i = 0; i < out.size(); ++i) out[i] = static_cast<float>(voice(static_cast<double>(i) / synth_rate));
    mix.add(frame_of(t), out, send);
}

// exp(-u / decay) as a running product, one multiply a sample.
class synth_decay {
public:
    // Each sample multiplies the level by exp(-1/(decay·rate)), so it falls by a factor e over
    // decay seconds; next returns the level before stepping, so the first sample is start.
    synth_decay(double decay, double start) : fall_(std::exp(-1.0 / (decay * synth_rate))), level_(start) {}
    double next()
    {
        const double v = level_;
        level_ *= fall_;
        return v;
    }

private:
    double fall_, level_;
};


}  // namespace

void synth_band::pad(double t, double len, const std::vector<int>& notes, float vel, double cutoff, const synth_send& send)
{
    constexpr double attack = 0.35, release = 0.9;
    // The buffer covers the note plus four release times, 3.6 seconds past len.
    const std::size_t n = frames_for(len + release * 4);
    const std::vector<float> env = synth_envelope(n, len, attack, 1.0, 0.8, release);
    std::vector<float> l(n, 0.0f), r(n, 0.0f);
    // Two saws a side, detuned against each other: a slow chorus, wide in stereo.
    const double detune[4] = {-0.12, 0.05, -0.05, 0.12};
    for (int note : notes) {
        // Each note's four saws restart with these offset phases, so they never begin aligned.
        const double start[4] = {0.0, 0.31, 0.67, 0.13};
        synth_phase osc[4];
        for (int k = 0; k < 4; ++k) osc[k] = {start[k], synth_pitch(note + detune[k]) / synth_rate};
        for (std::size_t i = 0; i < n; ++i) {
            float v[4];
            for (int k = 0; k < 4; ++k) v[k] = synth_saw(osc[k].advance(), osc[k].step);
            // Saws 0 and 1 (detune -0.12 and 0.05) feed the left side, and 2 and 3 (-0.05 and
            // 0.12) the right, mirroring each other.
            l[i] += v[0] + v[1];
            r[i] += v[2] + v[3];
        }
    }
    synth_filter fl, fr;
    fl.set(cutoff, 0.15);
    fr.set(cutoff, 0.15);
    const float gain = vel * 0.13f;
    for (std::size_t i = 0; i < n; ++i) {
        // The tail's last quarter fades to nothing, so cutting the note there cannot click.
        const float a = env[i] * gain * std::min(1.0f, 4.0f * static_cast<float>(n - i) / static_cast<float>(n));
        l[i] = fl.low(l[i]) * a;
        r[i] = fr.low(r[i]) * a;
    }
    mix.add(frame_of(t), l, r, send);
}

void synth_band::bass(double t, double len, int pitch, float vel, double cutoff, double env, double resonance,
                      const synth_send& send)
{
    constexpr double release = 0.05;
    // The tail is six release times, 0.3 seconds.
    const std::size_t n = frames_for(len + release * 6);
    std::vector<float> out(n, 0.0f);
    const std::vector<float> amp = synth_envelope(n, len, 0.004, 0.3, 0.75, release);
    synth_filter f;
    const double step = synth_pitch(pitch) / synth_rate;
    // The sub runs at half the step, an octave below, and is a sine rather than a saw.
    synth_phase saw{0.0, step}, sub{0.0, step * 0.5};
    for (std::size_t i = 0; i < n; ++i) {
        const double u = static_cast<double>(i) / synth_rate;
        // The filter is retuned only every 16 frames. The cutoff starts at cutoff·(1+env) and
        // falls toward cutoff with a 0.12-second time constant; with env 3 it is 4 times cutoff at
        // first and about 2.1 times at 0.12 seconds.
        if ((i & 15) == 0) f.set(cutoff * (1.0 + env * std::exp(-u / 0.12)), resonance);
        const float s = synth_saw(saw.advance(), step) * 0.6f + static_cast<float>(std::sin(tau * sub.advance())) * 0.8f;
        out[i] = f.low(s) * amp[i] * vel * 0.5f;
    }
    mix.add(frame_of(t), out, send);
}

void synth_band::pluck(double t, int pitch, float vel, double bright, const synth_send& send)
{
    // A fixed 0.6 seconds whatever the note, since a pluck has no held length.
    const std::size_t n = frames_for(0.6);
    std::vector<float> out(n, 0.0f);
    synth_filter f;
    const double step = synth_pitch(pitch) / synth_rate;
    // The square runs 0.3% sharp and starts a quarter cycle in, so it beats slowly against the
    // saw.
    synth_phase saw{0.0, step}, square{0.25, step * 1.003};
    const float fall = static_cast<float>(std::exp(-1.0 / (0.16 * synth_rate)));
    float amp = vel * 0.3f;
    for (std::size_t i = 0; i < n; ++i) {
        const double u = static_cast<double>(i) / synth_rate;
        // The brightness sweeps from 300 + 5000·bright Hz down toward 300 Hz with a 70 ms time
        // constant.
        if ((i & 15) == 0) f.set(300.0 + bright * 5000.0 * std::exp(-u / 0.07), 0.35);
        const float s = synth_saw(saw.advance(), step) * 0.5f + synth_square(square.advance(), square.step) * 0.4f;
        // A 2 ms linear fade-in, u/0.002 capped at 1, keeps the onset from clicking.
        out[i] = f.low(s) * amp * std::min(1.0f, static_cast<float>(u / 0.002));
        amp *= fall;
    }
    mix.add(frame_of(t), out, send);
}

void synth_band::lead(double t, double len, int pitch, float vel, const synth_send& send)
{
    constexpr double release = 0.18;
    const std::size_t n = frames_for(len + release * 6);
    std::vector<float> out(n, 0.0f);
    synth_filter f;
    f.set(3200.0, 0.2);
    const double base = synth_pitch(pitch);
    const std::vector<float> amp = synth_envelope(n, len, 0.012, 0.4, 0.7, release);
    // b and c start with step 0 and get their real steps on frame 0, since 0 & 15 is 0, before
    // their first advance.
    synth_phase a{0.0, base / synth_rate}, b{0.4, 0.0}, c{0.0, 0.0};
    for (std::size_t i = 0; i < n; ++i) {
        if ((i & 15) == 0) {
            // Vibrato that sets in after a quarter second, as a singer's would.
            const double u = static_cast<double>(i) / synth_rate;
            // A 0.4% swing at 5.5 Hz whose depth ramps from none at 0.25 seconds to full at 0.55
            // seconds.
            const double vib = 1.0 + 0.004 * std::min(1.0, std::max(0.0, (u - 0.25) / 0.3)) * std::sin(tau * 5.5 * u);
            a.step = base * vib / synth_rate;
            // b runs 0.6% sharp for a beating thickness, and c an octave below.
            b.step = a.step * 1.006;
            c.step = a.step * 0.5;
        }
        const float s = synth_saw(a.advance(), a.step) * 0.45f + synth_saw(b.advance(), b.step) * 0.35f +
                        synth_square(c.advance(), c.step, 0.5) * 0.25f;
        out[i] = f.low(s) * amp[i] * vel * 0.26f;
    }
    mix.add(frame_of(t), out, send);
}

void synth_band::bell(double t, int pitch, float vel, const synth_send& send)
{
    // Two-operator FM with an inharmonic ratio, the brightness dying faster than the tone.
    const double f = synth_pitch(pitch);
    render_hit(mix, t, 3.0, send, [&](double u) {
        // The modulator runs at 3.5 times the carrier with index 2.2 and fades with 0.35 seconds,
        // faster than the carrier's 0.9.
        const double m = std::sin(tau * f * 3.5 * u) * 2.2 * std::exp(-u / 0.35);
        // A 3 ms ramp from silence, so the hit does not click.
        return std::sin(tau * f * u + m) * std::exp(-u / 0.9) * std::min(1.0, u / 0.003) * vel * 0.22;
    });
}


void synth_band::kick(double t, float vel)
{
    // Recorded for duck_curve, which dips the gain after each kick.
    kicks.push_back(t);
    synth_noise noise(seed_of(t, 1));
    double phase = 0.0;
    render_hit(mix, t, 0.5, {1.0f, 0.0f, 0.02f, 0.0f}, [&](double u) {
        // The pitch sweeps from 166 Hz down to 46 Hz with a 35 ms constant; accumulating phase
        // keeps the sweep continuous.
        phase += (46.0 + 120.0 * std::exp(-u / 0.035)) / synth_rate;
        const double body = std::sin(tau * phase) * std::exp(-u / 0.28);
        const double click = noise.next() * std::exp(-u / 0.003) * 0.3;
        // tanh with a drive of 1.4 rounds off peaks where body and click add up.
        return std::tanh((body + click) * 1.4) * vel * 0.75;
    });
}

void synth_band::snare(double t, float vel)
{
    synth_noise noise(seed_of(t, 2));
    synth_filter f;
    f.set(3200.0, 0.1);
    // The 190 Hz tone decays from 0.5 over 60 ms, and the band-passed noise from 1.3 over 110 ms.
    synth_decay tone(0.06, 0.5), hiss(0.11, 1.3);
    render_hit(mix, t, 0.4, {1.0f, 0.05f, 0.18f, 0.0f}, [&](double u) {
        return (std::sin(tau * 190.0 * u) * tone.next() + f.band(noise.next()) * hiss.next()) * vel * 0.45;
    });
}

void synth_band::clap(double t, float vel)
{
    synth_noise noise(seed_of(t, 3));
    synth_filter f;
    f.set(1400.0, 0.3);
    render_hit(mix, t, 0.35, {1.0f, -0.1f, 0.25f, 0.0f}, [&](double u) {
        // Three quick slaps, then the tail.
        const double env = u < 0.033 ? std::exp(-std::fmod(u, 0.011) / 0.004) : std::exp(-(u - 0.033) / 0.09);
        return f.band(noise.next()) * env * vel * 0.9;
    });
}

void synth_band::hat(double t, float vel, bool open)
{
    // The buffer is six decays long, 1.08 seconds open or 0.21 closed, by which point the level is
    // down to e⁻⁶.
    const double decay = open ? 0.18 : 0.035;
    // Different salts make an open and a closed hat at the same moment use different noise.
    synth_noise noise(seed_of(t, open ? 5 : 4));
    synth_filter f;
    f.set(7500.0, 0.2);
    synth_decay level(decay, vel * 0.22);
    render_hit(mix, t, decay * 6, {1.0f, open ? 0.3f : 0.2f, 0.05f, 0.0f},
               [&](double) { return f.high(noise.next()) * level.next(); });
}

void synth_band::crash(double t, float vel)
{
    synth_noise noise(seed_of(t, 6));
    synth_filter f, g;
    f.set(5000.0, 0.1);
    g.set(9000.0, 0.4);
    synth_decay level(0.9, vel * 0.4);
    render_hit(mix, t, 3.0, {1.0f, -0.25f, 0.2f, 0.0f}, [&](double) {
        const float x = noise.next();
        // Each noise sample goes through both a 5 kHz high-pass and a 9 kHz band-pass, which are
        // then blended.
        return (f.high(x) * 0.7 + g.band(x) * 0.5) * level.next();
    });
}

void synth_band::tom(double t, int pitch, float vel)
{
    const double f = synth_pitch(pitch);
    double phase = 0.0;
    // The second send value moves 0.05 per semitone away from pitch 48, so pitch 52 gets 0.2.
    render_hit(mix, t, 0.5, {1.0f, static_cast<float>((pitch - 48) * 0.05), 0.15f, 0.0f}, [&](double u) {
        // The pitch starts 1.6 times high and settles to f with a 30 ms constant.
        phase += f * (1.0 + 0.6 * std::exp(-u / 0.03)) / synth_rate;
        return std::sin(tau * phase) * std::exp(-u / 0.16) * vel * 0.6;
    });
}

void synth_band::riser(double t0, double t1, float vel)
{
    const double len = t1 - t0;
    const std::size_t n = frames_for(len);
    std::vector<float> l(n, 0.0f), r(n, 0.0f);
    synth_noise nl(seed_of(t0, 7)), nr(seed_of(t0, 8));
    synth_filter fl, fr;
    for (std::size_t i = 0; i < n; ++i) {
        // u runs from 0 toward 1 across the riser, as a fraction of its length.
        const double u = static_cast<double>(i) / synth_rate / len;
        if ((i & 15) == 0) {
            // The cutoff climbs 250·40^u, from 250 Hz to 10 kHz; the right side sits 5% higher so
            // the two sides differ.
            const double c = 250.0 * std::pow(40.0, u);
            fl.set(c, 0.6);
            fr.set(c * 1.05, 0.6);
        }
        // Grows to its peak, then falls silent in the last 60 ms: the breath before the hit.
        const double cut = std::clamp((len - u * len) / 0.06, 0.0, 1.0);
        // The level rises with u squared, slow at first and steep near the end.
        const double a = u * u * vel * 0.3 * cut;
        l[i] = static_cast<float>(fl.band(nl.next()) * a);
        r[i] = static_cast<float>(fr.band(nr.next()) * a);
    }
    mix.add(frame_of(t0), l, r, synth_send{1.0f, 0.0f, 0.3f, 0.0f});
}

void synth_band::impact(double t, float vel)
{
    double phase = 0.0;
    // A sub sweep from 82 Hz down to 32 Hz with a 0.25-second constant, saturated by tanh with a
    // drive of 1.5.
    render_hit(mix, t, 2.5, {1.0f, 0.0f, 0.25f, 0.0f}, [&](double u) {
        phase += (32.0 + 50.0 * std::exp(-u / 0.25)) / synth_rate;
        return std::tanh(std::sin(tau * phase) * std::exp(-u / 0.7) * 1.5) * vel * 0.6;
    });
    // A crash layered at the same time and velocity, with its own seed.
    crash(t, vel);
}

std::vector<float> synth_band::duck_curve(std::size_t frames, float depth) const
{
    // The gain starts at 1 everywhere; each kick can only lower it.
    std::vector<float> g(frames, 1.0f);
    for (double k : kicks) {
        const std::size_t at = frame_of(k);
        // The dip lasts 0.4 seconds, and frames past the end of the curve are skipped, so late
        // kicks only clip.
        for (std::size_t i = 0; i < frames_for(0.4) && at + i < frames; ++i) {
            const double u = static_cast<double>(i) / synth_rate;
            // A fast dip and a smooth recovery, so the pads breathe with the beat.
            const double dip = depth * std::min(1.0, u / 0.005) * std::exp(-u / 0.11);
            // Taking the min keeps the deeper dip where two kicks overlap. With depth 0.5 the gain
            // bottoms near 0.52 at 5 ms.
            g[at + i] = std::min(g[at + i], static_cast<float>(1.0 - dip));
        }
    }
    return g;
}
