// The Julia scene's loader on the show's own data, and on a set where one file is wrong.
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "frame/scenes.h"
#include "scenes/act2/julia.h"
#include "scenes/act2/particles.h"
#include "scenes/act2/planes.h"
#include "tests/support/panic_capture.h"
#include "tests/support/pass_tables.h"
#include "tests/support/scratch_directory.h"
#include "tools/velmora/writers/gif_write.h"

namespace fs = std::filesystem;

namespace {

const char* const julia_files[] = {"julia.vox",    "julienv.gif",  "planetex.gif", "partsys.gif",  "partstar.gif",
                                   "julitxt1.gif", "julitxt2.gif", "julitxt3.gif", "julitxt4.gif", "julifade.gif"};

// A scratch directory holding the show's files for the Julia scene.
class JuliaLoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        pass_tables();
        for (const char* name : julia_files)
            fs::copy_file(fs::path(TAVELUNE_BINARY_DIR) / "data" / name, dir_.path() / name);
        particles.count = 0;
    }
    void TearDown() override
    {
        particles.count = 0;
        drop_object();
    }
    // The show loads its object once and keeps it; a test that loads it again gives it back first.
    static void drop_object()
    {
        std::free(const_cast<std::uint8_t*>(julia.object.bytes));
        julia.object = {};
    }
    void write(const char* name, const std::vector<std::uint8_t>& bytes)
    {
        std::ofstream(dir_.path() / name, std::ios::binary | std::ios::trunc)
            .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    static std::vector<std::uint8_t> gif(int width, int height, std::uint8_t value)
    {
        const std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height, value);
        std::array<std::uint8_t, 768> palette{};
        return gif_encode(width, height, pixels, palette);
    }
    scratch_directory dir_{"tavelune-julia-load"};
};

TEST_F(JuliaLoad, LoadsTheShowsFiles)
{
    julia_load();
    EXPECT_EQ(julia.object.size, fs::file_size(dir_.path() / "julia.vox"));
    EXPECT_GT(particles.count, 1000);
    EXPECT_LT(particles.count, 2000);
    for (const auto* text : julia.texts) EXPECT_NE(text, nullptr);
    EXPECT_NE(plane_shade_table, nullptr);
    EXPECT_NE(vox_depth, nullptr);
}

TEST_F(JuliaLoad, RefusesFilesTheSceneWouldReadPastTheEndOf)
{
    struct bad_file {
        const char* name;
        std::vector<std::uint8_t> bytes;
        std::string message;
    } cases[] = {
        {"julienv.gif", gif(128, 128, 1), "julia_load: julienv.gif is 128x128, not 256x256"},
        {"planetex.gif", gif(256, 200, 1), "plane_load: planetex.gif is 256x200, not 256x256"},
        {"julitxt3.gif", gif(320, 100, 1), "julia_load: julitxt3.gif is 320x100, not 320x200"},
        {"julifade.gif", gif(160, 200, 1), "julia_load: julifade.gif is 160x200, not 320x200"},
        {"partstar.gif", gif(320, 200, 1), "too many particles"},
        {"julia.vox",
         {'v', 'o', 'x', 'e', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 12, 1},
         "vox_load: julia.vox: a move record is cut short at byte 18"},
    };
    for (const auto& c : cases) {
        fs::copy_file(dir_.path() / c.name, dir_.path() / "kept", fs::copy_options::overwrite_existing);
        write(c.name, c.bytes);
        particles.count = 0;
        EXPECT_PANIC(julia_load(), c.message) << c.name;
        drop_object();
        fs::copy_file(dir_.path() / "kept", dir_.path() / c.name, fs::copy_options::overwrite_existing);
    }
}

}  // namespace
