#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "resources/archive.h"
#include "tests/support/panic_capture.h"
#include "tools/velmora/pack.h"

namespace {

using bytes = std::vector<std::uint8_t>;

// Decodes `stream` from a memory file; `packed` may claim fewer or more bytes than there are.
bytes decode(const bytes& stream, std::uint32_t unpacked, std::uint32_t packed)
{
    bytes in = stream;
    in.push_back(0);  // fmemopen wants a non-empty buffer
    std::FILE* f = fmemopen(in.data(), stream.size() ? stream.size() : 1, "rb");
    if (stream.empty()) std::fgetc(f);
    bytes out(unpacked, 0xAA);
    struct closer {
        std::FILE* f;
        ~closer() { std::fclose(f); }
    } c{f};
    lzss_decode(f, out.data(), unpacked, packed);
    return out;
}

// A decoder that knows which ring positions hold written bytes: the coder must never refer to
// the last 18 positions before the output has reached them, since the show leaves whatever the
// previous file put there.
bool reads_only_written_positions(const bytes& stream, std::size_t unpacked)
{
    std::array<bool, 4096> written{};
    for (int i = 0; i < 4078; ++i) written[i] = true;
    unsigned r = 4078;
    std::size_t out = 0, at = 0;
    while (out < unpacked) {
        const unsigned flags = stream.at(at++);
        for (int bit = 0; bit < 8 && out < unpacked; ++bit) {
            if (flags & (1u << bit)) {
                ++at;
                written[r] = true;
                r = (r + 1) & 4095;
                ++out;
                continue;
            }
            const unsigned b1 = stream.at(at++), b2 = stream.at(at++);
            const unsigned pos = b1 | ((b2 & 0xF0) << 4), len = (b2 & 15) + 3;
            for (unsigned k = 0; k < len && out < unpacked; ++k, ++out) {
                if (!written[(pos + k) & 4095]) return false;
                written[r] = true;
                r = (r + 1) & 4095;
            }
        }
    }
    return true;
}

std::vector<std::pair<std::string, bytes>> round_trip_inputs()
{
    std::mt19937 rng(1234);
    std::vector<std::pair<std::string, bytes>> inputs;
    bytes noise(20000);
    for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
    inputs.emplace_back("noise", noise);
    inputs.emplace_back("zeros", bytes(10000, 0));
    inputs.emplace_back("spaces", bytes(5000, ' '));  // matches the ring's initial fill at once
    bytes small_alphabet(30000);
    for (auto& b : small_alphabet) b = static_cast<std::uint8_t>('a' + rng() % 3);
    inputs.emplace_back("three letters", small_alphabet);
    bytes period(9000);
    for (std::size_t i = 0; i < period.size(); ++i) period[i] = static_cast<std::uint8_t>((i * 7) % 4099);
    inputs.emplace_back("period longer than the ring", period);
    for (std::size_t n : {1, 2, 3, 17, 18, 19, 4096, 4097})
        inputs.emplace_back("length " + std::to_string(n), bytes(n, 'q'));
    std::FILE* src = std::fopen(TAVELUNE_SOURCE_DIR "/resources/archive.cpp", "rb");
    bytes source;
    for (int c; src && (c = std::fgetc(src)) != EOF;) source.push_back(static_cast<std::uint8_t>(c));
    if (src) std::fclose(src);
    inputs.emplace_back("source text", source);
    return inputs;
}

TEST(Lzss, EncodedStreamsDecodeExactlyAndReadOnlyWrittenRingPositions)
{
    for (const auto& [what, data] : round_trip_inputs()) {
        const bytes stream = lzss_encode(data);
        EXPECT_EQ(decode(stream, static_cast<std::uint32_t>(data.size()), static_cast<std::uint32_t>(stream.size())), data)
            << what;
        EXPECT_TRUE(reads_only_written_positions(stream, data.size())) << what;
    }
    EXPECT_LT(lzss_encode(bytes(10000, 0)).size(), 1300u);  // 18 bytes per 2-byte reference
}

// One literal 'a' at ring position 4078, then a reference to it of length 5: "aaaaaa".
const bytes six_as = {0x01, 'a', 0xEE, 0xF2};

TEST(Lzss, OutputStopsInsideAReferenceAtTheUnpackedSize)
{
    EXPECT_EQ(decode(six_as, 6, 4), bytes(6, 'a'));
    EXPECT_EQ(decode(six_as, 3, 4), bytes(3, 'a'));
    EXPECT_EQ(decode(six_as, 1, 2), bytes(1, 'a'));  // the reference is never read
}

TEST(Lzss, AStreamCutShortNamesTheMissingOutputBytes)
{
    const struct {
        bytes stream;
        std::uint32_t unpacked, packed;
        const char* message;
    } cases[] = {
        {six_as, 6, 3, "lzss_decode: premature end of input file (5 bytes left)"},  // packed size one short
        {six_as, 6, 1, "lzss_decode: premature end of input file (6 bytes left)"},
        {six_as, 6, 0, "lzss_decode: premature end of input file (6 bytes left)"},
        {bytes(six_as.begin(), six_as.begin() + 3), 6, 4, "lzss_decode: premature end of input file (5 bytes left)"},
        {six_as, 7, 4, "lzss_decode: premature end of input file (1 bytes left)"},  // next flag byte missing
    };
    for (const auto& c : cases) EXPECT_PANIC(decode(c.stream, c.unpacked, c.packed), c.message);

    const bytes data(3000, 'x');
    const bytes stream = lzss_encode(data);
    const std::string message = panic_message([&] { decode(stream, 3000, static_cast<std::uint32_t>(stream.size() - 1)); });
    EXPECT_EQ(message.rfind("lzss_decode: premature end of input file (", 0), 0u) << message;
    EXPECT_NE(message, "lzss_decode: premature end of input file (0 bytes left)");
}

}  // namespace
