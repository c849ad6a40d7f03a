// The wave and end scenes' loaders on the show's own data, and on sets where one file is wrong.
#include <gtest/gtest.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frame/scenes.h"
#include "scenes/late/end.h"
#include "scenes/late/wave.h"
#include "scenes/shared_pictures.h"
#include "tests/support/panic_capture.h"
#include "tests/support/pass_tables.h"
#include "tests/support/scratch_directory.h"
#include "tools/velmora/writers/gif_write.h"

namespace fs = std::filesystem;

namespace {

// Each test gets its own scratch directory holding copies of the four data files from the build's
// data directory, so a test can overwrite one file and leave the others valid.
class LateLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        pass_tables();
        for (const char* name : {"cross.gif", "wavemap.gif", "wffunc.exp", "whisper.jpg"})
            fs::copy_file(fs::path(TAVELUNE_BINARY_DIR) / "data" / name, dir_.path() / name);
    }
    // Truncating replaces the whole file, and binary mode writes the bytes exactly as given.
    void write(const char* name, const std::string& bytes)
    {
        std::ofstream(dir_.path() / name, std::ios::binary | std::ios::trunc) << bytes;
    }
    scratch_directory dir_{"tavelune-late-load"};
};

TEST_F(LateLoad, LoadsTheShowsFiles)
{
    wave_load();
    for (const wave_group& g : wave.groups) EXPECT_NE(g.fn, nullptr);
    end_load();
    // `ASSERT` stops the test here, before the comparison loop below reads through a null frame.
    for (const auto* f : end_frames) ASSERT_NE(f, nullptr);
    // Each version glows more: its pixels are never darker and somewhere brighter.
    for (int i = 1; i < 4; ++i) {
        int brighter = 0;
        // This counts pixels that differ from the previous version, so the test requires at least
        // 1001 changed pixels per step.
        for (int p = 0; p < 320 * 200; ++p) brighter += end_frames[i][p] != end_frames[i - 1][p];
        EXPECT_GT(brighter, 1000) << i;
    }
    // Leaves the global frame pointers null so later tests do not see this test's frames.
    for (auto*& f : end_frames) f = nullptr;
}

TEST_F(LateLoad, RefusesWrongFiles)
{
    const std::vector<std::uint8_t> pixels(128 * 256, 0);
    const std::array<std::uint8_t, 768> palette{};
    // An all-zero 128x256 GIF is a valid picture of the wrong size; both picture cases use it.
    const auto small = gif_encode(128, 256, pixels, palette);
    struct bad_file {
        const char* name;
        std::string bytes;
        std::string message;
    } cases[] = {
        {"cross.gif", {small.begin(), small.end()}, "wave_load: cross.gif is 128x256, not 256x256"},
        {"wavemap.gif", {small.begin(), small.end()}, "wave_load: wavemap.gif is 128x256, not 256x256"},
        {"wffunc.exp", "0 0 0 sin(x)\n0 0 0 x\n0 0 0 2*\n0 0 0 x\n", "script: parse error. (reading wffunc.exp)"},
        {"wffunc.exp", "0 0 0 sqrt(0-4)\n0 0 0 x\n0 0 0 x\n0 0 0 x\n", "script: evaluation error. (reading wffunc.exp)"},
    };
    for (const auto& c : cases) {
        // The good file is saved as "kept" and put back after each case, so each case breaks
        // exactly one file and the two formula cases each start from the show's file.
        fs::copy_file(dir_.path() / c.name, dir_.path() / "kept", fs::copy_options::overwrite_existing);
        write(c.name, c.bytes);
        EXPECT_PANIC(wave_load(), c.message) << c.name;
        fs::copy_file(dir_.path() / "kept", dir_.path() / c.name, fs::copy_options::overwrite_existing);
    }
}

}  // namespace
