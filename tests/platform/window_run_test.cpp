// The show in a real window under Xvfb, with no window manager: title, client size, frames on
// screen, a quick ESC tap and the close button each end it with status 0; frames are paced to
// the display; the window scales, resizes keeping the picture's shape, and the picture follows
// the window's real size when full screen is asked for and not carried out.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <sstream>

#include "platform/pixel_format.h"
#include "tests/support/run_program.h"

namespace {

struct window_case {
    const char* mode;
    const char* window;  // the client size at first
    int depth = 24;      // of the virtual display
};

// The number after `key` on its line of the script's output, or -1.
double value_after(const std::string& output, const std::string& key)
{
    const auto at = output.find(key);
    if (at == std::string::npos) return -1;
    std::istringstream in(output.substr(at + key.size()));
    double v = -1;
    in >> v;
    return v;
}

class WindowRun : public ::testing::TestWithParam<window_case> {
protected:
    std::string run() const
    {
        const std::string script = source_dir() + "/tests/platform/window_run.sh";
        // Each run looks for a free display from a number of its own: two runs started at the same
        // moment from the same number may both take it, and one of them then has no display.
        const std::string from = std::to_string(100 + ::getpid() % 800);
        return run_program("xvfb-run -a -n " + from + " -s '-screen 0 800x600x" + std::to_string(GetParam().depth) + "' sh " + script + " " + GetParam().mode + " " +
                               build_dir() + " " + X11_PROBE,
                           build_dir(), 90)
            .output;
    }
};

TEST_P(WindowRun, OpensShowsFramesAndClosesCleanly)
{
    if (std::system("command -v xvfb-run >/dev/null 2>&1 && command -v xdotool >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xvfb-run or xdotool is not installed";
    const std::string out = run();
    EXPECT_NE(out.find(std::string("window ") + GetParam().window + "\n"), std::string::npos) << out;
    EXPECT_GT(value_after(out, "lit "), 0) << out;
    EXPECT_NE(out.find("exit 0"), std::string::npos) << out;

    const std::string mode = GetParam().mode;
    if (mode == "deep") {
        // Ten bits a channel: SDL names no pixel format for such a window, and no converter row
        // would take one, so the accelerated path gives itself up and the frames above came
        // through the window-surface path.
        const pixel_layout deep{32, 0x3FF00000, 0x000FFC00, 0x000003FF, 0xC0000000};
        EXPECT_EQ(dx_findconverter(engine_layout, deep), nullptr);
    }
    if (mode == "pace") {
        // One frame per refresh leaves the core mostly idle (about a tenth of it here); drawing
        // unpaced takes all of it. The bound leaves room for a loaded machine.
        const double cpu = value_after(out, "cpu percent ");
        EXPECT_GE(cpu, 0) << out;
        EXPECT_LT(cpu, 50) << out;
    } else if (mode == "scale") {
        EXPECT_GT(value_after(out, "band top "), 0) << out;
        ASSERT_NE(out.find("resized 640x480"), std::string::npos) << out;
        const auto after = out.substr(out.find("resized"));
        EXPECT_EQ(value_after(after, "band top "), 0) << "black bar above the picture\n" << out;
        EXPECT_GT(value_after(after, "band middle "), 0) << out;
        EXPECT_EQ(value_after(after, "band bottom "), 0) << "black bar below the picture\n" << out;
    } else if (mode == "toolarge") {
        EXPECT_NE(out.find("tavelune: -scale 16: a 5120x3200 window does not fit the display (800x600); it is 640x400"),
                  std::string::npos)
            << out;
    } else if (mode == "fullscreen") {
        // Laid out for 800x600 the picture would start 50 rows down, below a black bar.
        EXPECT_GT(value_after(out, "band top "), 0) << out;
        ASSERT_NE(out.find("again 320x200"), std::string::npos) << out;
        EXPECT_GT(value_after(out.substr(out.find("again")), "band top "), 0) << out;
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, WindowRun,
                         ::testing::Values(window_case{"esc", "320x200"}, window_case{"close", "320x200"},
                                           window_case{"gdi", "320x200"}, window_case{"pace", "320x200"},
                                           window_case{"scale", "640x400"}, window_case{"toolarge", "640x400"},
                                           window_case{"fullscreen", "320x200"}, window_case{"deep", "320x200", 30}),
                         [](const auto& info) { return std::string(info.param.mode); });

}  // namespace

namespace {

// The fatal-error box waits for a click; a signal must still end the process, as a failure.
TEST(PanicBox, ASignalEndsTheProcessWhileTheMessageIsUp)
{
    if (std::system("command -v xvfb-run >/dev/null 2>&1") != 0) GTEST_SKIP() << "xvfb-run is not installed";
    for (const char* signal : {"TERM", "INT"}) {
        const std::string from = std::to_string(100 + ::getpid() % 800);
        const auto r = run_program("xvfb-run -a -n " + from + " -s '-screen 0 800x600x24' sh " + source_dir() +
                                       "/tests/platform/panic_box.sh " + signal + " " + build_dir() + " " + X11_PROBE,
                                   build_dir(), 90);
        EXPECT_NE(r.output.find("exit 1\n"), std::string::npos) << signal << "\n" << r.output;
        EXPECT_NE(r.output.find("velmora system panic: l_loadfile: "), std::string::npos) << signal << "\n" << r.output;
        EXPECT_EQ(r.output.find("box left behind"), std::string::npos) << signal << "\n" << r.output;
    }
}

}  // namespace
