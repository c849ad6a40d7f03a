/*
 * Reads a named file whole into one block from l_alloc, stores the block in *buffer and returns
 * the byte count. A file that cannot be opened, sized, rewound or fully read goes to s_panic with
 * the same message.
 */
#include "script/loadfile.h"

#include <cstdio>

#include "resources/heap.h"
#include "resources/report.h"

// Loose files from the current directory, read the way the archive loader reads them.
std::int32_t script_loadfile(const char* name, std::uint8_t** buffer)
{
    std::FILE* f = std::fopen(name, "rb");
    if (!f) s_panic("l_loadfile: %s not found", name);
    long size = -1;
    if (std::fseek(f, 0, SEEK_END) == 0) size = std::ftell(f);
    if (size < 0 || size > INT32_MAX || std::fseek(f, 0, SEEK_SET) != 0) {
        std::fclose(f);
        s_panic("l_loadfile: %s not found", name);
    }
    // An empty file still gets a one-byte block, so *buffer is set even though 0 is returned.
    auto* bytes = static_cast<std::uint8_t*>(l_alloc(size > 0 ? static_cast<std::size_t>(size) : 1, 0));
    const std::size_t got = std::fread(bytes, 1, static_cast<std::size_t>(size), f);
    std::fclose(f);
    if (got != static_cast<std::size_t>(size)) s_panic("l_loadfile: %s not found", name);
    *buffer = bytes;
    return static_cast<std::int32_t>(size);
}
