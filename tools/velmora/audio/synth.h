#pragma once
// A small synthesizer for the generated music: oscillators, envelopes, filters, noise drums, and
// the buses a song is mixed on (dry, reverb send, delay send, and a bus that ducks under the kick).
#include <cstdint>
#include <span>
#include <vector>

inline constexpr int synth_rate = 44100;

double synth_pitch(double midi);  // Hz, A4 = 69 = 440 Hz

// An oscillator's phase, running from 0 to 1 at `step` cycles a sample.
struct synth_phase {
    double value = 0.0, step = 0.0;
    double advance()
    {
        const double p = value;
        value += step;
        if (value >= 1.0) value -= 1.0;
        return p;
    }
};

// Band-limited sawtooth and square through polyBLEP corrections; phase 0..1, step = f / rate.
float synth_saw(double phase, double step);
float synth_square(double phase, double step, double width = 0.5);

// Topology-preserving state-variable filter (Zavalishin): one sample in, low, band and high out.
class synth_filter {
public:
    void set(double cutoff_hz, double resonance);  // resonance 0 (none) .. ~0.95 (rings)
    float low(float in)
    {
        run(in);
        return lp_;
    }
    float band(float in)
    {
        run(in);
        return bp_;
    }
    float high(float in)
    {
        run(in);
        return hp_;
    }

private:
    void run(float in)
    {
        hp_ = static_cast<float>((in - (2.0 * r_ + g_) * s1_ - s2_) * h_);
        bp_ = static_cast<float>(g_ * hp_ + s1_);
        s1_ = g_ * hp_ + bp_;
        lp_ = static_cast<float>(g_ * bp_ + s2_);
        s2_ = g_ * bp_ + lp_;
    }
    double g_ = 0.1, r_ = 1.0, h_ = 1.0, s1_ = 0.0, s2_ = 0.0;
    float lp_ = 0, bp_ = 0, hp_ = 0;
};

// White noise from a fixed-seed generator, -1..1.
class synth_noise {
public:
    explicit synth_noise(std::uint32_t seed) : state_(seed) {}
    float next()
    {
        state_ ^= state_ << 13;
        state_ ^= state_ >> 17;
        state_ ^= state_ << 5;
        return static_cast<float>(static_cast<std::int32_t>(state_)) * (1.0f / 2147483648.0f);
    }

private:
    std::uint32_t state_;
};

// Attack, decay to sustain while held, release after `held` seconds; t in seconds since the start.
float synth_adsr(double t, double held, double attack, double decay, double sustain, double release);

// The same envelope for `frames` samples, evaluated every 32 samples and joined by straight lines
// (exp per sample would dominate the synthesis time).
std::vector<float> synth_envelope(std::size_t frames, double held, double attack, double decay, double sustain,
                                  double release);

struct synth_stereo {
    std::vector<float> l, r;
    explicit synth_stereo(std::size_t frames = 0) : l(frames, 0.0f), r(frames, 0.0f) {}
    std::size_t size() const { return l.size(); }
};

// Where a voice goes: level, pan (-1 left .. 1 right) and the reverb and delay sends.
struct synth_send {
    float gain = 1.0f, pan = 0.0f, reverb = 0.0f, delay = 0.0f;
    bool ducked = false;  // pumps under the kick
};

struct synth_mix {
    synth_stereo dry, ducked, reverb, delay;
    explicit synth_mix(std::size_t frames) : dry(frames), ducked(frames), reverb(frames), delay(frames) {}
    // Adds a mono sound that starts at frame `at`.
    void add(std::size_t at, std::span<const float> mono, const synth_send& send);
    // Adds a stereo sound (two equal-length channels) that starts at frame `at`.
    void add(std::size_t at, std::span<const float> left, std::span<const float> right, const synth_send& send);
};

// Freeverb-style room: eight damped combs and four all-passes per channel.
void synth_reverb(const synth_stereo& in, synth_stereo& out, float room, float damping, float level);
// Ping-pong echo: `seconds` apart, each repeat `feedback` times the last and a little darker.
void synth_delay(const synth_stereo& in, synth_stereo& out, double seconds, float feedback, float level);
