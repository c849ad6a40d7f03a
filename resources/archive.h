#pragma once
// The archive appended to the program file, and loose files beside it.
#include <cstddef>

// Fills `buffer` with the path of the running program ("" when it cannot be found); returns buffer.
char* program_file_path(char* buffer, std::size_t size);
// Opens the archive at the end of `program`; without one, files are read loose from the
// current directory.
void open_archive(const char* program);
