// The whole timeline on the fixed clock, as -bench counts it: every scene presents exactly the
// frames its end time gives it, the show ends by itself at 256 s, and ESC at any moment ends it
// at the frame after the press with no later scene drawing anything.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "tests/show/timeline_oracle.h"
#include "tests/support/run_program.h"

namespace {

std::string counts_text(const std::array<long, scene_count>& counts)
{
    std::string text;
    for (long c : counts) text += std::to_string(c) + " ";
    return text;
}

class TimelineFrames : public ::testing::TestWithParam<int> {};

TEST_P(TimelineFrames, EveryScenePresentsTheFramesItsEndTimeGivesIt)
{
    const int fps = GetParam();
    const auto r = run_program("./tavelune -bench -fps " + std::to_string(fps), build_dir(), 600);
    ASSERT_EQ(r.exit_code, 0) << "the show ends by itself\n" << r.output;
    EXPECT_FALSE(has_sanitizer_report(r.output)) << r.output;
    const timeline_frames expected = frames_of_timeline(fps);
    EXPECT_EQ(expected.total, 256L * fps) << "the last frame is the one before 256 s";
    EXPECT_EQ(counts_text(bench_frames(r.output)), counts_text(expected.count)) << r.output;
}

// 7 puts no frame on a tenth of a second; 60 (and 10, below) put frames exactly on every end
// time, where the single-precision end times decide.
INSTANTIATE_TEST_SUITE_P(Rates, TimelineFrames, ::testing::Values(7, 60),
                         [](const auto& info) { return std::to_string(info.param) + "fps"; });

// ESC times, all between two frames at 10 frames a second (or on the first), so the frame that
// sees the press is plain; the scenes before the press present all their frames. Around every scene boundary: the last frame before it and the first
// after it; the middle of every scene; the sub-scene boundaries; the very last frame.
constexpr double escape_moments[] = {
    0.0, 2.55,                                             // start
    4.85, 4.95, 17.05, 18.35, 21.95, 23.95, 29.85,         // light logo and its parts
    30.95, 44.05,                                          // skybox and credits
    56.95, 72.05, 88.35,                                   // tunnel; its end is stored above 88.4
    88.45, 94.05,                                          // smoke
    99.95, 114.55,                                         // voxel
    128.95, 140.05, 152.15,                                // blob; its end is stored below 152.2
    155.05, 158.25,                                        // l-system ball
    158.35, 161.55, 164.95,                                // fog
    171.55, 177.95,                                        // ribbon
    189.05, 199.95,                                        // julia
    202.05, 203.95,                                        // wave
    214.45, 214.55, 220.95, 223.05, 241.95,                // l-system triple and its three parts
    242.05, 249.05, 255.85,                                // end scene, up to its last frame
};
static_assert(std::size(escape_moments) == 40);

class EscapeMoment : public ::testing::TestWithParam<double> {};

TEST_P(EscapeMoment, EndsTheShowAtTheNextFrameAndSkipsEveryLaterScene)
{
    const double at = GetParam();
    const auto r = run_program("./tavelune -bench -fps 10 -escat " + std::to_string(at), build_dir(), 600);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_FALSE(has_sanitizer_report(r.output)) << r.output;
    EXPECT_EQ(counts_text(bench_frames(r.output)), counts_text(frames_with_escape_at(at, 10))) << r.output;
}

INSTANTIATE_TEST_SUITE_P(Moments, EscapeMoment, ::testing::ValuesIn(escape_moments), [](const auto& info) {
    const long centis = std::lround(info.param * 100);
    const std::string hundredths = std::to_string(100 + centis % 100).substr(1);
    return "at_" + std::to_string(centis / 100) + "_" + hundredths;
});

}  // namespace
