// The picture writers against decoders nobody here wrote (giflib, libjpeg), and against the narrow
// layouts the show's own decoders accept.
#include <gtest/gtest.h>

#include <cstdio>
#include <jpeglib.h>

#include <cmath>
#include <functional>
#include <string>

#include "tests/gen/gif_oracle.h"
#include "tools/velmora/gen/image.h"
#include "tools/velmora/writers/gif_write.h"
#include "tools/velmora/writers/jpeg_write.h"
#include "tools/velmora/writers/rix_write.h"

namespace {

// Builds a full 256-entry palette of 768 bytes from a fixed formula. Every run gets the same
// bytes, and they are not a plain ramp, so a table written shifted or truncated would not match
// the one read back.
std::array<std::uint8_t, 768> test_palette()
{
    std::array<std::uint8_t, 768> p{};
    for (int i = 0; i < 768; ++i) p[i] = static_cast<std::uint8_t>((i * 37) ^ (i >> 3));
    return p;
}

// One picture to write. `what` becomes the test's name suffix. `pixel` is called once per pixel in
// row-major order with one shared random source, so the random cases are the same on every run.
struct gif_case {
    const char* what;
    int width, height;
    std::function<std::uint8_t(int x, int y, gen_random&)> pixel;
};

class gif_writer : public ::testing::TestWithParam<gif_case> {};

TEST_P(gif_writer, giflib_reads_back_every_pixel_and_the_palette)
{
    const auto& c = GetParam();
    // A fixed seed, so the noise cases hand the writer identical pixels on every run.
    gen_random random(7);
    std::vector<std::uint8_t> pixels;
    // y runs in the outer loop, so pixel (x, y) sits at y * width + x, which is the order
    // `back.pixels` is compared in.
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) pixels.push_back(c.pixel(x, y, random));
    const auto palette = test_palette();
    const auto bytes = gif_encode(c.width, c.height, pixels, palette);
    // An independent decoder reads the bytes back. GIF is lossless, so pixels and palette must
    // match exactly, not just closely.
    const oracle_gif back = oracle_decode_gif(bytes);
    ASSERT_TRUE(back.ok);
    EXPECT_EQ(back.width, c.width);
    EXPECT_EQ(back.height, c.height);
    EXPECT_EQ(back.pixels, pixels);
    EXPECT_EQ(back.palette, palette);
}

INSTANTIATE_TEST_SUITE_P(
    pictures, gif_writer,
    ::testing::Values(
        gif_case{"one_pixel", 1, 1, [](int, int, gen_random&) { return std::uint8_t{200}; }},
        gif_case{"flat_field_long_runs", 320, 200, [](int, int, gen_random&) { return std::uint8_t{0}; }},
        // Random bytes fill the 4096 codes again and again: clear codes and 12-bit codes.
        gif_case{"noise_fills_the_table", 256, 256, [](int, int, gen_random& r) { return static_cast<std::uint8_t>(r.next() >> 24); }},
        gif_case{"few_colours_mostly_repeats", 384, 328, [](int x, int y, gen_random& r) {
                     // Four base indices 0..3 in 7x5 blocks. When `below(50)` yields 0, 200 is
                     // added, so most runs repeat while the string table still meets the odd new
                     // pair.
                     return static_cast<std::uint8_t>(((x / 7) ^ (y / 5)) % 4 + (r.below(50) == 0 ? 200 : 0));
                 }},
        gif_case{"gradient", 256, 512, [](int x, int y, gen_random&) { return static_cast<std::uint8_t>((x + y) & 255); }},
        gif_case{"odd_width", 21, 13, [](int x, int y, gen_random&) { return static_cast<std::uint8_t>(x * y); }}),
    [](const auto& info) { return std::string(info.param.what); });

// Fixed offsets: a 6-byte signature, then a 7-byte screen descriptor whose packed byte is at 10.
// 0xF7 sets the global-table flag with size field 7, giving 2^(7+1) = 256 entries. The 768 palette
// bytes start at 13, so the image descriptor begins at 781.
TEST(gif_writer_layout, one_image_right_after_the_global_table_without_extensions)
{
    const std::vector<std::uint8_t> pixels(20 * 12, 1);
    const auto bytes = gif_encode(20, 12, pixels, test_palette());
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), "GIF87a");
    EXPECT_EQ(bytes[10], 0xF7);            // global table of 256 entries
    EXPECT_EQ(bytes[13 + 768], ',');       // the image descriptor follows at once
    EXPECT_EQ(bytes[13 + 768 + 9], 0x00);  // no local table, not interlaced
    EXPECT_EQ(bytes[13 + 768 + 10], 8);    // minimum code size, within 2..9
    // The last byte is the GIF trailer.
    EXPECT_EQ(bytes.back(), ';');
    EXPECT_EQ(bytes[bytes.size() - 2], 0);  // the data ends with an empty sub-block
}

