/*
 * Runs velmora vox as a child process inside a temp directory on a 33-byte object file built by
 * hand. It checks the survey the command prints and the 256 by 256 PNG it renders, where each
 * point's grey level is its u xor v. It also checks the error for a missing file, and that -scale
 * without its value gives usage status 2.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/png_read.h"
#include "tests/support/run_program.h"

namespace {

// Start (2, -1, 0) with u, v = (5, 9); a push, three moves right (u 1..3), a pop, one move down.
const std::vector<std::uint8_t> small_object = {'v', 'o', 'x', 'e', 2, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 5, 9,
                                                26, 12, 1, 0, 12, 2, 0, 12, 3, 0, 27, 25, 4, 4, 28};

TEST(VoxCommand, SurveysAndRendersWithTheXorTexture)
{
    const auto dir = std::filesystem::temp_directory_path() / ("vox_cmd_" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    std::ofstream(dir / "small.vox", std::ios::binary).write(reinterpret_cast<const char*>(small_object.data()),
                                                               static_cast<std::streamsize>(small_object.size()));
    // run_program runs in dir, so the relative names small.vox and out.png resolve there.
    const program_result r = run_program(std::string(VELMORA_PROGRAM) + " vox small.vox -png out.png", dir.string());
    EXPECT_EQ(r.exit_code, 0) << r.output;
    // Five points: the start, three moves right, and one move down after the pop.
    EXPECT_NE(r.output.find("small.vox: 5 points, 1 pushes, deepest stack 1\n"), std::string::npos) << r.output;
    EXPECT_NE(r.output.find("box: x 2..5, y -1..0, z 0..0\n"), std::string::npos) << r.output;
    const png_rgb png = png_read_rgb((dir / "out.png").string());
    ASSERT_EQ(png.width, 256);
    ASSERT_EQ(png.height, 256);
    // The picture's centre is 128, so x 2 gives column 130 and y -1 gives row 127; 5 xor 9 is 12.
    EXPECT_EQ(png.at(130, 127)[0], 5 ^ 9);  // the start point at (128 + 2, 128 - 1)
    EXPECT_EQ(png.at(131, 127)[0], 2 ^ 0);  // 3 * 0.64 voxels right: column 131 (the first step stays on 130)
    EXPECT_EQ(png.at(130, 127)[1], 5 ^ 9);  // grey: all channels alike
    // Pixels with no point stay black.
    EXPECT_EQ(png.at(0, 0)[0], 0);

    const program_result bad = run_program(std::string(VELMORA_PROGRAM) + " vox missing.vox", dir.string());
    EXPECT_NE(bad.exit_code, 0);
    EXPECT_NE(bad.output.find("missing.vox not found"), std::string::npos) << bad.output;
    const program_result usage = run_program(std::string(VELMORA_PROGRAM) + " vox small.vox -scale", dir.string());
    EXPECT_EQ(usage.exit_code, 2);
    std::filesystem::remove_all(dir);
}

}  // namespace
