#pragma once
// Shared by the fuzz targets: refused input reaches the panic path, which throws here instead of
// ending the process, and pictures come from a small internal heap so hostile sizes stay bounded.
#include <cstdint>
#include <stdexcept>
#include <string>

#include "resources/heap.h"
#include "resources/report.h"

struct fuzz_refused : std::runtime_error {
    using std::runtime_error::runtime_error;
};

[[noreturn]] inline void fuzz_panic(const std::string& message) { throw fuzz_refused(message); }

inline void fuzz_setup() { s_set_panic_handler(fuzz_panic); }

// A fresh heap per input (256 KB unless told): a larger picture is refused as "internal heap is
// full", which keeps hostile sizes (and the time spent decoding zeros into them) small.
inline void fuzz_fresh_heap(std::size_t size = 1 << 18)
{
    h_done();
    h_init(size);
}

// Reads every byte so the sanitizers see each one the decoder wrote.
inline unsigned fuzz_touch(const std::uint8_t* p, std::size_t n)
{
    unsigned sum = 0;
    for (std::size_t i = 0; i < n; ++i) sum += p[i];
    return sum;
}
