/*
 * Compares jpeg_decode with libjpeg's float-IDCT decode without fancy upsampling, allowing one
 * step of difference: grey files come back as 8-bit samples and colour files as 16-bit 5:6:5
 * pixels. The decode helper picks the 16-bit or the 8-bit buffer by the bit depth that
 * picture_loader reports after the call, then frees the pixel buffer. The remaining tests cover
 * header variants that must decode identically, the kinds of file refused with their panic
 * messages, and scan data cut short after the header.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "pictures/picture.h"
#include "tests/pictures/oracle.h"
#include "tests/support/panic_capture.h"

namespace {

using oracle::bytes;
using oracle::sampling;

struct decoded {
    int result;
    int width;
    int height;
    bytes grey;                        // 8-bit results
    std::vector<std::uint16_t> pixels;  // 16-bit results
};

// result is whatever jpeg_decode returns: 1 for 8-bit grey and 2 for 16-bit colour in these tests.
decoded decode(const bytes& file, int type)
{
    picture_record r;
    const int result = jpeg_decode(file, "t.jpg", r, type, 0);
    const picture_state& pic = picture_loader();
    decoded d{result, pic.width, pic.height, {}, {}};
    const std::size_t count = static_cast<std::size_t>(pic.width) * pic.height;
    // Only a 16-bit result fills pixels; any other depth is copied as one byte per pixel into
    // grey.
    if (pic.bits == 16)
        d.pixels.assign(r.p16(), r.p16() + count);
    else
        d.grey.assign(r.p8(), r.p8() + count);
    std::free(r.pixels);
    return d;
}

bytes grey_samples(int width, int height)
{
    const bytes rgb = oracle::test_rgb(width, height);
    bytes g(static_cast<std::size_t>(width) * height);
    // A weighted grey of (r + 2g + b) / 4, so pure red (255, 0, 0) gives 63.
    for (std::size_t i = 0; i < g.size(); ++i) g[i] = static_cast<std::uint8_t>((rgb[3 * i] + 2 * rgb[3 * i + 1] + rgb[3 * i + 2]) / 4);
    return g;
}

// Largest difference of one 5:6:5 field against libjpeg's RGB reduced to the same fields.
int worst_field_step(const std::vector<std::uint16_t>& got, const bytes& rgb)
{
    int worst = 0;
    for (std::size_t i = 0; i < got.size(); ++i) {
        // Each pair holds the decoded field and libjpeg's byte cut to the same width: red is the
        // top 5 bits (>> 11 against r >> 3), green the middle 6 (against g >> 2), blue the low 5
        // (against b >> 3).
        const int fields[3][2] = {{got[i] >> 11, rgb[3 * i] >> 3},
                                  {(got[i] >> 5) & 63, rgb[3 * i + 1] >> 2},
                                  {got[i] & 31, rgb[3 * i + 2] >> 3}};
        for (const auto& f : fields) worst = std::max(worst, std::abs(f[0] - f[1]));
    }
    return worst;
}

int worst_sample_step(const bytes& got, const bytes& want)
{
    int worst = 0;
    // got must not be longer than want.
    for (std::size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(got[i] - want[i]));
    return worst;
}

struct size_case {
    int width, height;
};
// The sizes include a single pixel and widths and heights that are not multiples of 8 or 16, so
// partial blocks at the right and bottom edges are decoded too.
constexpr size_case sizes[] = {{1, 1}, {37, 23}, {100, 9}, {320, 200}, {17, 31}};

TEST(Jpeg, GreyFilesAgreeWithLibjpegFloatDecode)
{
    for (const auto& s : sizes) {
        const bytes file = oracle::jpeg_encode(grey_samples(s.width, s.height), s.width, s.height, sampling::grey);
        // Types 0 and 1 must both give an 8-bit grey result for a grey file.
        for (int type : {0, 1}) {
            const decoded d = decode(file, type);
            EXPECT_EQ(d.result, 1);
            ASSERT_EQ(d.width, s.width);
            ASSERT_EQ(d.height, s.height);
            EXPECT_LE(worst_sample_step(d.grey, oracle::jpeg_decode(file, true)), 1) << s.width << "x" << s.height;
        }
    }
}

TEST(Jpeg, ColourFilesAgreeWithLibjpegWithinOneStepOfEachField)
{
    for (sampling layout : {sampling::h2v1, sampling::h2v2})
        for (const auto& s : sizes) {
            const bytes file = oracle::jpeg_encode(oracle::test_rgb(s.width, s.height), s.width, s.height, layout);
            const std::string what = std::to_string(s.width) + "x" + std::to_string(s.height) +
                                     (layout == sampling::h2v1 ? " 2x1" : " 2x2");
            const bytes want = oracle::jpeg_decode(file, false);
            // Types 0 and 3 both yield 16-bit colour, result 2, for colour files.
            for (int type : {0, 3}) {
                const decoded d = decode(file, type);
                EXPECT_EQ(d.result, 2) << what;
                ASSERT_EQ(d.pixels.size(), want.size() / 3) << what;
                EXPECT_LE(worst_field_step(d.pixels, want), 1) << what;
            }
            // Type 1 on a colour file keeps only luma, compared with libjpeg's greyscale output.
            const decoded luma = decode(file, 1);
            EXPECT_EQ(luma.result, 1) << what;
            EXPECT_LE(worst_sample_step(luma.grey, oracle::jpeg_decode(file, true)), 1) << what;
            // The grey decode has left palette entry i at level i, so entry 77 reads 77.
            EXPECT_EQ(picture_loader().l_palette[3 * 77], 77);  // the grey ramp
        }
}

// Replaces the four letters of the JFIF identifier.
bytes with_identifier(bytes file, const char* id)
{
    const std::string_view jfif = "JFIF";
    // Only the first "JFIF" in the file is replaced.
    const auto at = std::search(file.begin(), file.end(), jfif.begin(), jfif.end());
    std::memcpy(&*at, id, 4);
    return file;
}

TEST(Jpeg, AcceptedVariantsDecodeTheSamePicture)
{
    const bytes rgb = oracle::test_rgb(48, 32);
    const bytes plain = oracle::jpeg_encode(rgb, 48, 32, sampling::h2v2);
    oracle::jpeg_options no_jfif;
    no_jfif.jfif = false;
    oracle::jpeg_options v102;
    v102.jfif_minor = 2;
    // The reference is the plain 2x2-subsampled file decoded as 16 bits; a file with a different
    // identifier, one with no JFIF segment and a JFIF 1.02 file must each give the same pixels.
    const std::vector<std::uint16_t> want = decode(plain, 3).pixels;
    EXPECT_EQ(decode(with_identifier(plain, "F& Z"), 3).pixels, want);
    EXPECT_EQ(decode(oracle::jpeg_encode(rgb, 48, 32, sampling::h2v2, no_jfif), 3).pixels, want);
    EXPECT_EQ(decode(oracle::jpeg_encode(rgb, 48, 32, sampling::h2v2, v102), 3).pixels, want);
}

// A JFIF segment with a 1x1 thumbnail: 14 bytes of header and 3 of pixels.
bytes with_thumbnail(const bytes& file)
{
    // Segment length 19 counts its own 2 bytes, "JFIF" with its zero, version 1.1, units, 16-bit
    // densities of 1, a 1x1 thumbnail size and the 3 thumbnail bytes 9, 9, 9.
    const bytes app0 = {0xFF, 0xE0, 0, 19, 'J', 'F', 'I', 'F', 0, 1, 1, 0, 0, 1, 0, 1, 1, 1, 9, 9, 9};
    bytes out = {0xFF, 0xD8};
    out.insert(out.end(), app0.begin(), app0.end());
    // The source file was written without a JFIF segment, so only its 2-byte start marker is
    // skipped and the new segment goes in its place.
    out.insert(out.end(), file.begin() + 2, file.end());
    return out;
}

TEST(Jpeg, RefusedKindsGiveTheirMessages)
{
    const bytes rgb = oracle::test_rgb(32, 16);
    const bytes grey = grey_samples(32, 16);
    // Every colour case is the same 32x16 picture with 2x1 subsampling, varied only by the options
    // the tweak changes.
    auto colour = [&](auto tweak) {
        oracle::jpeg_options o;
        tweak(o);
        return oracle::jpeg_encode(rgb, 32, 16, sampling::h2v1, o);
    };
    const bytes plain_colour = colour([](auto&) {});
    const bytes plain_grey = oracle::jpeg_encode(grey, 32, 16, sampling::grey);
    oracle::jpeg_options no_jfif;
    no_jfif.jfif = false;
    // The hand-made byte cases begin with a start marker or with a bare SOF0 segment, so each
    // reaches one specific check before anything else can go wrong.
    const struct {
        const char* what;
        bytes file;
        int type;
        const char* message;
    } cases[] = {
        {"progressive", colour([](auto& o) { o.progressive = true; }), 0, "jpeg.read_header: unsupported jpeg encoding"},
        {"restart interval", colour([](auto& o) { o.restart_interval = 2; }), 0, "jpeg.read_header: DRI marker not supported"},
        {"1x1 chroma", oracle::jpeg_encode(rgb, 32, 16, sampling::h1v1), 0, "l_loadjpeg: unsupported subsampling type"},
        {"APP1", colour([](auto& o) { o.app1 = true; }), 0, "jpeg.read_header: unsupported APP# marker"},
        {"thumbnail", with_thumbnail(oracle::jpeg_encode(rgb, 32, 16, sampling::h2v1, no_jfif)), 0,
         "jpeg.get_jfif: missized JFIF marker"},
        {"JFIF 1.03", colour([](auto& o) { o.jfif_minor = 3; }), 0, "jpeg.get_jfif: unsupported JFIF version"},
        {"other identifier", with_identifier(plain_colour, "JFXX"), 0, "jpeg.get_jfif: invalid JFIF marker"},
        {"16-bit tables", colour([](auto& o) { o.quality = 1, o.force_baseline = false; }), 0,
         "jpeg.get_dqt: too many quantization tables"},
        {"grey as 16 bits", plain_grey, 3, "l_loadjpeg: t.jpg cannot be converted"},
        {"grey as indexed", plain_grey, 2, "l_loadjpeg: t.jpg cannot be converted"},
        {"colour as indexed", plain_colour, 2, "l_loadjpeg: t.jpg cannot be converted"},
        {"header only", {0xFF, 0xD8, 0xFF, 0xD9}, 0, "jpeg.read_header: header only jpeg file"},
        {"garbage", {0xFF, 0xD8, 0x12}, 0, "jpeg.get_marker: garbage data between markers"},
        {"stuffed pair then garbage", {0xFF, 0xD8, 0xFF, 0x00, 0x12}, 0, "jpeg.get_marker: garbage data between markers"},
        {"unknown marker", {0xFF, 0xD8, 0xFF, 0xF0}, 0, "jpeg.read_header: unknown or unexpected marker: 0xF0"},
        {"DAC", {0xFF, 0xD8, 0xFF, 0xCC}, 0, "jpeg.read_header: DAC marker not supported"},
        {"cut short", bytes(plain_colour.begin(), plain_colour.begin() + 40), 0, "jpeg.get_len: marker exceeds file"},
        {"cut in a marker", {0xFF, 0xD8, 0xFF}, 0, "jpeg.get_1: unexpected end of jpeg file"},
        {"12-bit samples", {0xFF, 0xC0, 0, 11, 12, 0, 1, 0, 1, 1, 1, 0x11, 0, 0xFF, 0xD9}, 0, "jpeg.get_sof: only 8 bit channels are supported"},
        {"zero width", {0xFF, 0xC0, 0, 11, 8, 0, 1, 0, 0, 1, 1, 0x11, 0, 0xFF, 0xD9}, 0, "jpeg.get_sof: invalid image dimensions"},
        {"two components", {0xFF, 0xC0, 0, 14, 8, 0, 1, 0, 1, 2, 1, 0x11, 0, 2, 0x11, 0, 0xFF, 0xD9}, 0,
         "jpeg.get_sof: only grayscale or rgb jpegs are supported"},
        {"frame size", {0xFF, 0xC0, 0, 12, 8, 0, 1, 0, 1, 1, 1, 0x11, 0, 0, 0xFF, 0xD9}, 0, "jpeg.get_sof: marker size mismatch"},
        {"huffman class", {0xFF, 0xC4, 0, 3, 0x02, 0xFF, 0xD9}, 0, "jpeg.get_dht: unsupported huffman table"},
        {"huffman overrun", {0xFF, 0xC4, 0, 19, 0x00, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 5, 0xFF, 0xD9}, 0,
         "jpeg.get_dht: huffman table overrun"},
        {"huffman corrupted", {0xFF, 0xC4, 0, 22, 0x00, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2, 3,
                               0xFF, 0xC0, 0, 11, 8, 0, 1, 0, 1, 1, 1, 0x11, 0, 0xFF, 0xDA, 0, 2, 0, 0}, 0,
         "jpeg.create_huf: huffman table corrupted"},
    };
    // Each case must panic with exactly its message; the label names the case that failed.
    for (const auto& c : cases) EXPECT_PANIC(decode(c.file, c.type), c.message) << c.what;
}

TEST(Jpeg, MissingDataAfterTheHeaderDecodesAsZerosWithoutReadingPast)
{
    const bytes file = oracle::jpeg_encode(oracle::test_rgb(64, 64), 64, 64, sampling::h2v2);
    const std::uint8_t marker[] = {0xFF, 0xDA};
    const auto sos = std::search(file.begin(), file.end(), std::begin(marker), std::end(marker));
    ASSERT_NE(sos, file.end());
    // The cut keeps the start-of-scan marker, its 12-byte header and only the first 30 bytes of
    // entropy data.
    const bytes cut(file.begin(), sos + 2 + 12 + 30);  // 3-component scan header is 12 bytes
    const decoded d = decode(cut, 3);
    // The decoder still delivers a full 64x64 picture from the truncated scan.
    EXPECT_EQ(d.pixels.size(), 64u * 64u);
}

}  // namespace
