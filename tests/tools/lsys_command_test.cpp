#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "tests/support/panic_capture.h"

int velmora_lsys_run(std::span<const std::string> args);

namespace {

TEST(LsysCommand, PrintsThePreparedRecord)
{
    const auto path = std::filesystem::temp_directory_path() / ("lsys_cmd_" + std::to_string(::getpid()) + ".l3");
    std::ofstream(path) << "axiom F rule F=F+F iter 2 angles 90 0 0 0 0 0 size 3 screen 160 120 color 4\n";
    testing::internal::CaptureStdout();
    const std::vector<std::string> args = {path.string()};
    const int status = velmora_lsys_run(args);
    const std::string out = testing::internal::GetCapturedStdout();
    std::filesystem::remove(path);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out,
              "length 3\n"
              "string +++\n"
              "iter 2\n"
              "rules 1\n"
              "rule F=F+F\n"
              "turn yaw 0 roll 0 pitch 1.57079637\n"
              "warp yaw 0 roll 0 pitch 0\n"
              "warp phase 0 0 0\n"
              "view base 0 0 0\n"
              "view rate 0 0 0\n"
              "size 3\n"
              "screen 160 120\n"
              "color 4\n"
              "cycling 0\n"
              "palette none\n");
}

TEST(LsysCommand, LongStringsShowTheirFirst200Symbols)
{
    const auto path = std::filesystem::temp_directory_path() / ("lsys_cmd2_" + std::to_string(::getpid()) + ".l3");
    std::ofstream(path) << "axiom g rule g=f+g iter 300\n";
    testing::internal::CaptureStdout();
    const std::vector<std::string> args = {path.string()};
    velmora_lsys_run(args);
    const std::string out = testing::internal::GetCapturedStdout();
    std::filesystem::remove(path);
    std::string first;
    for (int i = 0; i < 100; ++i) first += "f+";
    EXPECT_EQ(out.substr(0, out.find("iter")), "length 601\nstring " + first + "\n");
}

TEST(LsysCommand, BadFilesPanic)
{
    const std::vector<std::string> args = {"/nonexistent/plant.l3"};
    EXPECT_PANIC(velmora_lsys_run(args), "l_loadfile: /nonexistent/plant.l3 not found");
}

}  // namespace
