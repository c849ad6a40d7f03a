// The hidden show loops for as long as nobody presses ESC: its module plays (about 89 s), is
// wound back and starts again. Three loops on the fixed clock keep running with the memory they
// had after the first.
#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "tests/show/timeline_oracle.h"
#include "tests/support/run_program.h"

namespace {

// "rss T KB" lines of the driver, by time.
long rss_at(const std::string& output, const std::string& time)
{
    const auto at = output.find("rss " + time + " ");
    if (at == std::string::npos) return -1;
    std::istringstream in(output.substr(at + 5 + time.size()));
    long kb = -1;
    in >> kb;
    return kb;
}

TEST(HiddenLoop, ThreeLoopsKeepTheirMemory)
{
    // A loop at 10 frames a second: 89 s of module, then 18 s of winding back five rows a frame.
    // Freed blocks stay in the address sanitizer's quarantine (libopenmpt allocates on every
    // seek, and the rewind seeks every frame); a small one lets resident memory show what the
    // show holds.
    const auto r = run_program("env ASAN_OPTIONS=\"${ASAN_OPTIONS}:quarantine_size_mb=1\" " + std::string(SHOW_DRIVER) +
                                   " hidden-rss 110 220 330",
                               build_dir() + "/data", 600);
    ASSERT_EQ(r.exit_code, 0) << r.output;
    EXPECT_FALSE(has_sanitizer_report(r.output)) << r.output;
    EXPECT_NE(r.output.find("show frames 3301\n"), std::string::npos) << "it ran to the ESC at 330 s\n" << r.output;
    const long first = rss_at(r.output, "110"), second = rss_at(r.output, "220"), third = rss_at(r.output, "330");
    ASSERT_GT(first, 0) << r.output;
    EXPECT_LE(second, first + 1024) << r.output;
    EXPECT_LE(third, first + 1024) << r.output;
}

}  // namespace
