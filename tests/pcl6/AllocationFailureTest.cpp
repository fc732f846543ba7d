// Running out of memory anywhere in the analysis of a file fails that file
// only: Disassemble returns false with a code, and the next file is analysed
// as usual. And the analysis takes the same few blocks whatever the file
// holds: nothing is kept per tag. Allocations are counted, and one chosen
// allocation, or every allocation from a chosen one on, fails
// (FailingAllocator.h).
#include "FailingAllocator.h"
#include "PclFixtures.h"
#include "TestSupport.h"

#include "pcl6/Disassemble.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <new>

using testsupport::gAllocations;
using testsupport::gFailAt;
using testsupport::gFailOnward;

namespace {

using pclfixtures::Hex;

// Every kind of tag: lines, values of each kind, attributes in both forms,
// operators, embedded data of both length forms; the tags after the pages
// come repeats times.
std::string Fixture(int repeats = 8) {
    const std::string tags = Hex("C8 C1 03 00 41 42 43 F8 AB D1 01 00 02 00 F8 4C A8 "
                                 "E0 01 02 03 04 F9 42 00 A0 FB 02 41 42 "
                                 "FA 03 00 00 00 01 02 03");
    std::string stream = pclfixtures::Session(2);
    for (int i = 0; i < repeats; ++i) {
        stream +=
            tags + "@PJL COMMENT " + std::string(static_cast<std::size_t>(i % 200), 'x') + "\n";
    }
    return pclfixtures::Blank(stream + "@PJL COMMENT X\n", "@PJL SET DUPLEX=ON\n");
}

class AllocationFailure : public ::testing::Test {
protected:
    void SetUp() override {
        path = dir.File("blank_007.prn");
        testsupport::WriteFile(path, Fixture());
        otherPath = dir.File("blank_008.prn");
        testsupport::WriteFile(otherPath,
                               pclfixtures::Blank(pclfixtures::Session(3) + Hex("FB 01 41"),
                                                  "@PJL SET DUPLEX = ON\n"));
        pcl6::EndDisassemble();
    }
    void TearDown() override { pcl6::EndDisassemble(); }

    // Analyses the fixture with the chosen allocation failing; returns the
    // result and how many allocations were made.
    bool AnalyseFailing(long failAt, bool onward, long& allocations) {
        pcl6::EndDisassemble();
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

    // What another blank gives: its counts.
    struct COutcome {
        bool analysed = false;
        int code = -1;
        std::pair<std::uint32_t, std::uint32_t> counts;
        bool operator==(const COutcome& other) const {
            return analysed == other.analysed && code == other.code && counts == other.counts;
        }
    };
    COutcome AnalyseOther() {
        COutcome outcome;
        outcome.analysed = pcl6::Disassemble(otherPath.c_str(), nullptr, nullptr);
        outcome.code = pcl6::gLastError;
        if (outcome.analysed) {
            EXPECT_TRUE(pcl6::CountPages(outcome.counts));
        }
        return outcome;
    }

    testsupport::TempDir dir;
    std::string path;
    std::string otherPath;
};

TEST_F(AllocationFailure, AnyFailedAllocationFailsTheFileOnly) {
    // The other blank alone, in a fresh batch.
    pcl6::EndDisassemble();
    const COutcome alone = AnalyseOther();
    ASSERT_TRUE(alone.analysed);
    EXPECT_EQ(std::make_pair(3u, 2u), alone.counts);
    ExpectCounted();
    long total = 0;
    ASSERT_TRUE(AnalyseFailing(1L << 30, false, total)); // counts without failing
    ASSERT_GT(total, 0);                                 // the cursor's buffer at least
    for (bool onward : {false, true}) {
        for (long failAt = 0; failAt < total; ++failAt) {
            long made = 0;
            const bool result = AnalyseFailing(failAt, onward, made);
            EXPECT_FALSE(result) << "allocation " << failAt << (onward ? " onward" : "");
            if (!result) {
                // Only the reader's own storage is taken, and it gives 13.
                EXPECT_EQ(13, pcl6::gLastError) << "allocation " << failAt;
            }
            // The next file of the batch, a different one, gives what it
            // gives alone; then the failed one is counted too.
            EXPECT_TRUE(alone == AnalyseOther()) << "allocation " << failAt;
            ExpectCounted();
        }
    }
}

// The reader takes its buffer and nothing else: a blank of many tags takes as
// many blocks as a blank of a few.
TEST_F(AllocationFailure, BlocksDoNotGrowWithTheTags) {
    long small = 0;
    ASSERT_TRUE(AnalyseFailing(1L << 30, false, small));
    testsupport::WriteFile(path, Fixture(5000));
    long large = 0;
    ASSERT_TRUE(AnalyseFailing(1L << 30, false, large));
    EXPECT_EQ(small, large);
    ExpectCounted();
}

} // namespace
