/*
 * Renders the synth's sample-level parts: pitch from MIDI note, band-limited saw and square,
 * filter coefficients, the ADSR and its interpolated buffer, and the mix buses with their effects.
 * A voice renders into mono or stereo float spans and passes them to synth_mix::add. That call
 * pans each sound with constant power onto either the dry or the ducked bus, and onto the reverb
 * and delay send buses. synth_reverb and synth_delay then read a send bus and add their output
 * onto another bus. Every time and frequency assumes synth_rate samples a second.
 */
#include "tools/velmora/audio/synth.h"

#include <algorithm>
#include <cmath>
#include <numbers>

// Equal temperament, twelve notes an octave: MIDI 81 gives 440 * 2^(12/12) = 880 Hz, and MIDI 57
// gives 220 Hz.
double synth_pitch(double midi) { return 440.0 * std::pow(2.0, (midi - 69.0) / 12.0); }

namespace {
// The polyBLEP residual that rounds off a jump at phase 0 over one sample on either side.
double poly_blep(double t, double dt)
{
    // Just after the wrap, t is rescaled to 0..1 across one step, and 2t - t² - 1 runs from -1 up
    // to 0.
    if (t < dt) {
        t /= dt;
        return t + t - t * t - 1.0;
    }
    // Just before the wrap, t is rescaled to -1..0, and t² + 2t + 1 runs from 0 up to 1, so the
    // two halves bracket the jump.
    if (t > 1.0 - dt) {
        t = (t - 1.0) / dt;
        return t * t + t + t + 1.0;
    }
    return 0.0;
}
}  // namespace

// The naive saw rises from -1 to 1 and drops back at phase 0. Subtracting the residual pulls both
// sides of that drop towards 0, so it no longer aliases.
float synth_saw(double phase, double step) { return static_cast<float>(2.0 * phase - 1.0 - poly_blep(phase, step)); }

// A pulse is high until `width` and low after it, so it has two jumps. The rising one at phase 0
// gets the residual added, and the falling one at `width` gets it subtracted.
float synth_square(double phase, double step, double width)
{
    double v = phase < width ? 1.0 : -1.0;
    v += poly_blep(phase, step);
    double shifted = phase - width;
    // Moves the falling edge to phase 0 so that poly_blep, which only smooths at 0, can be used
    // for it.
    if (shifted < 0) shifted += 1.0;
    v -= poly_blep(shifted, step);
    return static_cast<float>(v);
}

void synth_filter::set(double cutoff_hz, double resonance)
{
    // Capping the cutoff at 0.45 * 44100 = 19845 Hz keeps pi*c/rate below pi/2, so tan stays
    // finite. For example, 1000 Hz gives g = tan(pi*1000/44100) ≈ 0.0713.
    const double c = std::clamp(cutoff_hz, 20.0, synth_rate * 0.45);
    g_ = std::tan(std::numbers::pi * c / synth_rate);
    // Resonance is capped at 0.98, so the damping r_ never drops below 0.02 and the filter does
    // not self-oscillate without limit.
    r_ = 1.0 - std::clamp(resonance, 0.0, 0.98);
    h_ = 1.0 / (1.0 + 2.0 * r_ * g_ + g_ * g_);
}

float synth_adsr(double t, double held, double attack, double decay, double sustain, double release)
{
    // The level rises linearly over `attack`, then falls exponentially from 1 towards `sustain`
    // with time constant `decay`. With a zero attack, u < attack is never true, so the division is
    // skipped.
    auto level_at = [&](double u) {
        if (u < attack) return u / attack;
        u -= attack;
        return sustain + (1.0 - sustain) * std::exp(-u / std::max(decay, 1e-4));
    };
    if (t < 0) return 0.0f;
    if (t < held) return static_cast<float>(level_at(t));
    const double r = t - held;
    // Six release time constants leave e^-6 ≈ 0.25% of the level, which is cut to silence.
    if (r >= release * 6.0) return 0.0f;
    // The release starts from whatever level the note had reached at `held`, so a note let go
    // mid-attack fades from below 1.
    return static_cast<float>(level_at(held) * std::exp(-r / std::max(release, 1e-4)));
}

std::vector<float> synth_envelope(std::size_t frames, double held, double attack, double decay, double sustain,
                                  double release)
{
    std::vector<float> out(frames);
    constexpr std::size_t step = 32;
    float previous = synth_adsr(0.0, held, attack, decay, sustain, release);
    for (std::size_t i = 0; i < frames; i += step) {
        const float next = synth_adsr(static_cast<double>(i + step) / synth_rate, held, attack, decay, sustain, release);
        const std::size_t end = std::min(frames, i + step);
        // Each 32-frame block ramps from the value at its start towards the value at its end. The
        // last block still samples i + step, which can lie beyond `frames`.
        for (std::size_t k = i; k < end; ++k) out[k] = previous + (next - previous) * static_cast<float>(k - i) / step;
        previous = next;
    }
    return out;
}

