// The show in a real window under Xvfb: title, client size, frames on screen, ESC and the close
// button each end it with status 0.
#include <gtest/gtest.h>

#include <cstdlib>

#include "tests/support/run_program.h"

namespace {

struct window_case {
    const char* mode;
};

class WindowRun : public ::testing::TestWithParam<window_case> {};

TEST_P(WindowRun, OpensShowsFramesAndClosesCleanly)
{
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    const std::string script = source_dir() + "/tests/platform/window_run.sh";
    const auto r = run_program("xvfb-run -a -s '-screen 0 800x600x24' sh " + script + " " + GetParam().mode + " " +
                                   build_dir() + " " + X11_PROBE,
                               build_dir(), 60);
    EXPECT_NE(r.output.find("window 320x200"), std::string::npos) << r.output;
    EXPECT_EQ(r.output.find("lit 0\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("lit "), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("exit 0"), std::string::npos) << r.output;
}

INSTANTIATE_TEST_SUITE_P(Modes, WindowRun, ::testing::Values(window_case{"esc"}, window_case{"close"}, window_case{"gdi"}),
                         [](const auto& info) { return std::string(info.param.mode); });

}  // namespace
