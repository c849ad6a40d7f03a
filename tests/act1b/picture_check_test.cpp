/*
 * Checks that load_picture8 refuses a GIF of the wrong size with a panic naming the caller and the
 * file, and that its final flag turns the height into a minimum. Each test writes small
 * single-colour GIFs with gif_encode and loads them back.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <filesystem>
#include <fstream>
#include <vector>

#include "pictures/sized.h"
#include "tests/act1b/act1b_fixture.h"
#include "tests/support/panic_capture.h"
#include "tools/velmora/writers/gif_write.h"

#include "tests/support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;

// Loose GIF files in a directory of this process, read as the loaders read them.
class PictureCheckTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        act1b_tables();
    }
    // Writes a width by height GIF whose pixels are all 3, with an all-zero palette, under the
    // given name in the current directory.
    static void write_gif(const char* name, int width, int height)
    {
        const std::vector<std::uint8_t> pixels(static_cast<std::size_t>(width) * height, 3);
        const std::array<std::uint8_t, 768> palette{};
        const auto bytes = gif_encode(width, height, pixels, palette);
        std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    scratch_directory scratch_{"act1b_pictures"};
};

TEST_F(PictureCheckTest, APictureOfTheWrongSizeIsFatalAndNamed)
{
    write_gif("vt_hmap.gif", 256, 128);
    EXPECT_PANIC(load_picture8("tunnel_load", "vt_hmap.gif", 16, 256, 256), "tunnel_load: vt_hmap.gif is 256x128, not 256x256");
    write_gif("livemap.gif", 320, 100);
    // With the trailing true, 110 is a least row count, so 100 rows is still fatal and the message
    // reads "at least".
    EXPECT_PANIC(load_picture8("tunnel_load", "livemap.gif", 2, 320, 110, true),
                 "tunnel_load: livemap.gif is 320x100, not 320 wide with at least 110 rows");
    write_gif("livefade.gif", 320, 120);
    const std::uint8_t* taller = load_picture8("tunnel_load", "livefade.gif", 2, 320, 110, true);
    // A taller picture loads whole: row 119, past the 110 asked for, still holds the written value
    // 3.
    EXPECT_EQ(taller[320 * 119], 3);
}

}  // namespace
