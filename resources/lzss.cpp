// LZSS decoding of compressed archive entries: the classic format with a 4096-byte ring.
// A group is one flag byte (bits used from the lowest up) and up to eight items: a set bit is a
// literal byte, a clear bit a two-byte reference of 3 to 18 bytes at a ring position.
#include <algorithm>
#include <array>

#include "resources/archive.h"
#include "resources/report.h"

namespace {

constexpr int ring_size = 4096;
constexpr int max_match = 18;
constexpr int min_match = 3;

// The ring lives for the run: its last 18 bytes are not cleared between files, and a stream
// from a proper coder never reads a position before writing it.
std::array<std::uint8_t, ring_size> ring;

struct lzss_input {
    std::FILE* file;
    std::uint32_t packed_left;
    std::uint32_t unpacked_size;
    std::uint32_t produced = 0;

    std::uint8_t next()
    {
        const int c = packed_left == 0 ? EOF : std::fgetc(file);
        if (c == EOF)
            s_panic("lzss_decode: premature end of input file (%d bytes left)",
                    static_cast<int>(unpacked_size - produced));
        --packed_left;
        return static_cast<std::uint8_t>(c);
    }
};

}  // namespace

void lzss_decode(std::FILE* file, std::uint8_t* output, std::uint32_t unpacked_size, std::uint32_t packed_size)
{
    lzss_input in{file, packed_size, unpacked_size};
    if (unpacked_size == 0) return;
    // Spaces in all but the last 18 bytes, which a proper stream writes before it reads them.
    std::fill(ring.begin(), ring.end() - max_match, ' ');
    unsigned r = ring_size - max_match;
    unsigned flags = 0;  // bit 8 upward counts the flag bits still pending
    for (;;) {
        flags >>= 1;
        if ((flags & 0x100) == 0) flags = in.next() | 0xFF00u;
        if (flags & 1) {
            const std::uint8_t c = in.next();
            output[in.produced++] = c;
            ring[r] = c;
            r = (r + 1) & (ring_size - 1);
            if (in.produced == unpacked_size) return;
        } else {
            const unsigned b1 = in.next();
            const unsigned b2 = in.next();
            const unsigned position = b1 | ((b2 & 0xF0) << 4);
            const unsigned length = (b2 & 0x0F) + min_match;
            for (unsigned k = 0; k < length; ++k) {
                const std::uint8_t c = ring[(position + k) & (ring_size - 1)];
                output[in.produced++] = c;
                ring[r] = c;
                r = (r + 1) & (ring_size - 1);
                if (in.produced == unpacked_size) return;
            }
        }
    }
}
