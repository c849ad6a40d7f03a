/*
 * Implements the internal bump heap and the loaders' allocator: h_init reserves one block with
 * malloc, h_alloc rounds the current pointer up to 2^k and advances it, and h_done frees the whole
 * block and zeroes the state. l_alloc sends k != 0 to the heap and k == 0 to malloc with a panic
 * on failure; l_block's destructor frees only ordinary blocks.
 */
#include "resources/heap.h"

#include <cstdlib>

#include "resources/report.h"

namespace {
heap_state heap;
}

const heap_state& h_state() { return heap; }

void h_init(std::size_t size)
{
    auto* block = static_cast<std::uint8_t*>(std::malloc(size));
    if (!block) s_panic("h_init: not enough memory.");
    heap.base = block;
    heap.current = block;
    heap.end = block + size;
}

void* h_alloc(std::size_t size, int k)
{
    if (k <= 0) return std::malloc(size);
    const std::uintptr_t align = std::uintptr_t{1} << k;
    const auto cur = reinterpret_cast<std::uintptr_t>(heap.current);
    // Rounds up to the next multiple of 2^k, e.g. k = 16 and current 0x12345 gives 0x20000.
    const std::uintptr_t aligned = (cur + align - 1) & ~(align - 1);
    const auto end = reinterpret_cast<std::uintptr_t>(heap.end);
    // Compared without forming an out-of-range pointer; a null heap has end 0 and always fails.
    if (aligned > end || size > end - aligned) s_panic("h_alloc: internal heap is full.");
    heap.current = reinterpret_cast<std::uint8_t*>(aligned + size);
    return reinterpret_cast<void*>(aligned);
}

void h_done()
{
    if (!heap.base) return;
    std::free(heap.base);
    // Resetting to null makes a second call, from a panic after a shutdown, return at once.
    heap = {};
}

void* l_alloc(std::size_t size, int k)
{
    if (k != 0) return h_alloc(size, k);
    void* p = std::malloc(size);
    if (!p) s_panic("Unable to allocate %d bytes", static_cast<int>(size));
    return p;
}

l_block::~l_block()
{
    if (ordinary_) std::free(bytes_);
}
