/*
 * Tests the lsys command by calling its entry point directly. Each test writes a small L-system
 * file to the temp directory, captures stdout or a panic message, removes the file, then compares.
 * Without options the command prints the prepared record; -segments lists the turtle's segments;
 * -png with -time renders a picture, read back through png_read_rgb. Missing or unknown options
 * return 2, and a file that cannot be found panics from l_loadfile.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "tests/support/panic_capture.h"
#include "tests/support/png_read.h"

int velmora_lsys_run(std::span<const std::string> args);

namespace {

TEST(LsysCommand, PrintsThePreparedRecord)
{
    const auto path = std::filesystem::temp_directory_path() / ("lsys_cmd_" + std::to_string(::getpid()) + ".l3");
    // Two rounds of F=F+F give F+F+F+F, but the expected string is +++ of length 3, so capital F
    // is not kept in the prepared string. The first of the six angles shows up as pitch, 90
    // degrees printed as 1.57079637 radians.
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
    // 300 rounds of g=f+g give "f+" 300 times then g, 601 symbols, of which only the first 200
    // ("f+" 100 times) are printed.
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

TEST(LsysCommand, ListsTheTurtlesSegments)
{
    const auto path = std::filesystem::temp_directory_path() / ("lsys_seg_" + std::to_string(::getpid()) + ".l3");
    // Zero warp angles however large the file's: the grammar as written.
    std::ofstream(path) << "axiom fgcff[f]X rule X=cf iter 1 size 2 color 255 angles 0 0 0 40 40 40\n";
    testing::internal::CaptureStdout();
    // -segments prints one line per drawn segment instead of the record; this input yields four.
    const std::vector<std::string> args = {path.string(), "-segments"};
    const int status = velmora_lsys_run(args);
    const std::string out = testing::internal::GetCapturedStdout();
    std::filesystem::remove(path);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(out,
              "0 0 0 0 0 2 255\n"
              "0 0 4 0 0 8 0\n"
              "0 0 8 0 0 10 0\n"
              "0 0 8 0 0 10 1\n");
}

TEST(LsysCommand, DrawsAsTheSubSceneWould)
{
    const auto dir = std::filesystem::temp_directory_path() / ("lsys_png_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const auto l3 = dir / "plant.l3", png = dir / "plant.png";
    std::ofstream(l3) << "axiom f[+f][-f]f angles 0 30 0 0 0 0 size 2000 rotation 80 5 0 0 20 0 screen 160 150\n";
    const std::vector<std::string> args = {l3.string(), "-png", png.string(), "-time", "1.5"};
    EXPECT_EQ(velmora_lsys_run(args), 0);
    const png_rgb picture = png_read_rgb(png.string());
    // The picture is 320 by 200 whatever screen size the file gives.
    EXPECT_EQ(picture.width, 320);
    EXPECT_EQ(picture.height, 200);
    int lit = 0, lit_below_centre = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x)
            if (picture.at(x, y)[1]) ++lit, lit_below_centre += y > 150;
    EXPECT_GT(lit, 50);  // the plant, in grey without a palette, over black
    // No pixel below row 150 is lit.
    EXPECT_EQ(lit_below_centre, 0);  // growing up from its screen position
    std::filesystem::remove_all(dir);
}

TEST(LsysCommand, OptionsNeedTheirValues)
{
    const std::vector<std::vector<std::string>> bad = {
        {}, {"a.l3", "-png"}, {"a.l3", "-time", "2"}, {"a.l3", "-png", "a.png", "-time", "soon"}, {"a.l3", "-x"}};
    for (const auto& args : bad) EXPECT_EQ(velmora_lsys_run(args), 2);
}

TEST(LsysCommand, BadFilesPanic)
{
    const std::vector<std::string> args = {"/nonexistent/plant.l3"};
    // EXPECT_PANIC checks the panic text, which names the missing path.
    EXPECT_PANIC(velmora_lsys_run(args), "l_loadfile: /nonexistent/plant.l3 not found");
}

}  // namespace

namespace {

// The palette an L-system file names is read from beside the file, wherever the command runs.
TEST(LsysCommand, FindsThePaletteBesideTheFile)
{
    const auto dir = std::filesystem::temp_directory_path() / ("lsys_pal_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "plant.l3") << "axiom F rule F=F+F iter 2 angles 90 0 0 0 0 0 size 3 palette plant.pal\n";
    std::ofstream(dir / "plant.pal", std::ios::binary) << std::string(768, '\x10');
    // The working directory must differ from the file's, so finding plant.pal proves the lookup is
    // relative to the .l3 file.
    ASSERT_NE(std::filesystem::current_path(), dir);
    testing::internal::CaptureStdout();
    const std::vector<std::string> args = {(dir / "plant.l3").string()};
    // panic_message returns an empty string when the call does not panic, which the check below
    // expects.
    const std::string message = panic_message([&] { velmora_lsys_run(args); });
    const std::string out = testing::internal::GetCapturedStdout();
    std::filesystem::remove_all(dir);
    EXPECT_EQ(message, "");
    EXPECT_NE(out.find("palette yes"), std::string::npos) << out;
}

}  // namespace
