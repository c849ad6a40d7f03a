#pragma once
// The internal heap: one block reserved at start, handed out by bumping a pointer with a
// power-of-two alignment, never freed piece by piece. Tables indexed by one or two bytes rely
// on its alignments: their entry address is the aligned base with the index in the low bits.
#include <cstddef>
#include <cstdint>

struct heap_state {
    std::uint8_t* base = nullptr;
    std::uint8_t* current = nullptr;
    std::uint8_t* end = nullptr;
};

// The show reserves this much at start.
inline constexpr std::size_t heap_reserved_size = 23'068'672;

void h_init(std::size_t size);
// size bytes aligned to 2^k; k <= 0 goes to the ordinary allocator (and may return null).
void* h_alloc(std::size_t size, int k);
void h_done();
// The loaders' allocation: h_alloc for k != 0, the ordinary allocator with a fatal error for k == 0.
void* l_alloc(std::size_t size, int k);

// Read-only view for tests and the benchmark's memory report.
const heap_state& h_state();

// A block from l_alloc owned until it is handed on. If a panic unwinds first (tests, tools and
// fuzzers throw from the panic path), a block from the ordinary allocator is given back; the
// internal heap never gives blocks back.
class l_block {
public:
    l_block(std::size_t size, int k) : bytes_(static_cast<std::uint8_t*>(l_alloc(size, k))), ordinary_(k == 0) {}
    ~l_block();
    l_block(const l_block&) = delete;
    l_block& operator=(const l_block&) = delete;
    std::uint8_t* bytes() const { return bytes_; }
    // The caller owns the block from now on.
    std::uint8_t* release()
    {
        ordinary_ = false;
        return bytes_;
    }

private:
    std::uint8_t* bytes_;
    bool ordinary_;
};
