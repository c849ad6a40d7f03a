#pragma once
// Keyframed scalars: Kochanek-Bartels (tension, continuity, bias) Hermite splines with ease in
// and ease out per key. A scene builds a track from its keyframe script, calls track_prepare
// once for the tangents, then track_eval every frame with the music time.
#include <cstdint>

struct track_key {
    float time;
    float value;
    float tan_in;   // filled by track_prepare
    float tan_out;  // filled by track_prepare
    float tension;
    float continuity;
    float bias;
    float ease_in;   // share of the segment arriving at this key that eases in
    float ease_out;  // share of the segment leaving this key that eases out
};
static_assert(sizeof(track_key) == 9 * sizeof(float), "a key is nine floats");

// Loop mode 0 plays once and holds the end values; any other mode wraps time into the keys'
// span; mode 2 also treats the last key as the first one for the end tangents.
struct track {
    track_key* keys = nullptr;  // ascending times
    std::int32_t count = 0;
    std::int32_t loop = 0;
};

// A track over a copy of `count` keys (at least one) on the internal heap.
track track_from_keys(const track_key* keys, int count, int loop);

void track_prepare(track& t);
float track_eval(const track& t, float time);
// The eased parameter of u in 0..1: a share a of the start and b of the end accelerate and
// decelerate; a = b = 0 is the identity.
double track_ease(double u, double a, double b);