namespace {
void add_pan(synth_stereo& bus, std::size_t at, std::span<const float> l, std::span<const float> r, float gl, float gr)
{
    // A send of zero costs no work, so voices without reverb or delay skip those buses.
    if (gl == 0.0f && gr == 0.0f) return;
    // Clips the sound at the bus end; a start at or past the end adds nothing. Both channels use
    // l's length, so r must be at least that long.
    const std::size_t n = std::min(l.size(), at < bus.size() ? bus.size() - at : 0);
    for (std::size_t i = 0; i < n; ++i) {
        bus.l[at + i] += l[i] * gl;
        bus.r[at + i] += r[i] * gr;
    }
}
}  // namespace

void synth_mix::add(std::size_t at, std::span<const float> mono, const synth_send& send)
{
    add(at, mono, mono, send);
}

void synth_mix::add(std::size_t at, std::span<const float> left, std::span<const float> right, const synth_send& send)
{
    // Constant-power pan.
    const double angle = (send.pan + 1.0) * std::numbers::pi / 4.0;
    // At pan -1 the angle is 0, giving gl = √2 and gr = 0. At pan 0 both gains are cos(π/4)·√2 =
    // 1, so a centred sound keeps unit gain in each channel.
    const float gl = static_cast<float>(std::cos(angle) * std::numbers::sqrt2), gr = static_cast<float>(std::sin(angle) * std::numbers::sqrt2);
    add_pan(send.ducked ? ducked : dry, at, left, right, send.gain * gl, send.gain * gr);
    // The send levels are panned the same way, so the echo and the room sit where the voice does.
    add_pan(reverb, at, left, right, send.reverb * gl, send.reverb * gr);
    add_pan(delay, at, left, right, send.delay * gl, send.delay * gr);
}

namespace {

class comb {
public:
    explicit comb(std::size_t n) : buf_(n, 0.0f) {}
    // A feedback comb with a one-pole lowpass in its loop: store_ smooths the output, and a higher
    // damp darkens each repeat more.
    float run(float in, float feedback, float damp)
    {
        const float out = buf_[pos_];
        store_ = out * (1.0f - damp) + store_ * damp;
        buf_[pos_] = in + store_ * feedback;
        if (++pos_ == buf_.size()) pos_ = 0;
        return out;
    }

private:
    std::vector<float> buf_;
    std::size_t pos_ = 0;
    float store_ = 0.0f;
};

class allpass {
public:
    explicit allpass(std::size_t n) : buf_(n, 0.0f) {}
    // A Freeverb-style all-pass with fixed feedback of 0.5; its output is the delayed sample minus
    // the input.
    float run(float in)
    {
        const float b = buf_[pos_];
        buf_[pos_] = in + b * 0.5f;
        if (++pos_ == buf_.size()) pos_ = 0;
        return b - in;
    }

private:
    std::vector<float> buf_;
    std::size_t pos_ = 0;
};

}  // namespace

void synth_reverb(const synth_stereo& in, synth_stereo& out, float room, float damping, float level)
{
    // Freeverb's tunings (at 44.1 kHz); the right channel is 23 samples longer for width.
    constexpr int comb_lengths[] = {1116, 1188, 1277, 1356, 1422, 1491, 1557, 1617};
    constexpr int allpass_lengths[] = {556, 441, 341, 225};
    // Each channel gets fresh filters, so the two tails never share state.
    for (int ch = 0; ch < 2; ++ch) {
        const int spread = ch ? 23 : 0;
        std::vector<comb> combs;
        std::vector<allpass> passes;
        for (int n : comb_lengths) combs.emplace_back(n + spread);
        for (int n : allpass_lengths) passes.emplace_back(n + spread);
        const auto& src = ch ? in.r : in.l;
        auto& dst = ch ? out.r : out.l;
        for (std::size_t i = 0; i < src.size(); ++i) {
            // The input weights the channel's own side at 0.03 and the other side at 0.015, so the
            // tail stays mostly on its own side.
            const float x = (in.l[i] + in.r[i]) * 0.015f + src[i] * 0.015f;
            float sum = 0.0f;
            for (auto& c : combs) sum += c.run(x, room, damping);
            for (auto& a : passes) sum = a.run(sum);
            dst[i] += sum * level;
        }
    }
}

void synth_delay(const synth_stereo& in, synth_stereo& out, double seconds, float feedback, float level)
{
    // For example, 0.375 s gives 16537 frames for each line.
    const std::size_t n = static_cast<std::size_t>(seconds * synth_rate);
    std::vector<float> bl(n, 0.0f), br(n, 0.0f);
    float lowl = 0.0f, lowr = 0.0f;
    std::size_t pos = 0;
    for (std::size_t i = 0; i < in.size(); ++i) {
        const float el = bl[pos], er = br[pos];
        // Ping-pong: the left echo feeds the right line and the other way round, darkened a little.
        lowl += (er - lowl) * 0.6f;
        // The right line's filter reads the left echo, so a sound fed in on the left returns on
        // the right next, then the left.
        lowr += (el - lowr) * 0.6f;
        bl[pos] = in.l[i] * 0.7f + in.r[i] * 0.3f + lowl * feedback;
        // Dry input enters only the left line, so the first repeat is always heard on the left.
        br[pos] = lowr * feedback;
        out.l[i] += el * level;
        out.r[i] += er * level;
        if (++pos == n) pos = 0;
    }
}
