// A plain stand-in soundtrack: one soft chord per scene of the timeline over a steady pulse.
#include "tools/velmora/audio/soundtrack.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
constexpr double boundaries[] = {0.0, 5.0, 31.0, 57.0, 88.4, 100.0, 129.0, 152.2, 158.3,
                                 165.0, 178.0, 200.0, 204.0, 242.0, 256.0};
// Root notes (MIDI) of each section's chord.
constexpr int roots[] = {57, 53, 60, 55, 57, 53, 48, 55, 57, 52, 53, 55, 50, 57};
}  // namespace

std::vector<std::int16_t> render_soundtrack()
{
    const auto frames = static_cast<std::size_t>(soundtrack_seconds * soundtrack_rate);
    std::vector<std::int16_t> out(frames * 2);
    const double tau = 2.0 * std::numbers::pi;
    for (std::size_t i = 0; i < frames; ++i) {
        const double t = static_cast<double>(i) / soundtrack_rate;
        std::size_t section = 0;
        while (section + 1 < std::size(roots) && t >= boundaries[section + 1]) ++section;
        const double fade = t > 256.0 ? std::max(0.0, 1.0 - (t - 256.0) / 2.0) : 1.0;
        double v = 0.0;
        for (int interval : {0, 4, 7, 12}) {
            const double f = 440.0 * std::pow(2.0, (roots[section] + interval - 69) / 12.0);
            v += std::sin(tau * f * t) * 0.08;
        }
        const double beat = std::fmod(t, 0.5);
        v += std::sin(tau * 55.0 * beat) * std::exp(-beat * 18.0) * 0.35;
        v *= fade;
        const auto s = static_cast<std::int16_t>(std::clamp(v, -1.0, 1.0) * 32000.0);
        out[i * 2] = s;
        out[i * 2 + 1] = s;
    }
    return out;
}
