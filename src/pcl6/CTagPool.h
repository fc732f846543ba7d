// Storage of the analyser's small objects. A blank of text holds hundreds of
// thousands of small tag objects, each made and released one by one; taking
// them from slabs by size class instead of the general heap keeps them close
// together and makes both their creation and their release cheap.
//
// Single-threaded, like the rest of the analyser: tags must not be created or
// released on two threads at once.
#ifndef QUORPEL_PCL6_CTAGPOOL_H
#define QUORPEL_PCL6_CTAGPOOL_H

#include <boost/make_shared.hpp>

#include <cstddef>
#include <new>
#include <utility>

namespace pcl6 {

namespace pool {

// Blocks up to this size come from the pool, larger ones from the heap.
const std::size_t MAX_BLOCK = 512;

void* Allocate(std::size_t size);
void Release(void* block, std::size_t size) noexcept;
// Returns the slabs to the heap when no block is in use.
void Trim() noexcept;
// Blocks in use and bytes of slabs held, for tests.
std::size_t BlocksInUse() noexcept;
std::size_t SlabBytes() noexcept;
// Bytes of the slabs held, kept as they are taken: cheap to ask at any time.
std::size_t HeldBytes() noexcept;
// Size of the slabs taken from now on (at least MAX_BLOCK; 64 KiB at start).
// Small slabs make a failing heap show at more places, which tests use.
void SetSlabSize(std::size_t bytes) noexcept;

} // namespace pool

template <typename T>
class CPoolAllocator {
public:
    typedef T value_type;

    CPoolAllocator() noexcept = default;
    template <typename U>
    CPoolAllocator(const CPoolAllocator<U>&) noexcept {}

    T* allocate(std::size_t count) {
        if (count > MAX_COUNT) {
            throw std::bad_alloc();
        }
        const std::size_t size = count * sizeof(T);
        if (size <= pool::MAX_BLOCK) {
            return static_cast<T*>(pool::Allocate(size));
        }
        return static_cast<T*>(::operator new(size));
    }
    void deallocate(T* block, std::size_t count) noexcept {
        const std::size_t size = count * sizeof(T);
        if (size <= pool::MAX_BLOCK) {
            pool::Release(block, size);
        } else {
            ::operator delete(block);
        }
    }

    template <typename U>
    bool operator==(const CPoolAllocator<U>&) const noexcept {
        return true;
    }
    template <typename U>
    bool operator!=(const CPoolAllocator<U>&) const noexcept {
        return false;
    }

private:
    static const std::size_t MAX_COUNT = static_cast<std::size_t>(-1) / sizeof(T);
};

// Makes a tag object in the pool, owned by a shared pointer.
template <typename T, typename... Args>
boost::shared_ptr<T> MakeTag(Args&&... args) {
    return boost::allocate_shared<T>(CPoolAllocator<T>(), std::forward<Args>(args)...);
}

} // namespace pcl6

#endif
