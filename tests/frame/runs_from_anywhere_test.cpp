// The show started from a directory that is not its own: the soundtrack and loose data files are
// looked for in the current directory, beside the program, then where an installation keeps them,
// and a file found nowhere is named together with every place that was searched.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/run_program.h"

namespace fs = std::filesystem;

namespace {

class RunsFromAnywhere : public ::testing::Test {
protected:
    void SetUp() override
    {
        root_ = fs::temp_directory_path() / ("tavelune-anywhere-" + std::to_string(::getpid()) + "-" +
                                             ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(root_);
        fs::create_directories(bin());
        fs::create_directories(elsewhere());
    }
    void TearDown() override { fs::remove_all(root_); }

    fs::path bin() const { return root_ / "usr" / "bin"; }
    fs::path share() const { return root_ / "usr" / "share" / "tavelune"; }
    fs::path elsewhere() const { return root_ / "elsewhere"; }
    static fs::path built(const std::string& name) { return fs::path(build_dir()) / name; }

    // The show, a second of it, run from `elsewhere`.
    program_result play(const std::string& extra = "") const
    {
        return run_program((bin() / "tavelune").string() + " -headless -fps 30 -escat 0.5" + extra,
                           elsewhere().string());
    }

    fs::path root_;
};

TEST_F(RunsFromAnywhere, TheSoundtrackIsFoundInTheCurrentDirectoryBesideTheProgramOrInTheInstalledDataDirectory)
{
    fs::copy_file(built("tavelune"), bin() / "tavelune");
    struct place_case {
        const char* what;
        std::vector<fs::path> good, broken;  // where the real soundtrack and a broken one lie
    } cases[] = {
        {"beside the program", {bin()}, {}},
        {"in the installed data directory", {share()}, {}},
        {"the current directory before the program's", {elsewhere()}, {bin(), share()}},
        {"the program's directory before the installed one", {bin()}, {share()}},
    };
    for (const auto& c : cases) {
        for (const auto& dir : {bin(), share(), elsewhere()}) fs::remove(dir / "tavelune.mp3");
        for (const auto& dir : c.good) {
            fs::create_directories(dir);
            fs::copy_file(built("tavelune.mp3"), dir / "tavelune.mp3");
        }
        for (const auto& dir : c.broken) {
            fs::create_directories(dir);
            std::ofstream(dir / "tavelune.mp3") << "not a soundtrack";
        }
        const auto r = play();
        EXPECT_EQ(r.exit_code, 0) << c.what << "\n" << r.output;
    }
}

TEST_F(RunsFromAnywhere, ASoundtrackFoundNowhereIsNamedWithEveryPlaceSearched)
{
    fs::copy_file(built("tavelune"), bin() / "tavelune");
    fs::create_directories(share());
    const auto r = play();
    EXPECT_EQ(r.exit_code, 1) << r.output;
    const std::string expected =
        "velmora system panic: could not load tavelune.mp3: it is in none of the current directory " +
        fs::canonical(elsewhere()).string() + ", " + fs::canonical(bin()).string() + ", " +
        fs::canonical(share()).string();
    EXPECT_NE(r.output.find(expected), std::string::npos) << r.output;

    std::ofstream(bin() / "tavelune.mp3") << "not a soundtrack";
    const auto broken = play();
    EXPECT_EQ(broken.exit_code, 1) << broken.output;
    EXPECT_NE(broken.output.find("could not load tavelune.mp3 (" + (fs::canonical(bin()) / "tavelune.mp3").string() +
                                 " does not play)"),
              std::string::npos)
        << broken.output;
}

TEST_F(RunsFromAnywhere, LooseDataFilesAreFoundBesideTheProgram)
{
    // The bare program carries no archive; its files lie beside it, the soundtrack among them.
    fs::copy_file(built("bin/tavelune"), bin() / "tavelune");
    for (const auto& f : fs::directory_iterator(built("data")))
        if (f.is_regular_file()) fs::copy_file(f.path(), bin() / f.path().filename());
    const auto r = play();
    EXPECT_EQ(r.exit_code, 0) << r.output;
}

// The program's own files live in its archive: a file found neither there nor loose is reported
// with what became of the archive and where loose files were sought.
TEST_F(RunsFromAnywhere, AMissingOrDamagedArchiveIsSaidSo)
{
    fs::copy_file(built("bin/tavelune"), bin() / "tavelune");
    const auto bare = play(" -nosound");
    EXPECT_EQ(bare.exit_code, 1) << bare.output;
    const std::string program = fs::canonical(bin() / "tavelune").string();
    EXPECT_NE(bare.output.find("not found: " + program +
                               " carries no archive, and no loose file was found in the current directory"),
              std::string::npos)
        << bare.output;

    // The packed program with its trailer overwritten: bytes after the program that are no archive.
    fs::remove(bin() / "tavelune");
    fs::copy_file(built("tavelune"), bin() / "tavelune");
    {
        std::fstream f(bin() / "tavelune", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(-16, std::ios::end);
        f.write("\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0\0", 16);
    }
    const auto damaged = play(" -nosound");
    EXPECT_EQ(damaged.exit_code, 1) << damaged.output;
    EXPECT_NE(damaged.output.find(program + " carries a damaged archive, and no loose file was found in"),
              std::string::npos)
        << damaged.output;
}

}  // namespace
