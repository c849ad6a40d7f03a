#pragma once
// One picture decoder under the fuzzer: the first byte picks the output kind (0..3), the rest is
// the file.
#include "fuzz/fuzz_support.h"
#include "pictures/picture.h"

template <typename Decoder>
int fuzz_picture(const std::uint8_t* data, std::size_t size, Decoder decode, std::size_t heap = 1 << 18)
{
    if (size < 1) return 0;
    fuzz_setup();
    fuzz_fresh_heap(heap);
    picture_record record;
    try {
        decode(std::span<const std::uint8_t>(data + 1, size - 1), "fuzz", record, data[0] & 3, 2);
        const picture_state& pic = picture_loader();
        volatile unsigned sink = fuzz_touch(record.p8(), static_cast<std::size_t>(pic.width) * pic.height * (pic.bits / 8));
        (void)sink;
    } catch (const fuzz_refused&) {
    }
    return 0;
}
