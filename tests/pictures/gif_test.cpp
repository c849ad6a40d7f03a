/*
 * Checks the GIF decoder against giflib: random indexed pictures are written by giflib, then
 * decoded both by gif_decode and by giflib, and size, pixels and the 768-byte palette must agree.
 * The decode helper runs gif_decode into a picture_record, then reads width, height and palette
 * from the state returned by picture_loader straight after the call, and frees the pixel buffer
 * itself. The remaining tests patch single bytes of a valid file to show which header fields the
 * decoder ignores, how grey conversion rewrites the palette, how surplus data is cut off, and
 * which broken files panic with which message.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "pictures/picture.h"
#include "tests/pictures/oracle.h"
#include "tests/support/panic_capture.h"

namespace {

using oracle::bytes;

// Without smooth, each pixel is seeded noise below 2^bits. With smooth, the index i/7 plus a
// random 0 or 1 is wrapped to the depth, giving long runs that LZW packs into long codes; for bits
// 3 and i 20, 20/7 is 2, so the pixel is 2 or 3. The palette is 3·2^bits random bytes, exactly
// what gif_encode reads.
oracle::indexed_picture random_picture(int width, int height, int bits, unsigned seed, bool smooth = false)
{
    std::mt19937 rng(seed);
    oracle::indexed_picture p{width, height, {}, {}};
    p.pixels.resize(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < p.pixels.size(); ++i)
        p.pixels[i] = static_cast<std::uint8_t>(smooth ? (i / 7 + rng() % 2) % (1u << bits) : rng() % (1u << bits));
    p.palette.resize(3u << bits);
    for (auto& c : p.palette) c = static_cast<std::uint8_t>(rng());
    return p;
}

struct decoded {
    int type;
    int width;
    int height;
    bytes pixels;
    bytes palette;
};

// type is passed through to gif_decode, and d.type holds its result: 2 for an indexed picture and
// 1 for grey in the tests below. Pixels are copied as one byte each, width times height of them,
// and l_palette is copied whole, 768 bytes.
decoded decode(const bytes& file, int type = 0)
{
    picture_record r;
    const int t = gif_decode(file, "t.gif", r, type, 0);
    const picture_state& pic = picture_loader();
    decoded d{t, pic.width, pic.height, bytes(r.p8(), r.p8() + static_cast<std::size_t>(pic.width) * pic.height),
              bytes(pic.l_palette.begin(), pic.l_palette.end())};
    std::free(r.pixels);
    return d;
}

void expect_same_as_giflib(const bytes& file, const char* what)
{
    const oracle::indexed_picture want = oracle::gif_decode(file);
    const decoded got = decode(file);
    // Type 0 on a colour GIF gives result 2 and leaves the file's indices untouched, so the pixels
    // compare directly with giflib's raster.
    EXPECT_EQ(got.type, 2) << what;
    ASSERT_EQ(got.width, want.width) << what;
    ASSERT_EQ(got.height, want.height) << what;
    EXPECT_EQ(got.pixels, want.pixels) << what;
    bytes palette = want.palette;
    palette.resize(768, 0);  // entries beyond the file's table are black
    EXPECT_EQ(got.palette, palette) << what;
}

TEST(Gif, AgreesWithGiflibForEveryDepthAndOddSizes)
{
    const struct {
        int width, height, bits;
        bool smooth;
    } cases[] = {
        {1, 1, 1, false},   {13, 7, 1, false},   {31, 17, 2, false}, {17, 33, 3, true},  {64, 3, 4, false},
        {99, 41, 5, false}, {101, 57, 6, true},  {127, 63, 7, false},
        // 8 bits of noise fills the 4096-entry table several times: 12-bit codes and clear codes
        // in the middle of the data.
        {317, 203, 8, false}, {256, 256, 8, true},
    };
    // Every case gets its own seed, so no two pictures share their noise.
    unsigned seed = 1;
    for (const auto& c : cases) {
        const bytes file = oracle::gif_encode(random_picture(c.width, c.height, c.bits, seed++, c.smooth), c.bits);
        const std::string what = std::to_string(c.width) + "x" + std::to_string(c.height) + " " + std::to_string(c.bits) + " bits";
        expect_same_as_giflib(file, what.c_str());
    }
}

// The first six bytes become "F& xyz" and the pixels and palette must not change; restoring the
// signature as GIF89a must decode the same again.
TEST(Gif, ThePrivateSignatureDecodesLikeGif)
{
    bytes file = oracle::gif_encode(random_picture(40, 30, 8, 5), 8);
    const decoded plain = decode(file);
    file[0] = 'F', file[1] = '&', file[2] = ' ', file[3] = 'x', file[4] = 'y', file[5] = 'z';
    const decoded private_form = decode(file);
    EXPECT_EQ(private_form.pixels, plain.pixels);
    EXPECT_EQ(private_form.palette, plain.palette);
    file[3] = '8', file[4] = '9', file[5] = 'a';
    file[0] = 'G', file[1] = 'I', file[2] = 'F';
    EXPECT_EQ(decode(file).pixels, plain.pixels);
}

TEST(Gif, TheTableAndInterlaceFlagsAreNotLookedAt)
{
    bytes file = oracle::gif_encode(random_picture(20, 10, 8, 9), 8);
    const decoded plain = decode(file);
    // Offset 10 is the logical screen's flag byte, and bit 7 is the global table flag.
    file[10] &= 0x7F;            // no global table, but its size bits still say 256 entries
    // 13 header bytes plus a 768-byte table of 256 entries reach the image descriptor, whose ninth
    // byte after ',' holds the flags; 0x40 is the interlace bit.
    file[13 + 768 + 9] |= 0x40;  // interlaced: rows come out in file order all the same
    const decoded flagged = decode(file);
    EXPECT_EQ(flagged.pixels, plain.pixels);
    EXPECT_EQ(flagged.palette, plain.palette);
}

TEST(Gif, GreyPicturesTakeTheLuminanceAndLeaveTheGreyRamp)
{
    // The palette gives entry 0 as (100, 50, 200) and entry 1 as (255, 0, 0), so each pixel's grey
    // value is its entry's luminance.
    oracle::indexed_picture p = random_picture(4, 1, 1, 3);
    p.pixels = {0, 1, 1, 0};
    p.palette = {100, 50, 200, 255, 0, 0};
    const decoded d = decode(oracle::gif_encode(p, 1), 1);
    EXPECT_EQ(d.type, 1);
    // trunc(0.299 r + 0.587 g + 0.114 b): 82.05 and 76.245
    EXPECT_EQ(d.pixels, (bytes{82, 76, 76, 82}));
    // After a grey decode every palette entry i holds grey level i; checking the green byte of
    // each entry is enough to see the ramp.
    for (int i = 0; i < 256; ++i) ASSERT_EQ(d.palette[3 * i + 1], i);
    std::uint8_t six[768];
    // l_palette6 reduces the 8-bit ramp to 6 bits by shifting right by 2: 255 becomes 63 and 130
    // becomes 32.
    l_palette6(six);
    EXPECT_EQ(six[3 * 255], 63);
    EXPECT_EQ(six[3 * 130 + 2], 130 >> 2);
}

TEST(Gif, TooMuchImageDataStopsAtTheLastPixel)
{
    const oracle::indexed_picture p = random_picture(16, 16, 8, 11);
    bytes file = oracle::gif_encode(p, 8);
    // The descriptor's height sits after ',' plus two 16-bit position fields and the 16-bit width,
    // seven bytes in; the low byte reads 16 here.
    const std::size_t height_at = 13 + 768 + 7;
    ASSERT_EQ(file[height_at], 16);
    // The file now claims 5 rows while its data holds 16; the decoder must keep the first 80
    // pixels and stop there.
    file[height_at] = 5;
    const decoded d = decode(file);
    EXPECT_EQ(d.height, 5);
    EXPECT_EQ(d.pixels, bytes(p.pixels.begin(), p.pixels.begin() + 16 * 5));
}

TEST(Gif, AFirstCodeAfterClearThatIsNotDefinedGivesPixelZero)
{
    // 2x1 picture, m = 2: clear (4), code 6 (undefined: slot is 6), then 1, end (5). 3-bit codes,
    // packed from the lowest bit -> bytes 0x74 0x0A.
    bytes file = {'G', 'I', 'F', '8', '7', 'a', 2, 0, 1, 0, 0x80, 0, 0};
    file.insert(file.end(), {0, 0, 0, 255, 255, 255});
    // Image descriptor at 0,0 of 2x1 with no local table, minimum code size 2, one two-byte
    // sub-block, the zero-length terminator and the ';' trailer.
    file.insert(file.end(), {',', 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 2, 0x74, 0x0A, 0, ';'});
    EXPECT_EQ(decode(file).pixels, (bytes{0, 1}));
}

TEST(Gif, BadFilesAreFatalWithTheirMessages)
{
    const bytes good = oracle::gif_encode(random_picture(8, 8, 2, 4), 2);
    // 13 header bytes, a 2-bit table of 12 bytes and the 10-byte image descriptor lead to the
    // minimum code size byte.
    const std::size_t m_at = 13 + 12 + 10;
    ASSERT_EQ(good[m_at], 2);
    // Returns a copy of the good file with one byte changed, leaving good intact for the other
    // cases.
    auto with = [&](std::size_t at, std::uint8_t value) {
        bytes b = good;
        b[at] = value;
        return b;
    };
    const struct {
        const char* what;
        bytes file;
        int type;
        const char* message;
    } cases[] = {
        {"type 3", good, 3, "l_loadgif: t.gif cannot be converted"},
        {"type 4", good, 4, "l_loadgif: t.gif cannot be converted"},
        {"signature", with(0, 'X'), 0, "l_loadgif: t.gif is not a GIF file"},
        {"code size 1", with(m_at, 1), 0, "l_loadgif: t.gif has size problems"},
        {"code size 10", with(m_at, 10), 0, "l_loadgif: t.gif has size problems"},
        {"cut in the header", bytes(good.begin(), good.begin() + 20), 0, "gif.getb: unexpected end of gif file"},
        {"cut in the data", bytes(good.begin(), good.end() - 4), 0, "gif.getb: unexpected end of gif file"},
        {"code beyond the next slot", {'G', 'I', 'F', '8', '7', 'a', 2, 0, 1, 0, 0x80, 0, 0, 0, 0, 0, 1, 1, 1,
                                       ',', 0, 0, 0, 0, 2, 0, 1, 0, 0, 2, 2, 0xCC, 0x01, 0},  // clear, 1, 7
         0, "l_loadgif: t.gif has an invalid code"},
    };
    // Each case must panic with exactly its message; the label names the case that failed.
    for (const auto& c : cases) EXPECT_PANIC(decode(c.file, c.type), c.message) << c.what;
}

}  // namespace
