// Writes the small seed files of the fuzz targets into fuzz/corpus/NAME/. Not part of the build:
//   g++ -std=c++20 -I. fuzz/make_seeds.cpp tools/velmora/pack.cpp -lgif -ljpeg -o /tmp/make_seeds
//   /tmp/make_seeds fuzz/corpus
#include <cstdio>
#include <filesystem>
#include <string>

#include "tests/pictures/oracle.h"
#include "tools/velmora/pack.h"

namespace {

namespace fs = std::filesystem;
using oracle::bytes;

// The output directory, taken from the single command-line argument; every seed is written beneath
// it.
fs::path root;

// A non-negative prefix is written first as one extra byte, the form fuzz_picture reads, whose low
// two bits pick the output kind. A failed write is only reported on stderr, and the remaining
// seeds are still written.
void seed(const std::string& target, const std::string& name, const bytes& b, int prefix = -1)
{
    bytes out;
    if (prefix >= 0) out.push_back(static_cast<std::uint8_t>(prefix));
    out.insert(out.end(), b.begin(), b.end());
    fs::create_directories(root / target);
    if (!write_whole_file((root / target / name).string(), out)) std::fprintf(stderr, "cannot write %s\n", name.c_str());
}

// Each line is 22 bytes and its first number cycles through 0..6, so text(20) is 440 bytes.
bytes text(int lines)
{
    std::string s;
    for (int i = 0; i < lines; ++i) s += "frame " + std::to_string(i % 7) + " 0.25 1.0 ease\n";
    return bytes(s.begin(), s.end());
}

// Pixel i is (i / 3 + i % 5) mod 2^bits, e.g. pixel 4 at bits 1 is (1 + 4) mod 2 = 1. The palette
// has three bytes per colour, i * 37 wrapped to a byte.
oracle::indexed_picture stripes(int w, int h, int bits)
{
    oracle::indexed_picture p{w, h, {}, {}};
    for (int i = 0; i < w * h; ++i) p.pixels.push_back(static_cast<std::uint8_t>((i / 3 + i % 5) % (1 << bits)));
    for (int i = 0; i < (3 << bits); ++i) p.palette.push_back(static_cast<std::uint8_t>(i * 37));
    return p;
}

}  // namespace

int main(int argc, char** argv)
{
    // Exits with 2 unless exactly one directory is given.
    if (argc != 2) return 2;
    root = argv[1];

    const bytes program = {'#', '!', 'p', 'r', 'o', 'g', 'r', 'a', 'm'};
    const std::vector<pack_file> files = {{"a.scr", text(12)}, {"b.bin", {1, 2, 3, 4, 5}}, {"empty", {}}};
    bytes show = program;
    const bytes archive = archive_build(files);
    show.insert(show.end(), archive.begin(), archive.end());
    seed("archive", "three_files", show);

    const bytes t = text(20);
    // The unpacked size as two little-endian bytes, the way fuzz_lzss reads it: 440 becomes 184,
    // 1.
    bytes lz = {static_cast<std::uint8_t>(t.size()), static_cast<std::uint8_t>(t.size() >> 8)};
    const bytes stream = lzss_encode(t);
    lz.insert(lz.end(), stream.begin(), stream.end());
    seed("lzss", "text", lz);

    bytes rix = {'R', 'I', 'X', '3', 8, 0, 6, 0, 0, 0};
    for (int i = 0; i < 768; ++i) rix.push_back(static_cast<std::uint8_t>(i % 64));
    for (int i = 0; i < 48; ++i) rix.push_back(static_cast<std::uint8_t>(i * 3));
    seed("rix", "small", rix, 0);

    // Only the 4-bit GIF gets prefix 1; the others use 0.
    for (int bits : {1, 4, 8}) seed("gif", "bits" + std::to_string(bits), oracle::gif_encode(stripes(17, 9, bits), bits), bits == 4 ? 1 : 0);

    oracle::jpeg_options small;
    small.quality = 50;
    bytes grey(16 * 8);
    for (std::size_t i = 0; i < grey.size(); ++i) grey[i] = static_cast<std::uint8_t>(i * 2);
    seed("jpeg", "grey", oracle::jpeg_encode(grey, 16, 8, oracle::sampling::grey, small), 0);
    seed("jpeg", "h2v1", oracle::jpeg_encode(oracle::test_rgb(24, 8), 24, 8, oracle::sampling::h2v1, small), 3);
    seed("jpeg", "h2v2", oracle::jpeg_encode(oracle::test_rgb(20, 18), 20, 18, oracle::sampling::h2v2, small), 1);
    return 0;
}
