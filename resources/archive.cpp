#include "resources/archive.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

#include "resources/data_path.h"
#include "resources/heap.h"
#include "resources/report.h"
#include "resources/scramble.h"

namespace {

archive_state state;

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
using file_ptr = std::unique_ptr<std::FILE, file_closer>;

file_ptr open_raw(const char* path) { return file_ptr(std::fopen(path, "rb")); }

std::int64_t file_length(std::FILE* f)
{
    if (std::fseek(f, 0, SEEK_END) != 0) return -1;
    return std::ftell(f);
}

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool same_name(const char* a, const char* b)
{
    for (;; ++a, ++b) {
        if (lower_ascii(*a) != lower_ascii(*b)) return false;
        if (*a == '\0') return true;
    }
}

// Reads exactly `size` bytes or ends the show naming the file: a short read must not leave a
// picture or script half-filled with whatever the block held before.
void read_exact(std::FILE* f, std::uint8_t* out, std::size_t size, const char* name)
{
    if (std::fread(out, 1, size, f) != size) s_panic("l_loadfile: %s cannot be read completely", name);
}

std::int32_t load_entry(const char* name, const archive_entry& e, std::uint8_t** buffer, int k)
{
    if (e.method != archive_stored && e.method != archive_lzss)
        s_panic("l_loadfile: %s: unsupported compression type", name);
    // The entry's bytes must lie inside the data area; a damaged directory would otherwise send
    // the read into the directory, the program, or past the end of the file.
    const std::int64_t start = state.data_base + e.offset;
    if (state.data_base < 0 || start + e.packed_size > state.directory_start)
        s_panic("l_loadfile: %s lies outside the archive", name);
    const std::uint32_t size = e.method == archive_stored ? e.packed_size : e.unpacked_size;
    if (size > INT32_MAX) s_panic("l_loadfile: %s is too large", name);

    l_block block(size, k);
    file_ptr f = open_raw(state.path.c_str());
    if (!f || std::fseek(f.get(), static_cast<long>(start), SEEK_SET) != 0)
        s_panic("l_loadfile: %s cannot be read completely", name);
    if (e.method == archive_stored)
        read_exact(f.get(), block.bytes(), size, name);
    else
        lzss_decode(f.get(), block.bytes(), e.unpacked_size, e.packed_size);
    *buffer = block.release();
    return static_cast<std::int32_t>(size);
}

// Why a file is missing, when the program was looked at for an archive: the show's own files
// live in its archive, so the message says what became of it and where loose files were sought.
[[noreturn]] void loose_file_missing(const char* name)
{
    if (!state.program_read) s_panic("l_loadfile: %s not found", name);
    const char* archive_note = state.damaged      ? "carries a damaged archive"
                               : state.no_archive ? "carries no archive"
                                                  : nullptr;
    const std::string places = std::strchr(name, '/') ? std::string("as given") : "in " + data_search_text();
    if (archive_note)
        s_panic("l_loadfile: %s not found: %s %s, and no loose file was found %s", name, state.program.c_str(),
                archive_note, places.c_str());
    s_panic("l_loadfile: %s not found: not in the archive of %s, and no loose file was found %s", name,
            state.program.c_str(), places.c_str());
}

std::int32_t load_loose(const char* name, std::uint8_t** buffer, int k)
{
    const std::string path = data_find_file(name);
    file_ptr f = path.empty() ? nullptr : open_raw(path.c_str());
    if (!f) loose_file_missing(name);
    const std::int64_t length = file_length(f.get());
    if (length < 0 || length > INT32_MAX || std::fseek(f.get(), 0, SEEK_SET) != 0)
        s_panic("l_loadfile: %s cannot be read completely", name);
    l_block block(static_cast<std::size_t>(length), k);
    read_exact(f.get(), block.bytes(), static_cast<std::size_t>(length), name);
    *buffer = block.release();
    return static_cast<std::int32_t>(length);
}

// Where an ELF file's own bytes end (its section table is the last thing a linker writes), or
// -1 when `f` is not a 64-bit little-endian ELF file. Bytes after that end were appended.
std::int64_t elf_end(std::FILE* f)
{
    std::uint8_t header[64];
    if (std::fseek(f, 0, SEEK_SET) != 0 || std::fread(header, sizeof header, 1, f) != 1) return -1;
    if (std::memcmp(header,
                    "\x7f"
                    "ELF",
                    4) != 0 ||
        header[4] != 2 || header[5] != 1)
        return -1;
    std::uint64_t section_table = 0;
    std::uint16_t entry_size = 0, entries = 0;
    std::memcpy(&section_table, header + 0x28, 8);
    std::memcpy(&entry_size, header + 0x3A, 2);
    std::memcpy(&entries, header + 0x3C, 2);
    return static_cast<std::int64_t>(section_table + std::uint64_t{entry_size} * entries);
}

// What is wrong with a directory entry's name, or null: a name is 1 to 12 printable characters.
const char* bad_name(const archive_entry& e)
{
    const void* end = std::memchr(e.name, '\0', sizeof e.name);
    if (!end) return "a name without an end";
    if (e.name[0] == '\0') return "no name";
    for (const char* c = e.name; *c; ++c)
        if (static_cast<unsigned char>(*c) < 0x20 || static_cast<unsigned char>(*c) > 0x7E)
            return "a name that is not text";
    return nullptr;
}

}  // namespace

