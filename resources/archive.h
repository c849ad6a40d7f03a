#pragma once
// The archive appended to the program file, and loose files beside it.
//
// Layout, from the end of the program file backwards (little-endian):
//   program | data area (data size bytes) | directory (count x 28, scrambled) | trailer (16 bytes)
// Entries are stored as they are (method 0) or LZSS-compressed (method 1).
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

struct archive_trailer {
    std::uint32_t count;      // directory entries; 0 means no archive
    std::uint32_t data_size;  // length of the data area, which ends where the directory begins
    char magic[8];            // "velmora," without a terminator
};
static_assert(sizeof(archive_trailer) == 16);

struct archive_entry {
    char name[13];  // zero-terminated, at most 12 characters
    std::uint8_t method;
    std::uint8_t unused[2];
    std::uint32_t offset;  // from the start of the data area
    std::uint32_t unpacked_size;
    std::uint32_t packed_size;  // bytes in the data area (also the size of a stored entry)
};
static_assert(sizeof(archive_entry) == 28);
// The trailer and directory are read straight into these records.
static_assert(std::endian::native == std::endian::little);

inline constexpr char archive_magic[8] = {'v', 'e', 'l', 'm', 'o', 'r', 'a', ','};
inline constexpr std::uint8_t archive_stored = 0;
inline constexpr std::uint8_t archive_lzss = 1;

struct archive_state {
    bool no_archive = true;
    // What open_archive found when there was no archive to use, for the message of a file that
    // is then missing: the program file was read, and it has bytes after its end that are no
    // archive (the archive was damaged).
    bool program_read = false;
    bool damaged = false;
    std::string program;  // the path open_archive was given
    std::string path;                     // the program file holding the archive
    archive_entry* directory = nullptr;   // descrambled, count entries
    std::uint32_t count = 0;
    std::int64_t data_base = 0;           // file position of the data area
    std::int64_t directory_start = 0;     // file position of the directory (end of the data area)
};

// Fills `buffer` with the path of the running program ("" when it cannot be found); returns buffer.
char* program_file_path(char* buffer, std::size_t size);
// Opens the archive at the end of `program`; without one, files are read loose. Never fails
// quietly on a damaged directory (larger than the file, or entries without a proper name): that
// is fatal.
void open_archive(const char* program);
const archive_state& archive();

// Index of the first entry named `name` (ASCII case ignored), or -1.
int l_findentry(const char* name);
// Loads `name` whole (archive first, then a loose file: the current directory, the program's
// directory, the installed data directory) into a block from l_alloc(size, k); stores the block
// in *buffer and returns the size.
std::int32_t l_loadfile(const char* name, std::uint8_t** buffer, int k);

// Decodes one LZSS entry from `file`, positioned at its first byte, into `output`.
void lzss_decode(std::FILE* file, std::uint8_t* output, std::uint32_t unpacked_size, std::uint32_t packed_size);