// A 10-byte header plus the 768-byte palette makes 778 bytes before the pixels. Width 3 and height
// 2 are little-endian at 4 and 6. The palette is stored at six bits: 255 >> 2 = 63 at byte 10, and
// 7 >> 2 = 1 at byte 10 + 5.
TEST(rix_writer_layout, header_palette_in_six_bits_and_pixels)
{
    const std::vector<std::uint8_t> pixels = {1, 2, 3, 4, 5, 6};
    std::array<std::uint8_t, 768> palette{};
    palette[0] = 255;
    palette[5] = 7;
    const auto bytes = rix_encode(3, 2, pixels, palette);
    ASSERT_EQ(bytes.size(), 3u * 2u + 778u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "RIX");
    EXPECT_EQ(bytes[4] | bytes[5] << 8, 3);
    EXPECT_EQ(bytes[6] | bytes[7] << 8, 2);
    EXPECT_EQ(bytes[10], 63);
    EXPECT_EQ(bytes[15], 1);
    EXPECT_EQ(std::vector<std::uint8_t>(bytes.begin() + 778, bytes.end()), pixels);
}

// The markers of a JPEG file, in order, with their payloads.
struct jpeg_segment {
    int marker;
    std::vector<std::uint8_t> payload;
};
// Splits the segments after SOI. Each one is 0xFF, a marker byte, and a big-endian length that
// counts itself but not the marker. The payload is therefore `at + 4` up to `at + 2 + len`. For
// example, a DQT with length 67 has a 65-byte payload. The walk stops at SOS (0xDA), after which
// entropy-coded data follows without a length. It also stops at a byte other than 0xFF or when
// fewer than 4 bytes remain.
std::vector<jpeg_segment> jpeg_segments(const std::vector<std::uint8_t>& b)
{
    std::vector<jpeg_segment> out;
    std::size_t at = 2;  // after SOI
    while (at + 4 <= b.size() && b[at] == 0xFF) {
        const int marker = b[at + 1];
        const std::size_t len = static_cast<std::size_t>(b[at + 2] << 8 | b[at + 3]);
        out.push_back({marker, std::vector<std::uint8_t>(b.begin() + static_cast<long>(at + 4), b.begin() + static_cast<long>(at + 2 + len))});
        if (marker == 0xDA) break;
        at += 2 + len;
    }
    return out;
}

// The usual libjpeg sequence: create, memory source, header, start, then one scanline at a time
// into row `output_scanline` of `out`, then finish and destroy. Errors go through the
// `jpeg_std_error` handler, whose default ends the process.
std::vector<std::uint8_t> libjpeg_decode(const std::vector<std::uint8_t>& bytes, int& width, int& height, int& components)
{
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, bytes.data(), bytes.size());
    jpeg_read_header(&cinfo, TRUE);
    jpeg_start_decompress(&cinfo);
    width = static_cast<int>(cinfo.output_width);
    height = static_cast<int>(cinfo.output_height);
    components = cinfo.output_components;
    std::vector<std::uint8_t> out(static_cast<std::size_t>(width) * height * components);
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = out.data() + static_cast<std::size_t>(cinfo.output_scanline) * width * components;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    return out;
}

// Computes PSNR = 10·log10(255² / MSE) over all bytes, assuming equal sizes. For example, an MSE
// of 26 gives about 34.0 dB. The MSE is floored at 1e-9, so identical buffers give about 138 dB
// instead of dividing by zero.
double psnr(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b)
{
    double sum = 0.0;
    for (std::size_t i = 0; i < a.size(); ++i) sum += (a[i] - b[i]) * (a[i] - b[i]);
    return 10.0 * std::log10(255.0 * 255.0 / std::max(sum / static_cast<double>(a.size()), 1e-9));
}

// `luma_v` is the vertical sampling factor expected on the first SOF component; the horizontal
// factor is always expected to be 2 for colour.
struct jpeg_case {
    const char* what;
    int width, height, components;
    jpeg_sampling sampling;
    int luma_v;  // expected vertical luma factor
};

class jpeg_writer : public ::testing::TestWithParam<jpeg_case> {};

