// Fuzzes the JPEG decoder on bytes in memory.
#include "fuzz/fuzz_picture.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    return fuzz_picture(data, size, jpeg_decode, 1 << 16);
}
