#pragma once
// The one scrambling rule shared by the stored strings, the archive directory and the packer:
// byte i is XORed with a key that starts at 0 and grows by a fixed step (mod 256) per byte.
#include <cstddef>
#include <cstdint>

inline constexpr std::uint8_t scramble_step = 0x3D;

constexpr void descramble(std::uint8_t* bytes, std::size_t count)
{
    std::uint8_t key = 0;
    for (std::size_t i = 0; i < count; ++i, key = static_cast<std::uint8_t>(key + scramble_step))
        bytes[i] ^= key;
}

// XOR is its own inverse, so scrambling is the same walk.
constexpr void scramble(std::uint8_t* bytes, std::size_t count) { descramble(bytes, count); }
