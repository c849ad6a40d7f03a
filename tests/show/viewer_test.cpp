// A viewer acting at moments the program's options cannot reach: ESC while the loading frames
// are up ends the show at its first frame; closing the window while loading or at any moment of
// the show ends the process with status 0. Built with the sanitizers, no run leaks or trips them.
#include <gtest/gtest.h>

#include <string>

#include "tests/show/timeline_oracle.h"
#include "tests/support/run_program.h"

namespace {

struct viewer_case {
    const char* name;
    const char* words;      // the driver's arguments
    long show_frames;       // frames of the show presented; -1: any
};

class ViewerActs : public ::testing::TestWithParam<viewer_case> {};

TEST_P(ViewerActs, TheShowEndsCleanly)
{
    const auto r = run_program(std::string(SHOW_DRIVER) + " " + GetParam().words, build_dir() + "/data", 300);
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_FALSE(has_sanitizer_report(r.output)) << r.output;
    // All thirteen loading frames come before the show's first, and none after it.
    if (GetParam().show_frames >= 0) {
        EXPECT_NE(r.output.find("loading frames 13 show frames " + std::to_string(GetParam().show_frames) + "\n"),
                  std::string::npos)
            << r.output;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Moments, ViewerActs,
    ::testing::Values(viewer_case{"EscapeAtFirstLoadingFrame", "escape-loading 1", 1},
                      viewer_case{"EscapeMidLoading", "escape-loading 7", 1},
                      viewer_case{"EscapeAtLastLoadingFrame", "escape-loading 13", 1},
                      viewer_case{"CloseAtFirstLoadingFrame", "close-loading 1", -1},
                      viewer_case{"CloseAtLastLoadingFrame", "close-loading 13", -1},
                      viewer_case{"CloseAtFirstFrame", "close-at 0", -1},
                      viewer_case{"CloseInTheSkybox", "close-at 31", -1},
                      viewer_case{"CloseAsTheVoxelsBegin", "close-at 100", -1},
                      viewer_case{"CloseAsTheFogBegins", "close-at 158.3", -1},
                      viewer_case{"CloseAsTheLsystemsBegin", "close-at 204", -1},
                      viewer_case{"CloseAtTheLastFrame", "close-at 255.9", -1}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