char* program_file_path(char* buffer, std::size_t size)
{
    const ssize_t n = readlink("/proc/self/exe", buffer, size - 1);
    buffer[n > 0 ? n : 0] = '\0';
    return buffer;
}

const archive_state& archive() { return state; }

void open_archive(const char* path)
{
    state.no_archive = true;
    state.program_read = false;
    state.damaged = false;
    state.program = path;
    file_ptr f = open_raw(path);
    if (!f) return;
    state.program_read = true;
    const std::int64_t length = file_length(f.get());
    archive_trailer trailer{};
    const bool has_trailer = length >= static_cast<std::int64_t>(sizeof trailer) &&
                             std::fseek(f.get(), -16, SEEK_END) == 0 &&
                             std::fread(&trailer, sizeof trailer, 1, f.get()) == 1 &&
                             std::memcmp(trailer.magic, archive_magic, sizeof archive_magic) == 0;
    if (!has_trailer) {
        // Bytes after the program's own end that are no archive: one was appended and damaged.
        const std::int64_t own_end = elf_end(f.get());
        state.damaged = own_end >= 0 && length > own_end;
        return;
    }
    if (trailer.count == 0) return;

    const std::int64_t directory_bytes = std::int64_t{28} * trailer.count;
    const std::int64_t directory_start = length - 16 - directory_bytes;
    if (directory_start < 0) s_panic("open_archive: %s has a damaged directory", path);

    auto* directory = static_cast<archive_entry*>(std::malloc(static_cast<std::size_t>(directory_bytes)));
    if (!directory) s_panic("open_archive: memory!");
    if (std::fseek(f.get(), static_cast<long>(directory_start), SEEK_SET) != 0 ||
        std::fread(directory, static_cast<std::size_t>(directory_bytes), 1, f.get()) != 1) {
        std::free(directory);
        s_panic("open_archive: %s has a damaged directory", path);
    }
    descramble(reinterpret_cast<std::uint8_t*>(directory), static_cast<std::size_t>(directory_bytes));
    // Every name is text that ends within its 13 bytes; anything else (a zeroed or overwritten
    // directory) would list garbage and never find a file.
    for (std::uint32_t i = 0; i < trailer.count; ++i) {
        if (const char* problem = bad_name(directory[i])) {
            std::free(directory);
            s_panic("open_archive: %s has a damaged directory (entry %u of %u has %s)", path, i + 1, trailer.count,
                    problem);
        }
    }
    if (trailer.data_size > directory_start) {
        std::free(directory);
        s_panic("open_archive: %s has a damaged directory (a data area larger than the file)", path);
    }

    std::free(state.directory);  // only tools and tests open a second archive
    state.directory = directory;
    state.count = trailer.count;
    state.path = path;
    state.directory_start = directory_start;
    state.data_base = directory_start - trailer.data_size;
    state.no_archive = false;
}

int l_findentry(const char* name)
{
    if (state.no_archive) return -1;
    for (std::uint32_t i = 0; i < state.count; ++i)
        if (same_name(name, state.directory[i].name)) return static_cast<int>(i);
    return -1;
}

std::int32_t l_loadfile(const char* name, std::uint8_t** buffer, int k)
{
    const int e = l_findentry(name);
    if (e >= 0) return load_entry(name, state.directory[e], buffer, k);
    return load_loose(name, buffer, k);
}
