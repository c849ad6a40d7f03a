/*
 * Drives the velmora program as a child process and checks its archive commands (pack, list and
 * extract), its messages for missing files and damaged archives, its help text, and its pic
 * conversion. Each VelmoraCommands test gets a scratch directory named after the process id: SetUp
 * creates it and TearDown removes it. at() builds paths inside that directory and put() writes
 * bytes there. A run returns the exit status with stdout and stderr merged into one string, so
 * message checks search a single output. PNGs written by pic are read back through png_read_rgb
 * and compared with pixels worked out from the inputs given to the oracle encoders.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "tests/support/png_read.h"
#include "tests/pictures/oracle.h"
#include "tools/velmora/pack.h"

namespace {

namespace fs = std::filesystem;
using oracle::bytes;

// status is the child's exit code, or -1 when it did not exit normally; output is stdout and
// stderr in the order the shell delivered them.
struct run_result {
    int status;
    std::string output;
};

// Runs a command line, with stdout and stderr together.
run_result run(const std::string& line)
{
    // The redirection folds stderr into the pipe, so the error messages the tests look for show up
    // in output.
    const std::string command = line + " 2>&1";
    std::FILE* p = popen(command.c_str(), "r");
    std::string out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, p)) out += buffer;
    // pclose waits for the child and returns its raw wait status, which the next line decodes.
    const int status = pclose(p);
    // A child killed by a signal yields -1, which no test expects, so a crash fails every status
    // check.
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

// The whole command line goes through the shell, with a single space between the program path and
// the arguments.
run_result velmora(const std::string& args) { return run(std::string(VELMORA_PROGRAM) + " " + args); }

bytes read_file(const fs::path& path)
{
    bytes b;
    // EXPECT rather than ASSERT: a failed read is recorded against the path, and the caller still
    // gets b to compare.
    EXPECT_TRUE(read_whole_file(path.string(), b)) << path;
    return b;
}

class VelmoraCommands : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The process id keeps concurrent test processes apart; tests within one process reuse the
        // name but run one at a time, each after the previous TearDown.
        dir_ = fs::temp_directory_path() / ("tavelune_velmora_" + std::to_string(getpid()));
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string at(const std::string& name) const { return (dir_ / name).string(); }
    // An ASSERT in a void helper only returns from put, so the calling test goes on after a failed
    // write.
    void put(const std::string& name, const bytes& b) const { ASSERT_TRUE(write_whole_file(at(name), b)); }

    fs::path dir_;
};

// Packs five files of very different kinds onto the program, then checks the carrier, the listing
// and every extracted copy.
TEST_F(VelmoraCommands, PackThenExtractGivesBackEveryFileExactly)
{
    // A fixed seed makes the noise and the run lengths the same in every run.
    std::mt19937 rng(99);
    // 70000 random bytes do not compress, so the listing below expects this file as stored.
    bytes noise(70000);
    for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
    bytes runs;
    // 20000 runs, each 0 to 39 copies of a value from 0 to 3, give long repeats, which the listing
    // expects packed with lzss.
    for (int i = 0; i < 20000; ++i) runs.insert(runs.end(), static_cast<std::size_t>(rng() % 40), static_cast<std::uint8_t>(rng() % 4));
    put("noise.bin", noise);
    put("runs.bin", runs);
    put("empty.txt", {});
    // first is the name used for extract, second the source path; since pack receives only paths,
    // the test relies on pack storing each file under its base name.
    const std::vector<std::pair<std::string, std::string>> files = {
        {"noise.bin", at("noise.bin")},
        {"runs.bin", at("runs.bin")},
        {"empty.txt", at("empty.txt")},
        {"jpeg.cpp", TAVELUNE_SOURCE_DIR "/pictures/jpeg.cpp"},
        {"velmora", VELMORA_PROGRAM},  // a real binary of a few megabytes
    };
    // The arguments are the output, then the carrier program, then the members; VELMORA_PROGRAM is
    // also packed as the member velmora.
    std::string args = "pack " + at("show") + " " + VELMORA_PROGRAM;
    for (const auto& f : files) args += " " + f.second;
    const run_result pack = velmora(args);
    ASSERT_EQ(pack.status, 0) << pack.output;

    struct stat st{};
    ASSERT_EQ(stat(at("show").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0755u);
    const bytes program = read_file(VELMORA_PROGRAM);
    const bytes show = read_file(at("show"));
    ASSERT_GT(show.size(), program.size());
    // The show file must begin with an exact copy of the program, with the archive after it.
    EXPECT_TRUE(std::equal(program.begin(), program.end(), show.begin()));  // the program is untouched

    const run_result list = velmora("list " + at("show"));
    ASSERT_EQ(list.status, 0) << list.output;
    // The names are padded to 13 columns: noise.bin (9 characters) plus 4 spaces, and runs.bin (8)
    // plus 5.
    EXPECT_NE(list.output.find("noise.bin    stored"), std::string::npos) << list.output;
    EXPECT_NE(list.output.find("runs.bin     lzss"), std::string::npos) << list.output;

    for (const auto& f : files) {
        // Every extract writes the same out file, and it is read back before the next iteration
        // overwrites it.
        const run_result extract = velmora("extract " + at("show") + " " + f.first + " " + at("out"));
        ASSERT_EQ(extract.status, 0) << f.first << ": " << extract.output;
        EXPECT_EQ(read_file(at("out")), read_file(f.second)) << f.first;
    }
    // The packed program still runs as itself.
    EXPECT_EQ(run(at("show") + " help pack").status, 0);
}

TEST_F(VelmoraCommands, ArchiveCommandsRefuseWhatTheyCannotDo)
{
    put("long_name_file.txt", {'x'});
    // This differs from the successful pack further down only in the member's name, so status 1
    // here pins a limit on name length.
    EXPECT_EQ(velmora("pack " + at("show") + " " + VELMORA_PROGRAM + " " + at("long_name_file.txt")).status, 1);
    EXPECT_EQ(velmora("pack " + at("show") + " " + at("missing") + " " + at("long_name_file.txt")).status, 1);
    // A plain text file carries no archive, so listing it fails with 1.
    EXPECT_EQ(velmora("list " + at("long_name_file.txt")).status, 1);
    put("a.txt", {'a'});
    ASSERT_EQ(velmora("pack " + at("show") + " " + VELMORA_PROGRAM + " " + at("a.txt")).status, 0);
    const run_result missing = velmora("extract " + at("show") + " b.txt " + at("out"));
    EXPECT_EQ(missing.status, 1);
    EXPECT_NE(missing.output.find("b.txt is not in the archive"), std::string::npos) << missing.output;
    // Extract with no member or output is a usage error: status 2, not the 1 that refusals return.
    EXPECT_EQ(velmora("extract " + at("show")).status, 2);
}

// A file that is not there is said to be missing, whatever the command would have made of it;
// an archive whose directory was zeroed is refused, not listed.
TEST_F(VelmoraCommands, MissingFilesAndDamagedArchivesAreSaidSo)
{
    // Each command given a nonexistent input, and the message it must print naming that input.
    const struct {
        std::string args, message;
    } missing[] = {
        {"list " + at("nothing"), "velmora list: " + at("nothing") + " does not exist"},
        {"extract " + at("nothing") + " a.txt " + at("out"), "velmora extract: " + at("nothing") + " does not exist"},
        {"pic " + at("nothing.gif") + " " + at("out.png"), "velmora pic: " + at("nothing.gif") + " does not exist"},
    };
    for (const auto& c : missing) {
        const run_result r = velmora(c.args);
        EXPECT_EQ(r.status, 1) << c.args;
        EXPECT_NE(r.output.find(c.message), std::string::npos) << r.output;
    }

    put("a.txt", {'a'});
    put("b.txt", {'b'});
    ASSERT_EQ(velmora("pack " + at("show") + " " + VELMORA_PROGRAM + " " + at("a.txt") + " " + at("b.txt")).status, 0);
    bytes show = read_file(at("show"));
    // This takes the last 16 bytes to be the trailer and two 28-byte directory entries to sit just
    // before it. Zeroing only the entries keeps the trailer's count of 2, so list reaches the
    // entries and reports the first as nameless.
    std::fill(show.end() - 16 - 2 * 28, show.end() - 16, std::uint8_t{0});
    put("zeroed", show);
    const run_result zeroed = velmora("list " + at("zeroed"));
    EXPECT_EQ(zeroed.status, 1) << zeroed.output;
    EXPECT_NE(zeroed.output.find("has a damaged directory (entry 1 of 2 has no name)"), std::string::npos)
        << zeroed.output;
    // The table header would contain "name ", so its absence shows list stops before printing
    // anything.
    EXPECT_EQ(zeroed.output.find("name "), std::string::npos) << "no table is printed\n" << zeroed.output;

    // A program whose archive lost its trailer: bytes after the program that are no archive.
    show = read_file(at("show"));
    // With the trailer zeroed, the program is intact but the bytes after it no longer form an
    // archive.
    std::fill(show.end() - 16, show.end(), std::uint8_t{0});
    put("no_trailer", show);
    const run_result cut = velmora("list " + at("no_trailer"));
    EXPECT_EQ(cut.status, 1);
    EXPECT_NE(cut.output.find("carries a damaged archive"), std::string::npos) << cut.output;
}

TEST_F(VelmoraCommands, HelpInEveryUsualSpelling)
{
    // Each of the four spellings must exit 0 and print the usage line.
    for (const char* help : {"help", "-help", "--help", "-h"}) {
        const run_result r = velmora(help);
        EXPECT_EQ(r.status, 0) << help;
        EXPECT_NE(r.output.find("usage: velmora COMMAND"), std::string::npos) << help << ": " << r.output;
    }
    // The help says what pic's types and vox's scale are.
    const run_result pic = velmora("help pic");
    EXPECT_NE(pic.output.find("1 grey, 2 indexed with its palette, 3 16-bit 5:6:5"), std::string::npos) << pic.output;
    const run_result vox = velmora("help vox");
    EXPECT_NE(vox.output.find("within 0.1..1"), std::string::npos) << vox.output;
}

// The pixels of a written PNG, read back through libpng.
bytes png_pixels(const std::string& path, int width, int height)
{
    // png_read_rgb yields the width, the height and packed RGB bytes, three per pixel.
    const png_rgb png = png_read_rgb(path);
    EXPECT_EQ(png.width, width);
    EXPECT_EQ(png.height, height);
    return png.rgb;
}

TEST_F(VelmoraCommands, PicWritesWhatTheLoadersDecode)
{
    // A 3 by 2 picture whose pixels are palette indices 0 to 3; the next line gives entry i the
    // colour (60·i, 7, 200).
    oracle::indexed_picture gif{3, 2, {0, 1, 2, 3, 2, 1}, {}};
    for (int i = 0; i < 4; ++i) gif.palette.insert(gif.palette.end(), {static_cast<std::uint8_t>(60 * i), 7, 200});
    put("p.gif", oracle::gif_encode(gif, 2));
    bytes indexed_rgb;
    // Each index expands to its three palette bytes: the RGB that pic should write with no type
    // argument.
    for (auto p : gif.pixels) indexed_rgb.insert(indexed_rgb.end(), gif.palette.begin() + 3 * p, gif.palette.begin() + 3 * p + 3);

    ASSERT_EQ(velmora("pic " + at("p.gif") + " " + at("p.png")).status, 0);
    EXPECT_EQ(png_pixels(at("p.png"), 3, 2), indexed_rgb);

    ASSERT_EQ(velmora("pic " + at("p.gif") + " " + at("g.png") + " 1").status, 0);
    bytes grey_rgb;
    for (std::size_t i = 0; i < indexed_rgb.size(); i += 3) {
        // Luma weights with truncation, so index 1, (60, 7, 200), gives 17.94 + 4.109 + 22.8 =
        // 44.849, stored as 44.
        const auto l = static_cast<std::uint8_t>(0.299 * indexed_rgb[i] + 0.587 * indexed_rgb[i + 1] + 0.114 * indexed_rgb[i + 2]);
        grey_rgb.insert(grey_rgb.end(), {l, l, l});
    }
    EXPECT_EQ(png_pixels(at("g.png"), 3, 2), grey_rgb);

    // A flat colour JPEG comes out as 5:6:5 widened back to 8 bits.
    bytes flat(16 * 16 * 3);
    for (std::size_t i = 0; i < flat.size(); i += 3) flat[i] = 200, flat[i + 1] = 100, flat[i + 2] = 50;
    put("c.jpg", oracle::jpeg_encode(flat, 16, 16, oracle::sampling::h2v2));
    ASSERT_EQ(velmora("pic " + at("c.jpg") + " " + at("c.png") + " 3").status, 0);
    const bytes flat_565 = png_pixels(at("c.png"), 16, 16);
    // Only the size is checked; the exact values after JPEG decoding and 5:6:5 widening are not
    // pinned.
    ASSERT_EQ(flat_565.size(), flat.size());

    // Type 2 (indexed) is refused for a JPEG, with status 1 and l_loadjpeg's message.
    const run_result refused = velmora("pic " + at("c.jpg") + " " + at("x.png") + " 2");
    EXPECT_EQ(refused.status, 1);
    EXPECT_NE(refused.output.find("l_loadjpeg: " + at("c.jpg") + " cannot be converted"), std::string::npos) << refused.output;
    // A non-numeric type is a usage error, status 2.
    EXPECT_EQ(velmora("pic " + at("c.jpg") + " " + at("x.png") + " three").status, 2);
}

}  // namespace
