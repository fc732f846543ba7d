#include "pcl6/CTagPool.h"

#include <cstdint>
#include <utility>
#include <vector>

// Under AddressSanitizer the blocks that are not in use are poisoned, so that
// a tag used after its release is still caught.
#if defined(__SANITIZE_ADDRESS__)
#define QUORPEL_POOL_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORPEL_POOL_ASAN 1
#endif
#endif
#ifdef QUORPEL_POOL_ASAN
#include <sanitizer/asan_interface.h>
#define POOL_POISON(block, size) ASAN_POISON_MEMORY_REGION(block, size)
#define POOL_UNPOISON(block, size) ASAN_UNPOISON_MEMORY_REGION(block, size)
#else
#define POOL_POISON(block, size) ((void)(block), (void)(size))
#define POOL_UNPOISON(block, size) ((void)(block), (void)(size))
#endif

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
    std::vector<std::pair<void*, std::size_t>> slabs; // start and size
    unsigned char* cursor = nullptr;                  // unused rest of the newest slab
    std::size_t left = 0;
    std::size_t inUse = 0;
    std::size_t held = 0; // bytes of the slabs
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
    const std::size_t rounded = (index + 1) * GRANULE;
    CFreeBlock* block = pool.free[index];
    if (block != nullptr) {
        POOL_UNPOISON(block, sizeof(CFreeBlock));
        pool.free[index] = block->next;
        POOL_POISON(block, rounded);
        POOL_UNPOISON(block, size);
        ++pool.inUse;
        return block;
    }
    if (pool.left < rounded) {
        // Room for the new slab in the list first, so that a failure leaves
        // nothing behind.
        if (pool.slabs.size() == pool.slabs.capacity()) {
            pool.slabs.reserve(pool.slabs.empty() ? 64 : 2 * pool.slabs.size());
        }
        void* slab = ::operator new(pool.slabSize);
        pool.slabs.emplace_back(slab, pool.slabSize);
        pool.held += pool.slabSize;
        // The rest of the previous slab is too small for this block; it is
        // given to the free lists of the sizes that still fit.
        while (pool.left >= GRANULE) {
            const std::size_t piece = pool.left >= MAX_BLOCK ? MAX_BLOCK : pool.left;
            const std::size_t pieceIndex = piece / GRANULE - 1;
            CFreeBlock* rest = reinterpret_cast<CFreeBlock*>(pool.cursor);
            POOL_UNPOISON(rest, sizeof(CFreeBlock));
            rest->next = pool.free[pieceIndex];
            POOL_POISON(rest, sizeof(CFreeBlock));
            pool.free[pieceIndex] = rest;
            pool.cursor += (pieceIndex + 1) * GRANULE;
            pool.left -= (pieceIndex + 1) * GRANULE;
        }
        POOL_POISON(slab, pool.slabSize);
        pool.cursor = static_cast<unsigned char*>(slab);
        pool.left = pool.slabSize;
    }
    void* result = pool.cursor;
    POOL_UNPOISON(result, size);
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
    POOL_UNPOISON(freed, sizeof(CFreeBlock));
    freed->next = pool.free[index];
    POOL_POISON(freed, (index + 1) * GRANULE);
    pool.free[index] = freed;
    --pool.inUse;
}

void Trim() noexcept {
    CPool& pool = Pool();
    if (pool.inUse != 0) {
        return;
    }
    for (const std::pair<void*, std::size_t>& slab : pool.slabs) {
        POOL_UNPOISON(slab.first, slab.second);
        ::operator delete(slab.first);
    }
    std::vector<std::pair<void*, std::size_t>>().swap(pool.slabs);
    pool.held = 0;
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
    std::size_t bytes = 0;
    for (const std::pair<void*, std::size_t>& slab : Pool().slabs) {
        bytes += slab.second;
    }
    return bytes;
}

std::size_t HeldBytes() noexcept {
    return Pool().held;
}

void SetSlabSize(std::size_t bytes) noexcept {
    CPool& pool = Pool();
    pool.slabSize = bytes < MAX_BLOCK ? MAX_BLOCK : (bytes + GRANULE - 1) / GRANULE * GRANULE;
}

} // namespace pool
} // namespace pcl6
