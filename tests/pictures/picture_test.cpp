/*
 * Loads picture files through l_loadpic, which picks the GIF, RIX or JPEG decoder by file
 * extension in any letter case, and checks the RIX format: indices kept, 6-bit palette shifted up
 * to 8 bits, grey conversion, and panics for damaged files. Each PictureFiles test opens an
 * archive at a path that does not exist, then writes files with put and reads them by the same
 * name with load. The remaining tests cover colortable_build, which turns a 6-bit palette into
 * 16-bit engine pixels on the engine heap, and the 8- and 6-bit palette copies.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "pictures/picture.h"
#include "resources/archive.h"
#include "resources/heap.h"
#include "tests/pictures/oracle.h"
#include "tests/support/panic_capture.h"

#include "tests/support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;
using oracle::bytes;

// Layout: four signature bytes, little-endian 16-bit width and height, two bytes 0xAB 0xCD, 256
// palette entries of (i & 63, 63, 1), then width·height pixels of i·5 kept to one byte. A 2x2 file
// is 10 + 768 + 4 = 782 bytes.
bytes rix_file(int width, int height, const char* signature = "RIX3")
{
    bytes f = {static_cast<std::uint8_t>(signature[0]), static_cast<std::uint8_t>(signature[1]),
               static_cast<std::uint8_t>(signature[2]), static_cast<std::uint8_t>(signature[3]),
               static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(width >> 8),
               static_cast<std::uint8_t>(height), static_cast<std::uint8_t>(height >> 8), 0xAB, 0xCD};
    for (int i = 0; i < 256; ++i) f.insert(f.end(), {static_cast<std::uint8_t>(i & 63), 63, 1});
    for (int i = 0; i < width * height; ++i) f.push_back(static_cast<std::uint8_t>(i * 5));
    return f;
}

// Loose picture files in a directory of their own, loaded through l_loadpic by name.
class PictureFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        open_archive("/nonexistent");
    }
    static void put(const char* name, const bytes& b)
    {
        std::ofstream(name, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
    }
    static bytes load(const char* name, int type, int* result = nullptr)
    {
        picture_record r;
        const int t = l_loadpic(name, r, type, 0);
        if (result) *result = t;
        const picture_state& pic = picture_loader();
        // The byte count follows the loaded depth, width·height·bits/8, so 8-bit and 16-bit
        // results are copied whole.
        bytes out(r.p8(), r.p8() + static_cast<std::size_t>(pic.width) * pic.height * (pic.bits / 8));
        std::free(r.pixels);
        return out;
    }

    // Scratch directory that holds the files written by put for the length of a test.
    scratch_directory scratch_{"tavelune_pictures"};
};

TEST_F(PictureFiles, TheExtensionPicksTheDecoderInAnyCase)
{
    oracle::indexed_picture gif{3, 2, {0, 1, 1, 0, 1, 0}, {0, 0, 0, 9, 9, 9, 0, 0, 0, 0, 0, 0}};
    put("START0.GIF", oracle::gif_encode(gif, 2));
    put("start0.gif", oracle::gif_encode(gif, 2));
    put("pic.Rix", rix_file(2, 2));
    put("pic.scx", rix_file(2, 2));
    put("photo.JpG", oracle::jpeg_encode(bytes(16 * 8, 128), 16, 8, oracle::sampling::grey));
    // Upper- and lower-case names of the same GIF must both decode to its indices.
    for (const char* name : {"START0.GIF", "start0.gif"}) EXPECT_EQ(load(name, 0), gif.pixels) << name;
    // .Rix and .scx both reach the RIX decoder; the pixels 0, 5, 10, 15 come straight from the
    // file.
    for (const char* name : {"pic.Rix", "pic.scx"}) EXPECT_EQ(load(name, 0), (bytes{0, 5, 10, 15})) << name;
    int result = 0;
    EXPECT_EQ(load("photo.JpG", 0, &result).size(), 16u * 8u);
    EXPECT_EQ(result, 1);

    // A name with no extension and the four-letter .jpeg are both refused by name.
    EXPECT_PANIC(load("picture", 0), "l_loadpic: unidentified picture picture");
    EXPECT_PANIC(load("photo.jpeg", 0), "l_loadpic: unidentified picture photo.jpeg");
    EXPECT_PANIC(load("absent.gif", 0), "l_loadfile: absent.gif not found");
}

TEST_F(PictureFiles, RixPicturesKeepTheirIndicesAndWidenThePaletteByShifting)
{
    put("a.rix", rix_file(3, 2, "RIX9"));  // the fourth signature byte is not looked at
    int result = 0;
    EXPECT_EQ(load("a.rix", 0, &result), (bytes{0, 5, 10, 15, 20, 25}));
    EXPECT_EQ(result, 2);
    const picture_state& pic = picture_loader();
    EXPECT_EQ(pic.width, 3);
    EXPECT_EQ(pic.height, 2);
    // Palette bytes are shifted left by 2, so 63 becomes 252 and 1 becomes 4; entry 5 is (5, 63,
    // 1), which becomes (20, 252, 4).
    EXPECT_EQ(pic.l_palette[3 * 63], 252);  // 63 becomes 252, not 255
    EXPECT_EQ(pic.l_palette[3 * 5 + 1], 252);
    EXPECT_EQ(pic.l_palette[3 * 5 + 2], 4);

    // Grey: pixel 1 is entry 5, (20, 252, 4): trunc(0.299 * 20 + 0.587 * 252 + 0.114 * 4) = 154
    EXPECT_EQ(load("a.rix", 1, &result)[1], 154);
    EXPECT_EQ(result, 1);
    // After the grey load the palette is the grey ramp, entry i holding level i.
    EXPECT_EQ(pic.l_palette[3 * 200], 200);
}

TEST_F(PictureFiles, BadRixFilesAreFatal)
{
    // The file length must equal header, palette and pixels exactly: one byte too many and one too
    // few both count as damage.
    bytes long_file = rix_file(2, 2);
    long_file.push_back(0);
    put("long.rix", long_file);
    bytes short_file = rix_file(2, 2);
    short_file.pop_back();
    put("short.rix", short_file);
    // Nine bytes, shorter than the 10-byte header, and a wrong signature are both reported as not
    // a RIX file.
    put("tiny.rix", {'R', 'I', 'X', '3', 1, 0, 1, 0, 0});
    put("other.rix", rix_file(2, 2, "GIF8"));
    put("good.rix", rix_file(2, 2));
    EXPECT_PANIC(load("long.rix", 0), "l_loadrix: long.rix is a damaged file");
    EXPECT_PANIC(load("short.rix", 0), "l_loadrix: short.rix is a damaged file");
    EXPECT_PANIC(load("tiny.rix", 0), "l_loadrix: tiny.rix is not a RIX file");
    EXPECT_PANIC(load("other.rix", 0), "l_loadrix: other.rix is not a RIX file");
    // Type 3 (16-bit) cannot be produced from a RIX picture.
    EXPECT_PANIC(load("good.rix", 3), "l_loadrix: good.rix cannot be converted");
}

TEST(ColourTable, SixBitPalettesBecomeEnginePixels)
{
    h_init(1 << 16);
    std::uint8_t palette6[768] = {};
    const std::uint8_t entries[][3] = {{63, 63, 63}, {1, 1, 1}, {62, 0, 0}, {0, 0, 33}};
    std::memcpy(palette6, entries, sizeof entries);
    std::uint16_t* table = nullptr;
    h_alloc(1, 1);
    // colortable_build returns the pointer just past the 768 palette bytes it read.
    EXPECT_EQ(colortable_build(palette6, &table, 9), palette6 + 768);
    // The table must start on a 512-byte boundary of the heap.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(table) % 512, 0u);
    EXPECT_EQ(table[0], 0xFFFF);
    // 6-bit red and blue are halved into 5-bit fields and green keeps its 6 bits: (1, 1, 1)
    // becomes green 1 at bit 5, (62, 0, 0) red 31, and (0, 0, 33) blue 16.
    EXPECT_EQ(table[1], 0x0020);  // red and blue lose their lowest bit
    EXPECT_EQ(table[2], 31 << 11);
    EXPECT_EQ(table[3], 16);
    h_done();
}

TEST(Palette, CopiesInEightAndSixBits)
{
    // With the grey ramp set, both copies must show entry i as level i, the 6-bit one as i >> 2.
    l_greyramp();
    std::uint8_t p8[768], p6[768];
    EXPECT_EQ(l_palette8(p8), 768);
    l_palette6(p6);
    for (int i = 0; i < 256; ++i) {
        ASSERT_EQ(p8[3 * i + 2], i);
        ASSERT_EQ(p6[3 * i], i >> 2);
    }
}

}  // namespace
