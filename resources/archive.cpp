#include "resources/archive.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <memory>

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

std::int32_t load_loose(const char* name, std::uint8_t** buffer, int k)
{
    file_ptr f = open_raw(name);
    if (!f) s_panic("l_loadfile: %s not found", name);
    const std::int64_t length = file_length(f.get());
    if (length < 0 || length > INT32_MAX || std::fseek(f.get(), 0, SEEK_SET) != 0)
        s_panic("l_loadfile: %s cannot be read completely", name);
    l_block block(static_cast<std::size_t>(length), k);
    read_exact(f.get(), block.bytes(), static_cast<std::size_t>(length), name);
    *buffer = block.release();
    return static_cast<std::int32_t>(length);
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
    file_ptr f = open_raw(path);
    if (!f) return;
    const std::int64_t length = file_length(f.get());
    archive_trailer trailer{};
    if (length < static_cast<std::int64_t>(sizeof trailer) || std::fseek(f.get(), -16, SEEK_END) != 0 ||
        std::fread(&trailer, sizeof trailer, 1, f.get()) != 1)
        return;
    if (std::memcmp(trailer.magic, archive_magic, sizeof archive_magic) != 0 || trailer.count == 0) return;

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
    // A name must be terminated within its 13 bytes, or the comparison would run into the next field.
    for (std::uint32_t i = 0; i < trailer.count; ++i) directory[i].name[12] = '\0';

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
