// A blank whose analysis ran out of memory is failed for this scan only: it
// is not cached as empty, so the next scan analyses it again. Each allocation
// of a blank's initialization is made to fail in turn (FailingAllocator.h).
#include "BlankTestSupport.h"
#include "FailingAllocator.h"
#include "PclFixtures.h"
#include "TestSupport.h"
#include "classes/CBlank.h"
#include "classes/CInitializeBlank.h"
#include "pcl6/Disassemble.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <limits>
#include <new>
#include <string>
#include <vector>

using testsupport::gAllocations;
using testsupport::gFailAt;

namespace {

// An allocation index never reached: nothing fails.
const long kNoFailure = std::numeric_limits<long>::max();

using classes::CBlank;
using testsupport::CountOccurrences;
using testsupport::ReadFile;

struct Scan {
    std::vector<CBlank> blanks;
    int analysed = 0;
    int stale = 0;
    bool threw = false; // the failure was outside the analyser, which lets it through
    int code = 0;       // the analyser's code after the first blank
    long allocations = 0;
    std::string log;
};

// Brings the blanks blank_001.prn and blank_002.prn of dir up to date as a
// scan does, with the records of cacheText, and with allocation failAt of the
// first blank's initialization failing; a failAt beyond its allocations
// counts them.
Scan ScanFailing(const std::string& dir, const std::string& cacheText, long failAt) {
    Scan scan;
    std::vector<CBlank> cache;
    CBlank::ParseSpecification(cacheText, cache);
    scan.blanks = {CBlank("blank_001.prn"), CBlank("blank_002.prn")};
    testsupport::LogCapture log;
    {
        classes::CInitializeBlank initialize(dir, cache, &scan.analysed, &scan.stale);
        gAllocations = 0;
        gFailAt = failAt;
        try {
            initialize(scan.blanks[0]);
        } catch (const std::bad_alloc&) {
            scan.threw = true;
        }
        gFailAt = -1;
        scan.allocations = gAllocations;
        scan.code = pcl6::gLastError;
        initialize(scan.blanks[1]);
    }
    scan.log = log.Text();
    return scan;
}

} // namespace

// Every allocation of the initialization of blank_001.prn is failed in turn.
// Where that fails its analysis with code 13 or 14, the scan says so and
// serves it with no pages, but the specification file written after the scan
// leaves it out (and still caches the other blank, which is no PCL XL file:
// that is a fact about it), so the next scan analyses it again and caches its
// real counts.
TEST(ScanOutOfMemory, ABlankThatRanOutOfMemoryIsAnalysedAgainAtTheNextScan) {
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.File("blank_001.prn"),
                           pclfixtures::Blank(pclfixtures::Session(3), "@PJL SET DUPLEX=ON\n"));
    testsupport::WriteFile(dir.File("blank_002.prn"), testsupport::NotABlank('x'));
    const std::string info = dir.File("blanksInfo.txt");

    const Scan whole = ScanFailing(dir.Path(), "", kNoFailure);
    ASSERT_FALSE(whole.threw);
    ASSERT_EQ(whole.blanks[0].GetPages(), 3u);
    // The initialization allocates a few buffers (the reader's among them),
    // not one object per tag: each is failed in turn below.
    ASSERT_GT(whole.allocations, 0);
    ASSERT_TRUE(CBlank::WriteSpecificationFile(info, whole.blanks));
    const std::string good = ReadFile(info);

    int outOfMemory = 0;
    for (long failAt = 0; failAt < whole.allocations; ++failAt) {
        const Scan scan = ScanFailing(dir.Path(), "", failAt);
        if (scan.threw || (scan.code != 13 && scan.code != 14)) {
            continue;
        }
        ++outOfMemory;
        SCOPED_TRACE("allocation " + std::to_string(failAt) + ", code " +
                     std::to_string(scan.code));
        EXPECT_EQ(CountOccurrences(scan.log, "CInitializeBlank::pvDisassembleBlank: Disassemble "
                                             "the file: blank_001.prn is failed.\n"),
                  1)
            << scan.log;
        EXPECT_EQ(scan.blanks[0].GetPages(), 0u);
        ASSERT_TRUE(CBlank::WriteSpecificationFile(info, scan.blanks));
        const std::string cached = ReadFile(info);
        EXPECT_EQ(CountOccurrences(cached, "blank_001.prn"), 0) << cached;
        EXPECT_EQ(CountOccurrences(good, cached), 1) << cached;

        const Scan next = ScanFailing(dir.Path(), cached, kNoFailure);
        EXPECT_EQ(next.analysed, 1);
        EXPECT_EQ(next.blanks[0].GetPages(), 3u);
        EXPECT_EQ(next.blanks[0].GetSheets(), 2u);
        ASSERT_TRUE(CBlank::WriteSpecificationFile(info, next.blanks));
        EXPECT_EQ(ReadFile(info), good);
    }
    EXPECT_GT(outOfMemory, 0);
}
