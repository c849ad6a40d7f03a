/*
 * Turns keyframe arrays into splines and evaluates them. track_from_keys copies the keys and
 * track_prepare fills each key's tangents from its neighbours. track_eval reads those tangents, so
 * it must follow track_prepare. It wraps looping time into the keys' span, picks the segment,
 * eases the segment parameter and blends the two end keys with cubic Hermite weights.
 */
#include "passes/track.h"

#include <cmath>
#include <cstring>

#include "resources/heap.h"
#include "resources/report.h"

track track_from_keys(const track_key* keys, int count, int loop)
{
    // track_eval reads key 0 even when there is no segment, so an empty key list is refused.
    if (count < 1) s_panic("track: a track needs at least one key.");
    auto* copy = static_cast<track_key*>(h_alloc(sizeof(track_key) * static_cast<std::size_t>(count), 2));
    std::memcpy(copy, keys, sizeof(track_key) * static_cast<std::size_t>(count));
    return {copy, count, loop};
}

namespace {

struct neighbour {
    double value, time;
};

// The tangents of a key between two neighbours.
void inner_tangents(track_key& key, neighbour prev, neighbour next)
{
    const double d1 = key.value - prev.value, d2 = next.value - key.value;
    const double t = key.tension, c = key.continuity, b = key.bias;
    const double span = next.time - prev.time;
    // With evenly spaced keys and t = c = b = 0, fin = fout = 1/2 and both tangents are (d1 + d2)
    // / 2; with uneven spacing, the shorter side gets the smaller share.
    const double fin = (1 - t) * (key.time - prev.time) / span;
    const double fout = (1 - t) * (next.time - key.time) / span;
    key.tan_in = static_cast<float>(fin * ((1 - c) * (1 + b) * d1 + (1 + c) * (1 - b) * d2));
    key.tan_out = static_cast<float>(fout * ((1 + c) * (1 + b) * d1 + (1 - c) * (1 - b) * d2));
}

neighbour at(const track_key& k) { return {k.value, k.time}; }

}  // namespace

void track_prepare(track& tr)
{
    const int n = tr.count;
    track_key* k = tr.keys;
    if (n < 2) return;
    if (n == 2) {
        // With two keys, each end tangent is the whole difference, scaled by that key's tension.
        const double d = double{k[1].value} - k[0].value;
        k[0].tan_out = static_cast<float>((1 - double{k[0].tension}) * d);
        k[1].tan_in = static_cast<float>((1 - double{k[1].tension}) * d);
        return;
    }
    for (int i = 1; i <= n - 2; ++i) inner_tangents(k[i], at(k[i - 1]), at(k[i + 1]));
    const int last = n - 1;
    if (tr.loop == 2) {
        // The last key is the first one again, one span later.
        inner_tangents(k[0], {k[last - 1].value, double{k[0].time} - k[last].time + k[last - 1].time}, at(k[1]));
        inner_tangents(k[last], at(k[last - 1]), {k[1].value, double{k[last].time} - k[0].time + k[1].time});
        return;
    }
    const double p0 = k[0].value, p1 = k[1].value, p2 = k[2].value;
    const double t0 = k[0].time, t1 = k[1].time, t2 = k[2].time;
    // For values 0, 1, 2 at times 0, 1, 2, the start tangent is 1.5 - 0.5 * 2 * 0.5 = 1, matching
    // the straight line.
    k[0].tan_out = static_cast<float>((1 - double{k[0].tension}) * (1.5 * (p1 - p0) - 0.5 * (p2 - p0) * (t1 - t0) / (t2 - t0)));
    const double pl = k[last].value, pl1 = k[last - 1].value, pl2 = k[last - 2].value;
    const double tl = k[last].time, tl1 = k[last - 1].time, tl2 = k[last - 2].time;
    k[last].tan_in =
        static_cast<float>((1 - double{k[last].tension}) * (1.5 * (pl - pl1) - 0.5 * (pl - pl2) * (tl - tl1) / (tl - tl2)));
}

double track_ease(double u, double a, double b)
{
    const double s = a + b;
    if (s == 0) return u;
    if (s > 1) {
        a /= s;
        b /= s;
    }
    // k makes the pieces meet and end at 1: with a = b = 0.25, k = 2/3, and u = 0.25 gives 1/6
    // from both pieces.
    const double k = 1 / (2 - a - b);
    if (u < a) return k / a * u * u;
    if (u < 1 - b) return k * (2 * u - a);
    // Without an ease-out share only u = 1 gets here, where k / b * 0 would give NaN.
    if (b == 0) return u;
    return 1 - k / b * (1 - u) * (1 - u);
}

float track_eval(const track& tr, float time)
{
    const int n = tr.count;
    const track_key* k = tr.keys;
    if (n <= 1) return k[0].value;
    double t = time;
    if (tr.loop != 0) {
        const float span = k[n - 1].time - k[0].time;
        // Example with keys from 0 to 4: time 9.5 becomes 1.5, and time -1 becomes 3.
        t -= span * std::floor((t - k[0].time) / span);
    }
    int i = 0;
    while (i < n - 2 && t >= k[i + 1].time) ++i;
    const double ti = k[i].time, tj = k[i + 1].time;
    t = std::fmin(std::fmax(t, ti), tj);
    const double w = track_ease((t - ti) / (tj - ti), k[i].ease_out, k[i + 1].ease_in);
    const double w2 = w * w, w3 = w2 * w;
    // In the Hermite weights, w = 0 gives key i's value and w = 1 gives key i + 1's; the tangents
    // count per segment, not per unit of time.
    return static_cast<float>((2 * w3 - 3 * w2 + 1) * k[i].value + (3 * w2 - 2 * w3) * k[i + 1].value +
                              (w3 - 2 * w2 + w) * k[i].tan_out + (w3 - w2) * k[i + 1].tan_in);
}
