// The pool of small tag objects: blocks are reused by size, large requests go
// to the heap, and the slabs go back when nothing is in use.
#include "pcl6/CTagPool.h"
#include "pcl6/Disassemble.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <vector>

namespace {

TEST(TagPool, BlocksAreDistinctReusedAndTrimmed) {
    pcl6::EndDisassemble();
    ASSERT_EQ(0u, pcl6::pool::BlocksInUse());
    std::vector<std::pair<void*, std::size_t>> blocks;
    std::set<void*> distinct;
    for (std::size_t i = 0; i < 5000; ++i) {
        const std::size_t size = 1 + (i * 37) % pcl6::pool::MAX_BLOCK;
        void* block = pcl6::pool::Allocate(size);
        std::memset(block, 0xAB, size); // the whole block is writable
        // Aligned for any object: 16 bytes on amd64 and arm64, 8 on armhf.
        EXPECT_EQ(0u, reinterpret_cast<std::uintptr_t>(block) % alignof(std::max_align_t));
        distinct.insert(block);
        blocks.emplace_back(block, size);
    }
    EXPECT_EQ(blocks.size(), distinct.size());
    EXPECT_EQ(blocks.size(), pcl6::pool::BlocksInUse());
    EXPECT_GT(pcl6::pool::SlabBytes(), 0u);

    // A released block is handed out again for the same size.
    void* last = blocks.back().first;
    pcl6::pool::Release(last, blocks.back().second);
    EXPECT_EQ(last, pcl6::pool::Allocate(blocks.back().second));

    pcl6::pool::Trim(); // blocks in use: the slabs stay
    EXPECT_GT(pcl6::pool::SlabBytes(), 0u);
    for (const auto& block : blocks) {
        pcl6::pool::Release(block.first, block.second);
    }
    EXPECT_EQ(0u, pcl6::pool::BlocksInUse());
    pcl6::pool::Trim();
    EXPECT_EQ(0u, pcl6::pool::SlabBytes());
}

TEST(TagPool, AllocatorServesSmallFromThePoolAndLargeFromTheHeap) {
    const std::size_t before = pcl6::pool::BlocksInUse();
    {
        std::vector<int, pcl6::CPoolAllocator<int>> small(10, 7);
        EXPECT_EQ(before + 1, pcl6::pool::BlocksInUse());
        std::vector<int, pcl6::CPoolAllocator<int>> large(10000, 7);
        EXPECT_EQ(before + 1, pcl6::pool::BlocksInUse());
        EXPECT_EQ(7, large.back());
    }
    EXPECT_EQ(before, pcl6::pool::BlocksInUse());
    pcl6::CPoolAllocator<double> allocator;
    EXPECT_THROW(allocator.allocate(static_cast<std::size_t>(-1) / 4), std::bad_alloc);
}

#if defined(__SANITIZE_ADDRESS__)
// Blocks not in use stay poisoned, so a tag used after its release is caught
// as it would be on the heap.
TEST(TagPoolDeathTest, UseAfterReleaseIsCaughtUnderAddressSanitizer) {
    EXPECT_DEATH(
        {
            volatile char* block = static_cast<char*>(pcl6::pool::Allocate(40));
            block[0] = 1;
            pcl6::pool::Release(const_cast<char*>(block), 40);
            block[0] = 2;
        },
        "use-after-poison");
    EXPECT_DEATH(
        {
            volatile char* block = static_cast<char*>(pcl6::pool::Allocate(40));
            block[40] = 1; // beyond the requested size
        },
        "use-after-poison");
}
#endif

} // namespace
