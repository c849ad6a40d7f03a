/*
 * Tests the bump allocator behind h_alloc. h_init sets up one region and h_done releases it. Each
 * request first rounds the cursor (h_state().current) up to a power-of-two boundary given as an
 * exponent, then advances it by the size, and panics if that would pass end. Exponent 0 hands the
 * request to the ordinary allocator instead. Each fixture test starts with a fresh one-MiB region.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "resources/heap.h"
#include "tests/support/panic_capture.h"

namespace {

std::uintptr_t addr(const void* p) { return reinterpret_cast<std::uintptr_t>(p); }

class HeapTest : public ::testing::Test {
protected:
    void SetUp() override { h_init(1 << 20); }
    void TearDown() override { h_done(); }
};

TEST_F(HeapTest, AlignsEachRequestToItsExponent)
{
    // Exponent 17 means a 131072-byte boundary, and the gaps for all five requests still fit in
    // one MiB.
    for (int k : {1, 2, 9, 16, 17}) {
        h_alloc(3, 1);  // knock the cursor off any alignment
        void* p = h_alloc(10, k);
        EXPECT_EQ(addr(p) % (std::uintptr_t{1} << k), 0u) << "k=" << k;
    }
}

TEST_F(HeapTest, ZeroBytesStillAlignsAndLosesTheGap)
{
    h_alloc(1, 1);
    const std::uint8_t* before = h_state().current;
    // Even zero bytes move the cursor to the next 65536 boundary, and the skipped gap is never
    // handed out.
    void* p = h_alloc(0, 16);
    EXPECT_EQ(addr(p) % 65536, 0u);
    EXPECT_EQ(h_state().current, static_cast<std::uint8_t*>(p));
    EXPECT_GT(h_state().current, before);
}

TEST_F(HeapTest, ConsecutiveWorkFramesAreExactly64KApart)
{
    // The first block ends exactly on a 64K boundary, so the second needs no gap.
    auto* a = static_cast<std::uint8_t*>(h_alloc(65536, 16));
    auto* b = static_cast<std::uint8_t*>(h_alloc(65536, 16));
    EXPECT_EQ(b - a, 65536);
}

TEST_F(HeapTest, RequestEndingExactlyAtTheEndFitsOneMoreByteDoesNot)
{
    const std::size_t left = static_cast<std::size_t>(h_state().end - h_state().current);
    // A refused request leaves the cursor where it was, since an exact fit succeeds right after
    // it.
    EXPECT_PANIC(h_alloc(left + 1, 1), "h_alloc: internal heap is full.");
    EXPECT_NE(h_alloc(left, 1), nullptr);
    EXPECT_EQ(h_state().current, h_state().end);
    EXPECT_PANIC(h_alloc(1, 1), "h_alloc: internal heap is full.");
}

TEST_F(HeapTest, ExponentZeroUsesTheOrdinaryAllocator)
{
    const std::uint8_t* before = h_state().current;
    // The cursor does not move, and the block is returned with free.
    void* p = h_alloc(100, 0);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(h_state().current, before);
    free(p);
    void* q = l_alloc(100, 0);
    ASSERT_NE(q, nullptr);
    free(q);
}

TEST(HeapLifetime, DoneTwiceIsHarmlessAndAllocatingAfterwardsPanics)
{
    // No fixture here, so this test owns the heap's whole lifetime.
    h_init(4096);
    h_done();
    h_done();
    EXPECT_EQ(h_state().base, nullptr);
    // With no region left, any request is refused as full.
    EXPECT_PANIC(h_alloc(16, 2), "h_alloc: internal heap is full.");
}

TEST(HeapLifetime, LoaderAllocationFailureNamesTheSize)
{
    // Far beyond any address space: the ordinary allocator refuses it.
    EXPECT_PANIC(l_alloc(static_cast<std::size_t>(-1) / 2, 0), "Unable to allocate -1 bytes");
}

}  // namespace
