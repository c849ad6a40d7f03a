// The real window under Xvfb, closed as a window manager's close button closes it, at moments
// drawn from a seeded generator (the same ones every run): during loading, while the frames
// before a start time are run unseen, and while the show plays, with and without sound. Every
// run ends with status 0 within a second of the close and without a sanitizer report (leaks are
// left to the headless runs: the display's own libraries leave blocks behind at exit).
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>

#include "tests/show/timeline_oracle.h"
#include "tests/support/run_program.h"

namespace {

struct close_run {
    double start, delay;
    bool sound;
};

std::vector<close_run> close_runs(unsigned seed, int count)
{
    std::mt19937 draw(seed);
    std::uniform_real_distribution<double> start(0.0, 250.0), delay(0.0, 3.0);
    std::vector<close_run> runs;
    for (int i = 0; i < count; ++i) {
        // Every third run plays from the beginning, so some closes fall into loading.
        const double s = i % 3 == 0 ? 0.0 : start(draw);
        runs.push_back({s, i % 3 == 0 ? delay(draw) * 0.1 : delay(draw), i % 2 == 1});
    }
    return runs;
}

TEST(WindowClose, AtRandomMomentsEndsTheShowWithinASecond)
{
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    constexpr unsigned seed = 17;
    const auto runs = close_runs(seed, 10);
    std::string words;
    for (const auto& run : runs) {
        char text[64];
        std::snprintf(text, sizeof text, " %.1f:%.2f:%d", run.start, run.delay, run.sound ? 1 : 0);
        words += text;
    }
    const auto r = run_program("xvfb-run -a -s '-screen 0 800x600x24' sh " + source_dir() + "/tests/show/window_close.sh " +
                                   build_dir() + " " + X11_PROBE + words,
                               build_dir(), 600);
    SCOPED_TRACE("seed " + std::to_string(seed) + ", runs START:DELAY:SOUND" + words + "\n" + r.output);
    EXPECT_FALSE(has_sanitizer_report(r.output));
    for (std::size_t i = 0; i < runs.size(); ++i) {
        const std::string key = "run " + std::to_string(i + 1) + " exit ";
        const auto at = r.output.find(key);
        ASSERT_NE(at, std::string::npos) << "run " << i + 1 << " did not end normally";
        std::istringstream line(r.output.substr(at + key.size()));
        int code = -1;
        std::string after;
        long ms = -1;
        line >> code >> after >> ms;
        EXPECT_EQ(code, 0) << "run " << i + 1;
        EXPECT_LE(ms, 1000) << "run " << i + 1 << " took " << ms << " ms to end after the close";
    }
}

}  // namespace
