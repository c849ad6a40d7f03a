/*
 * Checks the converters from the engine's 16-bit 5-6-5 layout to each display layout found by
 * dx_findconverter against values computed here. It also checks the saturating adds sat_add16 and
 * sat_add8, or16 and smooth16 over 320x200 frames. Each vector path chosen through passes_vector
 * is compared to a word-by-word reference. Tests that change passes_vector set it back to avx512
 * at their end.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "platform/pixel_format.h"
#include "tests/support/vector_paths.h"

namespace {

// Expected value of one engine pixel in each display layout, computed here from the channel
// values rather than through the converters' tables.
struct channels {
    unsigned r, g, b;
};
// For p = 0xFFFF: red 31 gives 255, blue 255, and green 63 gives 7*255/63 = 28 plus 56*255/63 =
// 226, so 254, not 255.
channels widen(std::uint16_t p)
{
    const unsigned r5 = p >> 11, g6 = (p >> 5) & 63, b5 = p & 31;
    // Green's low 3 bits sit in the pixel's low byte and its high 3 bits in the high byte; each
    // half is widened and truncated on its own.
    const unsigned g = (g6 & 7) * 255 / 63 + (g6 >> 3) * 8 * 255 / 63;
    return {r5 * 255 / 31, g, b5 * 255 / 31};
}

// row is the 1-based entry of converter_table, display gives depth then red, green, blue and alpha
// masks, and bytes is how many bytes each output pixel takes.
struct row_case {
    int row;
    pixel_layout display;
    int bytes;
    std::uint32_t (*expect)(std::uint16_t);
};

// Rows 1 to 6 widen to 8 bits a channel, with 3 and 4 filling alpha with 0xFF and 5 and 6 writing
// three bytes. Row 7 copies, 8 swaps red and blue, and 9 and 10 are 5-5-5, dropping green's low
// bit through p >> 6.
const row_case rows[] = {
    {1, {32, 0xFF0000, 0xFF00, 0xFF, 0}, 4, [](std::uint16_t p) { auto c = widen(p); return c.r << 16 | c.g << 8 | c.b; }},
    {2, {32, 0xFF, 0xFF00, 0xFF0000, 0}, 4, [](std::uint16_t p) { auto c = widen(p); return c.b << 16 | c.g << 8 | c.r; }},
    {3, {32, 0xFF000000u, 0xFF0000, 0xFF00, 0xFF}, 4, [](std::uint16_t p) { auto c = widen(p); return c.r << 24 | c.g << 16 | c.b << 8 | 0xFFu; }},
    {4, {32, 0xFF00, 0xFF0000, 0xFF000000u, 0xFF}, 4, [](std::uint16_t p) { auto c = widen(p); return c.b << 24 | c.g << 16 | c.r << 8 | 0xFFu; }},
    {5, {24, 0xFF0000, 0xFF00, 0xFF, 0}, 3, [](std::uint16_t p) { auto c = widen(p); return c.r << 16 | c.g << 8 | c.b; }},
    {6, {24, 0xFF, 0xFF00, 0xFF0000, 0}, 3, [](std::uint16_t p) { auto c = widen(p); return c.b << 16 | c.g << 8 | c.r; }},
    {7, {16, 0xF800, 0x07E0, 0x001F, 0}, 2, [](std::uint16_t p) { return std::uint32_t{p}; }},
    {8, {16, 0x001F, 0x07E0, 0xF800, 0}, 2, [](std::uint16_t p) { return std::uint32_t((p & 0x1F) << 11 | (p & 0x7E0) | p >> 11); }},
    {9, {16, 0x7C00, 0x03E0, 0x001F, 0}, 2, [](std::uint16_t p) { return std::uint32_t((p >> 11) << 10 | ((p >> 6) & 31) << 5 | (p & 31)); }},
    {10, {16, 0x001F, 0x03E0, 0x7C00, 0}, 2, [](std::uint16_t p) { return std::uint32_t((p & 31) << 10 | ((p >> 6) & 31) << 5 | (p >> 11)); }},
};

TEST(Converters, EveryRowConvertsEveryPixelValueWithThePitchHonoured)
{
    // All 65,536 pixel values as a 256x256 frame, converted into rows padded to a longer pitch.
    std::vector<std::uint16_t> frame(65536);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint16_t>(i);
    for (const auto& c : rows) {
        SCOPED_TRACE(c.row);
        // The lookup must land on this row's own table entry, so rows and table stay in one order.
        const pixel_converter convert = dx_findconverter(engine_layout, c.display);
        ASSERT_EQ(convert, converter_table[c.row - 1].convert);
        // Twelve spare bytes per row, filled with 0xAB, show any write past the row's last pixel.
        const int pitch = 256 * c.bytes + 12;
        std::vector<std::uint8_t> out(static_cast<std::size_t>(pitch) * 256, 0xAB);
        // The source rows are 512 bytes, 256 pixels, over 256 rows.
        convert(frame.data(), 512, 256, out.data(), pitch);
        for (int y = 0; y < 256; ++y) {
            for (int x = 0; x < 256; ++x) {
                std::uint32_t got = 0;
                // Only c.bytes bytes are copied, so for three-byte rows the top byte of got stays
                // 0.
                std::memcpy(&got, &out[static_cast<std::size_t>(y * pitch + x * c.bytes)], static_cast<std::size_t>(c.bytes));
                const auto p = static_cast<std::uint16_t>(y * 256 + x);
                ASSERT_EQ(got, c.expect(p)) << "pixel " << std::hex << p;
            }
            // The padding after each row is left alone.
            ASSERT_EQ(out[static_cast<std::size_t>(y * pitch + 256 * c.bytes)], 0xAB);
        }
    }
}

TEST(Converters, KnownValues)
{
    // The two-part green widening makes white come out with green 0xFE.
    EXPECT_EQ(convert_lookup_pixel(0, 0xFFFF), 0x00FFFEFFu);
    std::uint16_t out = 0;
    const std::uint16_t red = 0xF800, green = 0x07E0;
    // Entry 8 is row 9, 5-5-5: red 0xF800 drops to 0x7C00, and green 63 loses its low bit to
    // become 31, 0x03E0.
    converter_table[8].convert(&red, 2, 1, &out, 2);
    EXPECT_EQ(out, 0x7C00);
    converter_table[8].convert(&green, 2, 1, &out, 2);
    EXPECT_EQ(out, 0x03E0);
}

TEST(Converters, UnknownDisplayFormatsHaveNoConverter)
{
    // An 8-bit display, 10-bit channels, and a source other than the engine layout each find no
    // converter.
    EXPECT_EQ(dx_findconverter(engine_layout, {8, 0, 0, 0, 0}), nullptr);
    EXPECT_EQ(dx_findconverter(engine_layout, {32, 0x3FF00000, 0xFFC00, 0x3FF, 0}), nullptr);
    EXPECT_EQ(dx_findconverter({32, 0xFF0000, 0xFF00, 0xFF, 0}, {32, 0xFF0000, 0xFF00, 0xFF, 0}), nullptr);
}

TEST(SaturatingAdd, FieldsSaturateAndCarryOnward)
{
    // Pixels are added in pairs as 32-bit words, so a saturated field still carries into the field
    // above it, even across into the second pixel's blue.
    struct pair_case {
        std::uint16_t a0, a1, b0, b1, want0, want1;
    } cases[] = {
        {0x001F, 0, 0x0001, 0, 0x003F, 0},       // blue saturates, its carry raises green
        {0xF800, 0, 0x0800, 0, 0xF800, 0x0001},  // red saturates, the carry lands in the next blue
        {0x1234, 0x4321, 0, 0, 0x1234, 0x4321},  // adding black changes nothing
        {0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF},
        {0x0010, 0x0400, 0x0008, 0x0200, 0x0018, 0x0600},  // no carries: a plain sum
    };
    for (const auto& c : cases) {
        const std::uint16_t a[2] = {c.a0, c.a1}, b[2] = {c.b0, c.b1};
        std::uint16_t d[2];
        // The length is in bytes: 4 is one pair.
        sat_add16(a, b, 4, d);
        EXPECT_EQ(d[0], c.want0) << std::hex << c.a0 << "+" << c.b0;
        EXPECT_EQ(d[1], c.want1) << std::hex << c.a1 << "+" << c.b1;
    }
}

TEST(SaturatingAdd, EightBitThroughColourTableAndInPlace)
{
    alignas(512) std::array<std::uint16_t, 256> table{};
    // Entry i is i * 0x0101, so entry 0 is black and entry 3 is 0x0303.
    for (int i = 0; i < 256; ++i) table[static_cast<std::size_t>(i)] = static_cast<std::uint16_t>(i * 0x0101);
    std::vector<std::uint8_t> src(64000, 0);
    std::vector<std::uint16_t> frame(64000);
    for (std::size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<std::uint16_t>(i * 7);
    const auto original = frame;
    // Destination and second source are the same buffer; with every index 0 nothing changes.
    sat_add8(src.data(), 128000, frame.data(), table.data(), frame.data());
    EXPECT_EQ(frame, original);  // entry 0 is black

    src[10] = 3;
    frame[10] = 0;
    sat_add8(src.data(), 128000, frame.data(), table.data(), frame.data());
    EXPECT_EQ(frame[10], 0x0303);
}

std::vector<std::uint16_t> random_pixels(std::uint32_t seed, std::size_t n = 64000)
{
    // A fixed seed makes every run see the same pixels.
    std::mt19937 rng(seed);
    std::vector<std::uint16_t> v(n);
    for (auto& p : v) p = static_cast<std::uint16_t>(rng());
    return v;
}

// The word-by-word sums over whole frames and over lengths that end inside a vector block,
// every path against sat_add_pair; the destination may be either source.
TEST(SaturatingAdd, EveryPathGivesTheWordByWordSum)
{
    const auto a = random_pixels(1), b = random_pixels(2);
    std::mt19937 rng(3);
    std::vector<std::uint8_t> src(64000);
    for (auto& v : src) v = static_cast<std::uint8_t>(rng());
    alignas(512) std::array<std::uint16_t, 256> table{};
    for (auto& c : table) c = static_cast<std::uint16_t>(rng());
    for (vector_paths path : all_paths) {
        passes_vector = path;
        SCOPED_TRACE(path_name(path));
        // 64000 is the whole frame; 63998, 18 and 2 end inside a vector block. Lengths go in as
        // bytes, and words past them must keep their 0x5A5A fill.
        for (std::size_t pixels : {std::size_t{64000}, std::size_t{63998}, std::size_t{18}, std::size_t{2}}) {
            SCOPED_TRACE(pixels);
            std::vector<std::uint16_t> want16(64000, 0x5A5A), want8(64000, 0x5A5A);
            for (std::size_t i = 0; i < pixels; i += 2) {
                store_pair(&want16[i], sat_add_pair(load_pair(&a[i]), load_pair(&b[i])));
                // The table entries of two source bytes form one pair, the first in the low half.
                const std::uint32_t c = table[src[i]] | std::uint32_t{table[src[i + 1]]} << 16;
                store_pair(&want8[i], sat_add_pair(c, load_pair(&b[i])));
            }
            std::vector<std::uint16_t> out(64000, 0x5A5A);
            sat_add16(a.data(), b.data(), pixels * 2, out.data());
            ASSERT_EQ(out, want16);
            out.assign(64000, 0x5A5A);
            sat_add8(src.data(), pixels * 2, b.data(), table.data(), out.data());
            ASSERT_EQ(out, want8);
            // In place, over the second source.
            std::vector<std::uint16_t> in_place = b;
            // Past the length the in-place destination keeps b, so the expected tail is b's.
            std::copy(b.begin() + static_cast<std::ptrdiff_t>(pixels), b.end(),
                      want16.begin() + static_cast<std::ptrdiff_t>(pixels));
            sat_add16(a.data(), in_place.data(), pixels * 2, in_place.data());
            ASSERT_EQ(in_place, want16);
        }
    }
    passes_vector = vector_paths::avx512;
}

TEST(OrAndSmooth, EveryPathSmoothsAlike)
{
    const auto src = random_pixels(4);
    std::vector<std::uint16_t> want(64000, 0x1234);
    // Shifting right by 2 and masking with 0x39E7 keeps each field's top bits only, a quarter of
    // each channel with no bits crossing fields.
    auto q = [&](int x, int y) { return (src[static_cast<std::size_t>(y * 320 + x)] >> 2) & 0x39E7; };
    // The outer rows and columns are never written, so they keep 0x1234. The taps are the pixel,
    // the one below and the two beside it.
    for (int y = 1; y < 199; ++y)
        for (int x = 1; x < 319; ++x)
            want[static_cast<std::size_t>(y * 320 + x)] =
                static_cast<std::uint16_t>(q(x, y) + q(x, y + 1) + q(x - 1, y) + q(x + 1, y));
    for (vector_paths path : all_paths) {
        passes_vector = path;
        SCOPED_TRACE(path_name(path));
        std::vector<std::uint16_t> out(64000, 0x1234);
        smooth16(src.data(), out.data());
        ASSERT_EQ(out, want);
    }
    passes_vector = vector_paths::avx512;
}

TEST(OrAndSmooth, OrJoinsWordsAndSmoothingKeepsTheBorder)
{
    std::vector<std::uint16_t> a(64000, 0x00F0), b(64000, 0x0F00), d(64000);
    // 128000 bytes is the whole 64000-pixel frame.
    or16(a.data(), b.data(), 128000, d.data());
    EXPECT_EQ(d[0], 0x0FF0);
    EXPECT_EQ(d[63999], 0x0FF0);

    std::vector<std::uint16_t> white(64000, 0xFFFF), out(64000, 0x1234);
    smooth16(white.data(), out.data());
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 320; ++x) {
            const bool border = y == 0 || y == 199 || x == 0 || x == 319;
            // Each white field quartered and summed four times gives red 7*4 = 28, green 15*4 = 60
            // and blue 28, which is 0xE79C.
            ASSERT_EQ(out[static_cast<std::size_t>(y * 320 + x)], border ? 0x1234 : 0xE79C) << x << "," << y;
        }
}

TEST(OrAndSmooth, SmoothingLeansDownwardAndIgnoresTheRowAbove)
{
    std::vector<std::uint16_t> src(64000, 0), out(64000, 0);
    src[50 * 320 + 100] = 0x8410;  // each field divisible by 4: red 16, green 32, blue 16
    smooth16(src.data(), out.data());
    const std::uint16_t q = (0x8410 >> 2) & 0x39E7;
    // The lit pixel is a tap of (100, 49) as its row below, of its two side neighbours, and of
    // itself; (100, 51) would need a tap on the row above.
    EXPECT_EQ(out[49 * 320 + 100], q);  // the pixel is the row below of (100, 49)
    EXPECT_EQ(out[50 * 320 + 99], q);
    EXPECT_EQ(out[50 * 320 + 101], q);
    EXPECT_EQ(out[51 * 320 + 100], 0);  // the row above is never read
    EXPECT_EQ(out[50 * 320 + 100], q);
}

}  // namespace
