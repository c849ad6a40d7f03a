#pragma once
// The instruments of the generated music. Each renders one note (or hit) at a time in seconds into
// a synth_mix; pitches are MIDI numbers, velocities 0..1.
#include <vector>

#include "tools/velmora/audio/synth.h"

struct synth_band {
    synth_mix& mix;
    std::vector<double> kicks;  // start times of the kicks, for the pumping of the ducked bus

    void pad(double t, double len, const std::vector<int>& notes, float vel, double cutoff, const synth_send& send);
    void bass(double t, double len, int pitch, float vel, double cutoff, double env, double resonance,
              const synth_send& send);
    void pluck(double t, int pitch, float vel, double bright, const synth_send& send);
    void lead(double t, double len, int pitch, float vel, const synth_send& send);
    void bell(double t, int pitch, float vel, const synth_send& send);

    void kick(double t, float vel);
    void snare(double t, float vel);
    void clap(double t, float vel);
    void hat(double t, float vel, bool open);
    void crash(double t, float vel);
    void tom(double t, int pitch, float vel);
    // Noise swept upwards from t0, growing until t1.
    void riser(double t0, double t1, float vel);
    // A deep falling boom with a cymbal, to mark the start of a section.
    void impact(double t, float vel);

    // The ducked bus's gain curve: dips after every kick.
    std::vector<float> duck_curve(std::size_t frames, float depth) const;
};
