#pragma once
// Writing the archive that the show reads from the end of its program file.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

// The classic LZSS stream (4096-byte ring, 3..18-byte references) for `data`. References only
// reach bytes the decoder has already written: the leading spaces or earlier output.
std::vector<std::uint8_t> lzss_encode(std::span<const std::uint8_t> data);

struct pack_file {
    std::string name;  // at most 12 characters
    std::vector<std::uint8_t> bytes;
};

// The data area, the scrambled directory and the trailer, ready to be appended to a program.
// Each file is compressed when that makes it smaller and stored otherwise.
std::vector<std::uint8_t> archive_build(std::span<const pack_file> files);

// Whole-file helpers for the archive commands; false when the file cannot be read or written.
bool read_whole_file(const std::string& path, std::vector<std::uint8_t>& bytes);
bool write_whole_file(const std::string& path, std::span<const std::uint8_t> bytes);
