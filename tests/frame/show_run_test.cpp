// The show as a whole, run headless on the fixed-step clock.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

std::vector<unsigned char> read_bytes(const fs::path& p)
{
    std::ifstream f(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(f), {}};
}

unsigned be32(const std::vector<unsigned char>& b, std::size_t at)
{
    return unsigned(b[at]) << 24 | unsigned(b[at + 1]) << 16 | unsigned(b[at + 2]) << 8 | b[at + 3];
}

class ShowRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        tmp_ = fs::temp_directory_path() / ("tavelune-run-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(tmp_);
    }
    void TearDown() override { fs::remove_all(tmp_); }
    std::string show() const { return "./tavelune"; }
    fs::path tmp_;
};

TEST_F(ShowRun, WholeTimelineHeadlessEndsByItselfWithStatusZero)
{
    const auto r = run_program(show() + " -headless -fps 30 -shot 255.9 " + (tmp_ / "end.png").string(), build_dir());
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_TRUE(fs::exists(tmp_ / "end.png")) << "the last scene ran to its end";
}

TEST_F(ShowRun, EscapeEndsTheShowInTheStartScene)
{
    const auto late = tmp_ / "late.png";
    const auto r = run_program(show() + " -headless -fps 30 -escat 2 -shot 4 " + late.string(), build_dir());
    EXPECT_EQ(r.exit_code, 0) << r.output;
    EXPECT_FALSE(fs::exists(late)) << "no frame after ESC at 2 s";
}

TEST_F(ShowRun, ShotIsA320By200Png)
{
    const auto shot = tmp_ / "ten.png";
    const auto r = run_program(show() + " -headless -fps 30 -escat 10.5 -shot 10 " + shot.string(), build_dir());
    ASSERT_EQ(r.exit_code, 0) << r.output;
    const auto png = read_bytes(shot);
    ASSERT_GT(png.size(), 24u);
    EXPECT_EQ(png[1], 'P');
    EXPECT_EQ(be32(png, 16), 320u);
    EXPECT_EQ(be32(png, 20), 200u);
}

TEST_F(ShowRun, FixedStepRunsAreIdenticalFrameForFrame)
{
    const auto a = tmp_ / "a.png", b = tmp_ / "b.png";
    ASSERT_EQ(run_program(show() + " -headless -fps 25 -escat 7.1 -shot 7 " + a.string(), build_dir()).exit_code, 0);
    ASSERT_EQ(run_program(show() + " -headless -fps 25 -escat 7.1 -shot 7 " + b.string(), build_dir()).exit_code, 0);
    EXPECT_EQ(read_bytes(a), read_bytes(b));
}

TEST_F(ShowRun, BenchPrintsOneLinePerSceneThenTheLoadTime)
{
    const auto r = run_program(show() + " -bench -fps 10", build_dir());
    ASSERT_EQ(r.exit_code, 0) << r.output;
    int scene_lines = 0;
    bool load_line = false;
    std::istringstream lines(r.output);
    for (std::string line; std::getline(lines, line);) {
        if (line.rfind("load\t", 0) == 0) load_line = true;
        if (!line.empty() && std::isdigit(static_cast<unsigned char>(line[0])) &&
            std::count(line.begin(), line.end(), '\t') == 4)
            ++scene_lines;
    }
    EXPECT_EQ(scene_lines, 14) << r.output;
    EXPECT_TRUE(load_line) << r.output;
}

TEST_F(ShowRun, MissingSoundtrackIsFatalButNosoundNeedsNone)
{
    fs::copy_file(fs::path(build_dir()) / "tavelune", tmp_ / "tavelune");
    const auto r = run_program("./tavelune -headless -fps 30", tmp_.string());
    EXPECT_EQ(r.exit_code, 1);
    EXPECT_NE(r.output.find("velmora system panic: could not load tavelune.mp3"), std::string::npos) << r.output;

    const auto quiet = run_program("./tavelune -headless -fps 30 -nosound -escat 1", tmp_.string());
    EXPECT_EQ(quiet.exit_code, 0) << quiet.output;
}

TEST_F(ShowRun, HelpAndBadOptions)
{
    auto r = run_program(show() + " -help", build_dir());
    EXPECT_EQ(r.exit_code, 0);
    EXPECT_NE(r.output.find("-headless"), std::string::npos);
    r = run_program(show() + " -fps nope", build_dir());
    EXPECT_EQ(r.exit_code, 2);
    EXPECT_NE(r.output.find("-fps: \"nope\""), std::string::npos) << r.output;
}

TEST_F(ShowRun, NoDisplayWithoutHeadlessIsAClearError)
{
    const auto r = run_program("env -u DISPLAY -u WAYLAND_DISPLAY -u SDL_VIDEODRIVER " + show() + " -nosound -windowed", build_dir());
    EXPECT_EQ(r.exit_code, 1) << r.output;
    EXPECT_NE(r.output.find("velmora system panic: WinMain: could not create window"), std::string::npos) << r.output;
}

}  // namespace
