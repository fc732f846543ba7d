/*
 * Sends the program's allocations through Allocate, which counts them and throws at the chosen
 * one. The nothrow forms turn that exception into a null pointer. Memory comes from malloc, so the
 * delete forms hand it to free.
 */
#include "FailingAllocator.h"

#include <cstdlib>
#include <new>

namespace testsupport {

long gAllocations = 0;
long gFailAt = -1;
bool gFailOnward = false;

} // namespace testsupport

namespace {

void* Allocate(std::size_t size) {
    using testsupport::gFailAt;
    if (gFailAt >= 0) {
        // The index is the count before this call: starting from 0 with gFailAt at 2, the third
        // allocation throws and leaves the count at 3.
        const long index = testsupport::gAllocations++;
        if (index == gFailAt || (testsupport::gFailOnward && index > gFailAt)) {
            throw std::bad_alloc();
        }
    }
    // malloc(0) may return null, which would pass for exhausted memory, so an empty request asks
    // for one byte.
    void* memory = std::malloc(size == 0 ? 1 : size);
    if (memory == nullptr) {
        throw std::bad_alloc();
    }
    return memory;
}

} // namespace

void* operator new(std::size_t size) {
    return Allocate(size);
}
void* operator new[](std::size_t size) {
    return Allocate(size);
}
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    try {
        return Allocate(size);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void operator delete(void* memory) noexcept {
    std::free(memory);
}
void operator delete[](void* memory) noexcept {
    std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
    std::free(memory);
}
void operator delete(void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
    std::free(memory);
}
