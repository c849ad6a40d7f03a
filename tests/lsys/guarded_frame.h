#pragma once
// A 320x200 16-bit frame between two guard bands of two rows each, which no drawing may touch.
#include <cstdint>
#include <vector>

struct guarded_frame {
    static constexpr int guard = 640;
    std::vector<std::uint16_t> buffer = std::vector<std::uint16_t>(guard + 320 * 200 + guard, 0);
    std::uint16_t* frame = buffer.data() + guard;

    bool guards_clean() const
    {
        for (std::size_t i = 0; i < guard; ++i)
            if (buffer[i] || buffer[buffer.size() - 1 - i]) return false;
        return true;
    }
};
