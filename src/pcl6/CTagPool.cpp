#include "pcl6/CTagPool.h"

#include <cstdint>
#include <vector>

namespace pcl6 {
namespace pool {

namespace {

const std::size_t GRANULE = 16;
const std::size_t CLASSES = MAX_BLOCK / GRANULE;
const std::size_t DEFAULT_SLAB_SIZE = 64 * 1024;

struct CFreeBlock {
    CFreeBlock* next;
};

struct CPool {
    CFreeBlock* free[CLASSES] = {};
    std::vector<void*> slabs;
    unsigned char* cursor = nullptr; // unused rest of the newest slab
    std::size_t left = 0;
    std::size_t inUse = 0;
    std::size_t slabSize = DEFAULT_SLAB_SIZE;
};

// Never destroyed: tags kept in static storage may be released at exit after
// any static pool would have gone.
CPool& Pool() {
    static CPool* const pool = new CPool;
    return *pool;
}

std::size_t ClassOf(std::size_t size) {
    return size == 0 ? 0 : (size - 1) / GRANULE;
}

} // namespace

void* Allocate(std::size_t size) {
    CPool& pool = Pool();
    const std::size_t index = ClassOf(size);
    CFreeBlock* block = pool.free[index];
    if (block != nullptr) {
        pool.free[index] = block->next;
        ++pool.inUse;
        return block;
    }
    const std::size_t rounded = (index + 1) * GRANULE;
    if (pool.left < rounded) {
        // Room for the new slab in the list first, so that a failure leaves
        // nothing behind.
        if (pool.slabs.size() == pool.slabs.capacity()) {
            pool.slabs.reserve(pool.slabs.empty() ? 64 : 2 * pool.slabs.size());
        }
        void* slab = ::operator new(pool.slabSize);
        pool.slabs.push_back(slab);
        // The rest of the previous slab is too small for this block; it is
        // given to the free lists of the sizes that still fit.
        while (pool.left >= GRANULE) {
            const std::size_t piece = pool.left >= MAX_BLOCK ? MAX_BLOCK : pool.left;
            const std::size_t pieceIndex = piece / GRANULE - 1;
            CFreeBlock* rest = reinterpret_cast<CFreeBlock*>(pool.cursor);
            rest->next = pool.free[pieceIndex];
            pool.free[pieceIndex] = rest;
            pool.cursor += (pieceIndex + 1) * GRANULE;
            pool.left -= (pieceIndex + 1) * GRANULE;
        }
        pool.cursor = static_cast<unsigned char*>(slab);
        pool.left = pool.slabSize;
    }
    void* result = pool.cursor;
    pool.cursor += rounded;
    pool.left -= rounded;
    ++pool.inUse;
    return result;
}

void Release(void* block, std::size_t size) noexcept {
    if (block == nullptr) {
        return;
    }
    CPool& pool = Pool();
    CFreeBlock* freed = static_cast<CFreeBlock*>(block);
    const std::size_t index = ClassOf(size);
    freed->next = pool.free[index];
    pool.free[index] = freed;
    --pool.inUse;
}

void Trim() noexcept {
    CPool& pool = Pool();
    if (pool.inUse != 0) {
        return;
    }
    for (void* slab : pool.slabs) {
        ::operator delete(slab);
    }
    std::vector<void*>().swap(pool.slabs);
    for (CFreeBlock*& list : pool.free) {
        list = nullptr;
    }
    pool.cursor = nullptr;
    pool.left = 0;
}

std::size_t BlocksInUse() noexcept {
    return Pool().inUse;
}

std::size_t SlabBytes() noexcept {
    return Pool().slabs.size() * Pool().slabSize;
}

void SetSlabSize(std::size_t bytes) noexcept {
    CPool& pool = Pool();
    pool.slabSize = bytes < MAX_BLOCK ? MAX_BLOCK : (bytes + GRANULE - 1) / GRANULE * GRANULE;
}

} // namespace pool
} // namespace pcl6
