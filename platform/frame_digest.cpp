#include "platform/frame_digest.h"

#include <bit>

// Inlined from the header alone, so the browser build needs no library of its own.
#define XXH_INLINE_ALL
#include <xxhash.h>

static_assert(std::endian::native == std::endian::little, "the digest hashes the frame's bytes as stored");

std::uint64_t frame_digest(const std::uint16_t* frame)
{
    return XXH3_64bits(frame, 320 * 200 * sizeof(std::uint16_t));
}
