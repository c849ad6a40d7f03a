#include "resources/archive.h"

#include <unistd.h>

char* program_file_path(char* buffer, std::size_t size)
{
    const ssize_t n = readlink("/proc/self/exe", buffer, size - 1);
    buffer[n > 0 ? n : 0] = '\0';
    return buffer;
}

void open_archive(const char*)
{
    // Until the archive reader lands, every file is read loose.
}
