#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "passes/track.h"
#include "tests/support/pass_tables.h"
#include "tests/support/panic_capture.h"

namespace {

track_key key(float time, float value, float ease_in = 0, float ease_out = 0, float tension = 0)
{
    return {time, value, 0, 0, tension, 0, 0, ease_in, ease_out};
}

track make(std::vector<track_key> keys, int loop = 0)
{
    pass_tables();  // the keys live on the internal heap
    track t = track_from_keys(keys.data(), static_cast<int>(keys.size()), loop);
    track_prepare(t);
    return t;
}

TEST(TrackTest, TwoPlainKeysAreAStraightLineHeldAtTheEnds)
{
    const track t = make({key(1, 10), key(3, 20)});
    for (float s : {1.0f, 1.5f, 2.0f, 2.75f, 3.0f}) EXPECT_FLOAT_EQ(track_eval(t, s), 10 + 5 * (s - 1)) << s;
    EXPECT_EQ(track_eval(t, -4.0f), 10.0f);
    EXPECT_EQ(track_eval(t, 99.0f), 20.0f);
}

TEST(TrackTest, KeysAreHitExactlyAndOneKeyIsConstant)
{
    const track t = make({key(0, 1.25f), key(0.7f, -3.5f, 0.3f, 0.2f), key(2, 8, 0, 0.5f, 0.4f), key(2.5f, 0.125f)});
    for (int i = 0; i < t.count; ++i) EXPECT_EQ(track_eval(t, t.keys[i].time), t.keys[i].value) << i;
    // Easing out of key 2 but not into the last key still reaches the last value (a plain
    // reading of the ease formula divides 0 by 0 there).
    EXPECT_EQ(track_eval(t, 30.0f), 0.125f);
    EXPECT_EQ(track_ease(1.0, 0.5, 0.0), 1.0);
    const track one = make({key(5, 42)});
    EXPECT_EQ(track_eval(one, 0.0f), 42.0f);
    EXPECT_EQ(track_eval(one, 100.0f), 42.0f);
}

TEST(TrackTest, PlainInnerTangentsAreCatmullRomAndEndsFollowTheEndRule)
{
    const track t = make({key(0, 0), key(1, 4), key(2, 2)});
    EXPECT_FLOAT_EQ(t.keys[1].tan_in, 0.5f * (2 - 0));
    EXPECT_FLOAT_EQ(t.keys[1].tan_out, 0.5f * (2 - 0));
    EXPECT_FLOAT_EQ(t.keys[0].tan_out, 1.5f * 4 - 0.5f * 2 * 0.5f);
    EXPECT_FLOAT_EQ(t.keys[2].tan_in, 1.5f * (2 - 4) - 0.5f * (2 - 0) * 0.5f);
    // Tension 1 flattens the tangent.
    const track tense = make({key(0, 0), key(1, 4, 0, 0, 1), key(2, 2)});
    EXPECT_EQ(tense.keys[1].tan_in, 0.0f);
}

TEST(TrackTest, ContinuityAndBiasShapeTheTangentsAsWorkedOutByHand)
{
    // Key 1 between (0, 0) and (3, 2) with continuity 0.5 and bias -0.25: d1 = 4, d2 = -2,
    // fin = 1/3, fout = 2/3.
    //   in  = 1/3 * (0.5 * 0.75 * 4 + 1.5 * 1.25 * -2) = -0.75
    //   out = 2/3 * (1.5 * 0.75 * 4 + 0.5 * 1.25 * -2) = 13/6
    // The last key's end rule: 1.5 * (2 - 4) - 0.5 * (2 - 0) * 2/3 = -11/3.
    track_key k1 = key(1, 4);
    k1.continuity = 0.5f;
    k1.bias = -0.25f;
    const track t = make({key(0, 0), k1, key(3, 2)});
    EXPECT_FLOAT_EQ(t.keys[1].tan_in, -0.75f);
    EXPECT_FLOAT_EQ(t.keys[1].tan_out, 13.0f / 6);
    EXPECT_FLOAT_EQ(t.keys[2].tan_in, -11.0f / 3);
    // Half way from key 1 to key 2: 0.5 * 4 + 0.5 * 2 + 0.125 * 13/6 - 0.125 * -11/3 = 3.7291667.
    EXPECT_FLOAT_EQ(track_eval(t, 2.0f), 3.7291667f);

    // Bias 1 takes the incoming side only (twice over); continuity -1 with bias 0 makes the
    // tangents the plain differences on each side, scaled by the spacing: a corner.
    track_key biased = key(1, 4), corner = key(1, 4);
    biased.bias = 1;
    corner.continuity = -1;
    const track b = make({key(0, 0), biased, key(3, 2)});
    EXPECT_FLOAT_EQ(b.keys[1].tan_in, 1.0f / 3 * 2 * 4);
    EXPECT_FLOAT_EQ(b.keys[1].tan_out, 2.0f / 3 * 2 * 4);
    const track c = make({key(0, 0), corner, key(3, 2)});
    EXPECT_FLOAT_EQ(c.keys[1].tan_in, 1.0f / 3 * 2 * 4);
    EXPECT_FLOAT_EQ(c.keys[1].tan_out, 2.0f / 3 * 2 * -2);
}

TEST(TrackTest, LoopingWrapsTimeIntoTheKeys)
{
    const track t = make({key(0, 0), key(1, 5), key(2, 1)}, 1);
    EXPECT_EQ(track_eval(t, 2.5f), track_eval(t, 0.5f));
    EXPECT_EQ(track_eval(t, -1.5f), track_eval(t, 0.5f));
    EXPECT_EQ(track_eval(t, 7.0f), track_eval(t, 1.0f));
}

TEST(TrackTest, PeriodicLoopJoinsTheLastKeyToTheFirstSmoothly)
{
    const track t = make({key(0, 2), key(1, 6), key(3, -1), key(4, 2)}, 2);
    EXPECT_FLOAT_EQ(t.keys[0].tan_out, t.keys[3].tan_out);
    EXPECT_FLOAT_EQ(t.keys[0].tan_in, t.keys[3].tan_in);
    // The slope on both sides of the seam agrees.
    const float h = 1e-3f;
    const float before = (track_eval(t, 4.0f - h) - track_eval(t, 4.0f - 2 * h)) / h;
    const float after = (track_eval(t, 2 * h) - track_eval(t, h)) / h;
    EXPECT_NEAR(before, after, 0.05f);
}

TEST(TrackTest, EaseBendsTheParameter)
{
    for (double u : {0.0, 0.3, 1.0}) EXPECT_EQ(track_ease(u, 0, 0), u);
    EXPECT_DOUBLE_EQ(track_ease(0.5, 0.5, 0.5), 0.5);
    EXPECT_DOUBLE_EQ(track_ease(0.0, 0.5, 0.5), 0.0);
    EXPECT_DOUBLE_EQ(track_ease(1.0, 0.5, 0.5), 1.0);
    // Slope 0 at the ends and 2 in the middle.
    EXPECT_NEAR((track_ease(1e-4, 0.5, 0.5) - track_ease(0, 0.5, 0.5)) / 1e-4, 0.0, 1e-3);
    EXPECT_NEAR((track_ease(0.5 + 1e-6, 0.5, 0.5) - track_ease(0.5, 0.5, 0.5)) / 1e-6, 2.0, 1e-3);
    // Shares summing past 1 are scaled back to 1.
    EXPECT_DOUBLE_EQ(track_ease(0.25, 1.0, 1.0), track_ease(0.25, 0.5, 0.5));
    // Eased keys leave the first key slowly.
    const track t = make({key(0, 0, 0, 1), key(1, 10)});
    EXPECT_LT(track_eval(t, 0.1f), 0.2f);
}

TEST(TrackTest, AnEmptyKeyListIsRefused)
{
    EXPECT_PANIC(track_from_keys(nullptr, 0, 0), "track: a track needs at least one key.");
}

}  // namespace
