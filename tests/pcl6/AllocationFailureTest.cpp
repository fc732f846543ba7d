// Running out of memory anywhere in the analysis of a file fails that file
// only: Disassemble returns false with a code, and the next file is analysed
// as usual. The program's allocation functions are replaced here so that one
// chosen allocation, or every allocation from a chosen one on, fails.
#include "PclFixtures.h"
#include "TestSupport.h"

#include "pcl6/CTagPool.h"
#include "pcl6/Disassemble.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

namespace {

long gAllocations = 0;    // counted while armed
long gFailAt = -1;        // the allocation that fails, -1 for none
bool gFailOnward = false; // every later allocation fails as well

void* Allocate(std::size_t size) {
    if (gFailAt >= 0) {
        const long index = gAllocations++;
        if (index == gFailAt || (gFailOnward && index > gFailAt)) {
            throw std::bad_alloc();
        }
    }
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

namespace {

using pclfixtures::Hex;

// Every kind of tag: lines, values of each kind, attributes in both forms,
// operators, embedded data of both length forms. The tags after the pages
// come eight times, so that the tag objects fill several slabs.
std::string Fixture() {
    const std::string tags = Hex("C8 C1 03 00 41 42 43 F8 AB D1 01 00 02 00 F8 4C A8 "
                                 "E0 01 02 03 04 F9 42 00 A0 FB 02 41 42 "
                                 "FA 03 00 00 00 01 02 03");
    std::string stream = pclfixtures::Session(2);
    for (int i = 0; i < 8; ++i) {
        stream += tags;
    }
    return pclfixtures::Blank(stream + "@PJL COMMENT X\n", "@PJL SET DUPLEX=ON\n");
}

class AllocationFailure : public ::testing::Test {
protected:
    // Small slabs, so that the tag objects' storage is taken from the heap
    // at many places of a run.
    void SetUp() override {
        path = dir.File("blank_007.prn");
        testsupport::WriteFile(path, Fixture());
        pcl6::EndDisassemble();
        pcl6::pool::SetSlabSize(pcl6::pool::MAX_BLOCK);
    }
    void TearDown() override {
        pcl6::EndDisassemble();
        pcl6::pool::SetSlabSize(64 * 1024);
    }

    // Analyses the fixture with the chosen allocation failing; returns the
    // result and how many allocations were made.
    bool AnalyseFailing(long failAt, bool onward, long& allocations) {
        pcl6::EndDisassemble(); // the pool gives its slabs back
        EXPECT_EQ(0u, pcl6::pool::SlabBytes());
        gAllocations = 0;
        gFailOnward = onward;
        gFailAt = failAt;
        bool result = false;
        bool threw = false;
        try {
            result = pcl6::Disassemble(path.c_str(), nullptr, nullptr);
        } catch (...) {
            threw = true;
        }
        gFailAt = -1;
        allocations = gAllocations;
        EXPECT_FALSE(threw) << "allocation " << failAt;
        return result;
    }

    void ExpectCounted() {
        ASSERT_TRUE(pcl6::Disassemble(path.c_str(), nullptr, nullptr)) << pcl6::gLastError;
        std::pair<std::uint32_t, std::uint32_t> result;
        ASSERT_TRUE(pcl6::CountPages(result));
        EXPECT_EQ(std::make_pair(2u, 1u), result);
    }

    testsupport::TempDir dir;
    std::string path;
};

TEST_F(AllocationFailure, AnyFailedAllocationFailsTheFileOnly) {
    ExpectCounted();
    long total = 0;
    ASSERT_TRUE(AnalyseFailing(1L << 30, false, total)); // counts without failing
    // The tags take fewer slabs where pointers take four bytes (armhf).
    ASSERT_GT(total, sizeof(void*) >= 8 ? 20 : 14);
    for (bool onward : {false, true}) {
        for (long failAt = 0; failAt < total; ++failAt) {
            long made = 0;
            const bool result = AnalyseFailing(failAt, onward, made);
            EXPECT_FALSE(result) << "allocation " << failAt << (onward ? " onward" : "");
            if (!result) {
                // Data objects and the rest give 13, operators 14; an array
                // without storage gives 13 and then 8 from the data step; an
                // embedded-data block or a line that cannot be made leaves its
                // byte unclaimed (3), or the first line unrecognised (2).
                const int code = pcl6::gLastError;
                EXPECT_TRUE(code == 2 || code == 3 || code == 8 || code == 13 || code == 14)
                    << "allocation " << failAt << " code " << code;
            }
            ExpectCounted();
        }
    }
}

} // namespace