TEST_P(jpeg_writer, stays_in_the_decoders_subset_and_decodes_close_to_the_source)
{
    const auto& c = GetParam();
    // Interleaved samples, row-major. The second channel is scaled by 0.7 so the channels differ.
    const gen_field f = gen_noise(c.width, c.height, 4, 3, 0.5f, 11);
    std::vector<std::uint8_t> source;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x)
            for (int k = 0; k < c.components; ++k)
                source.push_back(static_cast<std::uint8_t>(std::lround(f.at(x, y) * 255.0f * (k == 1 ? 0.7f : 1.0f))));
    const auto bytes = c.components == 3 ? jpeg_encode_rgb(c.width, c.height, source, c.sampling, 90)
                                         : jpeg_encode_grey(c.width, c.height, source, 90);
    ASSERT_GE(bytes.size(), 4u);
    EXPECT_EQ(bytes[0], 0xFF);
    EXPECT_EQ(bytes[1], 0xD8);
    bool saw_jfif = false, saw_sof = false;
    for (const auto& s : jpeg_segments(bytes)) {
        SCOPED_TRACE(s.marker);
        // Only baseline SOF0, DHT, DQT, SOS, APP0 and COM may appear before the scan; restart
        // intervals and other APP segments are rejected.
        EXPECT_FALSE(s.marker == 0xDD) << "restart interval";
        EXPECT_FALSE(s.marker >= 0xE1 && s.marker <= 0xEF) << "APPn other than JFIF";
        EXPECT_TRUE(s.marker == 0xC0 || s.marker == 0xC4 || s.marker == 0xDB || s.marker == 0xDA || s.marker == 0xE0 ||
                    s.marker == 0xFE);
        if (s.marker == 0xE0) {
            saw_jfif = true;
            // A 14-byte APP0 holds identifier 5, version 2, units 1, densities 4 and thumbnail
            // size 2 with no thumbnail pixels. Byte 5 is the major version and byte 6 the minor.
            ASSERT_EQ(s.payload.size(), 14u);  // no thumbnail
            EXPECT_EQ(std::string(s.payload.begin(), s.payload.begin() + 5), std::string("JFIF\0", 5));
            EXPECT_EQ(s.payload[5], 1);
            EXPECT_LT(s.payload[6], 3);
        }
        if (s.marker == 0xC0) {
            saw_sof = true;
            // SOF0 payload layout: precision, height (2 bytes), width (2 bytes), count at 5, then
            // 3 bytes per component. That places the sampling bytes at 7, 10 and 13. Chroma is
            // expected at 1x1 and luma at 2 x `luma_v`.
            EXPECT_EQ(s.payload[0], 8);
            ASSERT_EQ(s.payload[5], c.components);
            if (c.components == 3) {
                EXPECT_EQ(s.payload[7], 0x20 | c.luma_v);
                EXPECT_EQ(s.payload[10], 0x11);
                EXPECT_EQ(s.payload[13], 0x11);
            } else {
                EXPECT_EQ(s.payload[7], 0x11);
            }
        }
        if (s.marker == 0xDB) {
            // Steps 65 bytes at a time, one byte of precision and id then 64 entries, which
            // assumes 8-bit tables. A value of at most 1 means precision 0 and table 0 or 1.
            for (std::size_t at = 0; at < s.payload.size(); at += 65) EXPECT_LE(s.payload[at], 1) << "8-bit tables 0 and 1 only";
        }
        if (s.marker == 0xC4)
            for (std::size_t at = 0; at < s.payload.size();) {
                // The class/id byte must name a DC or AC table, 0 or 1. Then come 16 counts whose
                // sum is the number of symbol bytes, so the next table starts at 17 + sum.
                const int tc = s.payload[at];
                EXPECT_TRUE(tc == 0x00 || tc == 0x10 || tc == 0x01 || tc == 0x11);
                int sum = 0;
                for (int k = 1; k <= 16; ++k) sum += s.payload[at + static_cast<std::size_t>(k)];
                at += 17 + static_cast<std::size_t>(sum);
            }
    }
    EXPECT_TRUE(saw_jfif);
    EXPECT_TRUE(saw_sof);
    int w = 0, h = 0, comps = 0;
    const auto back = libjpeg_decode(bytes, w, h, comps);
    ASSERT_EQ(w, c.width);
    ASSERT_EQ(h, c.height);
    ASSERT_EQ(comps, c.components);
    // 34 dB at quality 90 allows an MSE of up to about 26.
    EXPECT_GT(psnr(source, back), 34.0);
}

// Four cases. The 100x37 one uses 2x2 sampling, where each block of blocks covers 16x16 pixels:
// 100 is 6·16 + 4 and 37 is 2·16 + 5, so the last column and the last row of blocks are only
// partly filled. The grey case names h2v1, but jpeg_encode_grey never receives it.
INSTANTIATE_TEST_SUITE_P(pictures, jpeg_writer,
                         ::testing::Values(jpeg_case{"colour_2x1", 320, 200, 3, jpeg_sampling::h2v1, 1},
                                           jpeg_case{"colour_2x2", 256, 256, 3, jpeg_sampling::h2v2, 2},
                                           jpeg_case{"colour_2x2_partial_mcus", 100, 37, 3, jpeg_sampling::h2v2, 2},
                                           jpeg_case{"grey", 100, 60, 1, jpeg_sampling::h2v1, 1}),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
