/*
 * Tests the loader that finds an archive appended to the end of a program file and serves named
 * files from it, falling back to loose files in the current directory. Archives come either from
 * the packer (archive_build) or byte by byte from raw_entry and raw_archive, which lay out a data
 * area, a scrambled directory of 28-byte entries, a trailer and the magic. Each test writes a file
 * named program, calls open_archive on it, then reads through l_loadfile or l_findentry.
 * open_archive replaces the state that archive() exposes, so TearDown resets it. Damaged input is
 * expected to panic with a message that names the file or entry.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "resources/archive.h"
#include "resources/heap.h"
#include "resources/scramble.h"
#include "tests/support/panic_capture.h"
#include "tools/velmora/pack.h"

#include "tests/support/scratch_directory.h"

namespace {

namespace fs = std::filesystem;
using bytes = std::vector<std::uint8_t>;

bytes text_bytes(const std::string& s) { return bytes(s.begin(), s.end()); }

void write_file(const fs::path& path, const bytes& b)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A raw directory entry, for layouts the packer would never write.
bytes raw_entry(const std::string& name, std::uint8_t method, std::uint32_t offset, std::uint32_t unpacked,
                std::uint32_t packed)
{
    // Layout: the name from byte 0, the method at byte 13, then offset, unpacked size and packed
    // size as little-endian 32-bit words at 16, 20 and 24, with bytes 14 and 15 left zero. A
    // 13-character name fills bytes 0 to 12 and runs into the method byte with no zero after it,
    // which the unterminated-name case relies on.
    bytes e(28, 0);
    std::memcpy(e.data(), name.data(), name.size());
    e[13] = method;
    for (int i = 0; i < 4; ++i) {
        e[16 + i] = static_cast<std::uint8_t>(offset >> (8 * i));
        e[20 + i] = static_cast<std::uint8_t>(unpacked >> (8 * i));
        e[24 + i] = static_cast<std::uint8_t>(packed >> (8 * i));
    }
    return e;
}

// count is passed apart from entries so the trailer can claim more entries than are written. Entry
// offsets count from the start of data, not from the start of the file: offset 1 reads "b" of
// "abcdef" even behind the program prefix.
bytes raw_archive(const bytes& data, std::vector<bytes> entries, std::uint32_t count)
{
    bytes dir;
    for (const auto& e : entries) dir.insert(dir.end(), e.begin(), e.end());
    // The directory is stored scrambled, so the loader has to unscramble it before reading names.
    scramble(dir.data(), dir.size());
    bytes out = data;
    out.insert(out.end(), dir.begin(), dir.end());
    // The trailer holds the entry count, then the data area's size, in host byte order, and the
    // 8-byte magic comes last.
    const std::uint32_t trailer[2] = {count, static_cast<std::uint32_t>(data.size())};
    out.insert(out.end(), reinterpret_cast<const std::uint8_t*>(trailer), reinterpret_cast<const std::uint8_t*>(trailer) + 8);
    out.insert(out.end(), archive_magic, archive_magic + 8);
    return out;
}

// Each test runs in its own empty directory, where loose files are looked for.
class ArchiveTest : public ::testing::Test {
protected:
    // Opening a path that does not exist leaves no archive, so one test's archive cannot leak into
    // the next.
    void TearDown() override { open_archive("/nonexistent"); }

    // A program of some bytes with the archive appended, opened the way the show opens it.
    void open_with(const bytes& archive_bytes)
    {
        // Program bytes come before the archive, so the loader has to locate the archive from the
        // end of the file.
        bytes program = text_bytes("#!program body#");
        program.insert(program.end(), archive_bytes.begin(), archive_bytes.end());
        write_file("program", program);
        open_archive("program");
    }

    // Alignment exponent 0 makes l_loadfile use the ordinary allocator, which is why the buffer is
    // given back with std::free.
    static bytes load(const char* name)
    {
        std::uint8_t* p = nullptr;
        const std::int32_t size = l_loadfile(name, &p, 0);
        bytes out(p, p + size);
        std::free(p);
        return out;
    }

    scratch_directory scratch_{"tavelune_archive"};
};

TEST_F(ArchiveTest, PackedFilesComeBackExactlyStoredOrCompressed)
{
    // A fixed seed keeps the noise the same on every run. Random bytes do not shrink and so are
    // stored, while 300 lines drawn from 17 distinct ones compress well.
    std::mt19937 rng(7);
    bytes noise(5000);
    for (auto& b : noise) b = static_cast<std::uint8_t>(rng());
    bytes text;
    for (int i = 0; i < 300; ++i) {
        const std::string line = "line " + std::to_string(i % 17) + " of the credits roll\n";
        text.insert(text.end(), line.begin(), line.end());
    }
    // The empty file checks that a zero-length entry loads as zero bytes.
    const std::vector<pack_file> files = {{"noise.bin", noise}, {"credits.scr", text}, {"empty.exp", {}}};
    open_with(archive_build(files));

    ASSERT_FALSE(archive().no_archive);
    EXPECT_EQ(archive().directory[0].method, archive_stored);  // noise does not pack
    EXPECT_EQ(archive().directory[1].method, archive_lzss);
    for (const auto& f : files) EXPECT_EQ(load(f.name.c_str()), f.bytes) << f.name;
}

TEST_F(ArchiveTest, NamesMatchIgnoringCaseButWithoutPaths)
{
    open_with(archive_build(std::vector<pack_file>{{"loading.gif", text_bytes("gif")}}));
    EXPECT_EQ(l_findentry("LOADING.GIF"), 0);
    EXPECT_EQ(l_findentry("loading.gif"), 0);
    // A directory prefix or a truncated name counts as a different name, not as a match.
    EXPECT_EQ(l_findentry("data/loading.gif"), -1);
    EXPECT_EQ(l_findentry("loading.gi"), -1);
    EXPECT_EQ(load("LoAdInG.gIf"), text_bytes("gif"));
}

TEST_F(ArchiveTest, TheFirstOfTwoEqualNamesWins)
{
    // The packer keeps both entries, and lookup stops at the first, index 0.
    open_with(archive_build(std::vector<pack_file>{{"a.scr", text_bytes("first")}, {"A.SCR", text_bytes("second")}}));
    EXPECT_EQ(l_findentry("a.scr"), 0);
    EXPECT_EQ(load("a.scr"), text_bytes("first"));
}

TEST_F(ArchiveTest, ArchiveFilesWinOverLooseOnesAndOthersAreReadLoose)
{
    // The loose a.scr is shadowed by the packed one, while b.scr exists only loose.
    write_file("a.scr", text_bytes("loose a"));
    write_file("b.scr", text_bytes("loose b"));
    open_with(archive_build(std::vector<pack_file>{{"a.scr", text_bytes("packed a")}}));
    EXPECT_EQ(load("a.scr"), text_bytes("packed a"));
    EXPECT_EQ(load("b.scr"), text_bytes("loose b"));
}

TEST_F(ArchiveTest, WithoutAnArchiveEveryFileIsLoose)
{
    write_file("a.scr", text_bytes("loose a"));
    const struct {
        const char* what;
        bytes program;
    } cases[] = {
        {"count 0", raw_archive(text_bytes("data"), {raw_entry("a.scr", 0, 0, 4, 4)}, 0)},
        {"no magic", text_bytes("just a program, long enough to hold a trailer")},
        {"shorter than a trailer", text_bytes("tiny")},
    };
    // "count 0" has magic and an entry but still counts as no archive. The other two cases lack
    // the magic or are shorter than the 16 bytes of trailer and magic.
    for (const auto& c : cases) {
        write_file("program", c.program);
        open_archive("program");
        EXPECT_TRUE(archive().no_archive) << c.what;
        EXPECT_EQ(l_findentry("a.scr"), -1) << c.what;
        EXPECT_EQ(load("a.scr"), text_bytes("loose a")) << c.what;
    }
    // A program that cannot be opened also leaves no archive and does not panic.
    open_archive("no such program");
    EXPECT_TRUE(archive().no_archive);
}

TEST_F(ArchiveTest, AMissingFileIsFatalWithItsName)
{
    open_archive("no such program");
    EXPECT_PANIC(load("x.gif"), "l_loadfile: x.gif not found");
}

TEST_F(ArchiveTest, ALooseFileThatCannotBeReadWholeIsFatal)
{
    // A directory can be opened as a file but yields no bytes, so the read falls short of the
    // size.
    fs::create_directory("d.scr");  // opens, but has no bytes to give
    EXPECT_PANIC(load("d.scr"), "l_loadfile: d.scr cannot be read completely");
}

TEST_F(ArchiveTest, AStoredEntryIsItsPackedSizeWhateverItsUnpackedSizeSays)
{
    // Data "abcdef", offset 1, packed 3 gives "bcd". The unpacked size of 999 is ignored for
    // method 0.
    open_with(raw_archive(text_bytes("abcdef"), {raw_entry("s.dat", 0, 1, 999, 3)}, 1));
    EXPECT_EQ(load("s.dat"), text_bytes("bcd"));
}

TEST_F(ArchiveTest, DamagedEntriesAreFatalWithTheirName)
{
    const struct {
        const char* what;
        bytes archive;
        const char* message;
    } cases[] = {
        {"method 2", raw_archive(text_bytes("abcdef"), {raw_entry("m.dat", 2, 0, 6, 6)}, 1),
         "l_loadfile: m.dat: unsupported compression type"},
        {"bytes past the data area", raw_archive(text_bytes("abcdef"), {raw_entry("m.dat", 0, 4, 3, 3)}, 1),
         "l_loadfile: m.dat lies outside the archive"},
        {"offset far beyond the file", raw_archive(text_bytes("abcdef"), {raw_entry("m.dat", 1, 0xFFFFFF00u, 3, 3)}, 1),
         "l_loadfile: m.dat lies outside the archive"},
    };
    // Method 2 is unknown. Offset 4 plus 3 bytes ends at 7, past the 6-byte data area. The huge
    // offset under method 1 is refused by the bounds check before any decoding.
    for (const auto& c : cases) {
        open_with(c.archive);
        EXPECT_PANIC(load("m.dat"), c.message) << c.what;
    }
}

TEST_F(ArchiveTest, ADirectoryLargerThanTheFileIsFatal)
{
    // 1000 entries of 28 bytes would need 28000 bytes, but the whole file is 2 + 28 + 16 = 46
    // bytes.
    write_file("program", raw_archive(text_bytes("ab"), {raw_entry("m.dat", 0, 0, 2, 2)}, 1000));
    EXPECT_PANIC(open_archive("program"), "open_archive: program has a damaged directory");
}

// A directory whose entries are no names (zeroed, overwritten) would list garbage and find
// nothing; it is refused with the entry that gave it away.
TEST_F(ArchiveTest, ADirectoryOfEntriesWithoutProperNamesIsFatal)
{
    bytes zeroed =
        raw_archive(text_bytes("abcdef"), {raw_entry("a.dat", 0, 0, 3, 3), raw_entry("b.dat", 0, 3, 3, 3)}, 2);
    // Skipping the last 16 bytes (trailer and magic), this zeroes the 56 stored bytes of the two
    // 28-byte entries.
    std::fill(zeroed.end() - 16 - 56, zeroed.end() - 16, std::uint8_t{0});
    bytes unterminated =
        raw_archive(text_bytes("ab"), {raw_entry("a.dat", 0, 0, 2, 2), raw_entry("abcdefghijklm", 0, 0, 2, 2)}, 2);
    bytes control = raw_archive(text_bytes("ab"), {raw_entry("a\x01.dat", 0, 0, 2, 2)}, 1);
    const struct {
        const bytes& archive;
        const char* message;
    } cases[] = {
        {zeroed, "open_archive: program has a damaged directory (entry 1 of 2 has no name)"},
        {unterminated, "open_archive: program has a damaged directory (entry 2 of 2 has a name without an end)"},
        {control, "open_archive: program has a damaged directory (entry 1 of 1 has a name that is not text)"},
    };
    for (const auto& c : cases) {
        write_file("program", c.archive);
        EXPECT_PANIC(open_archive("program"), c.message);
    }
}

// Where the program was read, a file missing from it and from every loose place says why.
TEST_F(ArchiveTest, AFileMissingFromAProgramWithoutArchiveSaysSo)
{
    write_file("program", text_bytes("a program without an archive"));
    open_archive("program");
    const std::string message = panic_message([] { load("x.gif"); });
    // rfind with position 0 tests for a prefix. The rest of the message, which names the directory
    // searched, varies by machine.
    EXPECT_EQ(message.rfind("l_loadfile: x.gif not found: program carries no archive, and no loose file was found in "
                            "the current directory ",
                            0),
              0u)
        << message;
    // Once an archive was found, the message gives a different reason.
    open_with(raw_archive(text_bytes("ab"), {raw_entry("a.dat", 0, 0, 2, 2)}, 1));
    EXPECT_EQ(panic_message([] {
                  load("x.gif");
              }).rfind("l_loadfile: x.gif not found: not in the archive of program, and no loose file", 0),
              0u);
}

TEST_F(ArchiveTest, AlignedLoadsComeFromTheInternalHeap)
{
    // Aligned loads take their memory from the internal heap, so it must exist first.
    h_init(1 << 20);
    open_with(archive_build(std::vector<pack_file>{{"t.dat", text_bytes("aligned")}}));
    std::uint8_t* p = nullptr;
    // Three bytes at exponent 1 leave the cursor off any larger boundary, so the 64K alignment
    // below is really enforced.
    h_alloc(3, 1);
    // Exponent 16 asks for 65536-byte alignment, and the result is the 7 bytes of "aligned".
    EXPECT_EQ(l_loadfile("t.dat", &p, 16), 7);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % 65536, 0u);
    EXPECT_EQ(bytes(p, p + 7), text_bytes("aligned"));
    // The loaded bytes belong to the internal heap and are released with it, not with free.
    h_done();
}

}  // namespace
