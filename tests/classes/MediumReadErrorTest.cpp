// A medium that fails while it is read, as a stick pulled out at that instant:
// what the checksum and the printing of a blank make of a read error.
#include "classes/CBlank.h"
#include "classes/CInitializeBlank.h"
#include "classes/CPrintSpool.h"

#include "BlankTestSupport.h"
#include "FailingMedium.h"
#include "PclFixtures.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using classes::CBlank;
using testsupport::CountOccurrences;
using testsupport::FailingMedium;
using testsupport::ReadFile;
using testsupport::TempDir;

namespace {

// A blank of three pages, duplex, of some 64 KiB, so that its reads take
// several requests of the medium.
std::string ThreePages() {
    return pclfixtures::Blank(pclfixtures::Session(3) + "@PJL COMMENT " +
                                  std::string(64 * 1024, 'x') + "\n",
                              "@PJL SET DUPLEX=ON\n");
}

} // namespace

// The checksum's read fails part-way; the analysis after it reads the file
// whole. A checksum of part of the file says nothing about it: the blank is
// served with its counts in this scan but is not cached, whether or not the
// cached record seemed to match.
TEST(MediumReadError, ReadErrorInTheChecksumKeepsTheBlankOutOfTheFile) {
    const std::string contents = ThreePages();
    FailingMedium medium("blank_001.prn", contents);
    if (!medium.IsServing()) {
        GTEST_SKIP() << medium.Failure();
    }
    // The sum of the bytes read before the failure.
    medium.FailReads(1, 4096);
    CBlank probe("blank_001.prn");
    unsigned int partial = 0;
    ASSERT_TRUE(probe.CRC(medium.Path(), &partial));
    EXPECT_TRUE(probe.IsUnread());
    ASSERT_EQ(medium.Failed(), 1);
    const struct {
        const char* what;
        std::string cache; // the specification file's record of the blank
        bool analysed;
    } cases[] = {
        {"changed since cached", "blank_001.prn 1 7 7\n", true},
        {"partial sum equal to the cached one",
         "blank_001.prn " + std::to_string(partial) + " 7 7\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const long failedBefore = medium.Failed();
        medium.FailReads(1, 4096);
        std::vector<CBlank> cache;
        CBlank::ParseSpecification(c.cache, cache);
        std::vector<CBlank> blanks(1, CBlank("blank_001.prn"));
        int analysed = 0;
        int stale = 0;
        {
            testsupport::LogCapture log;
            classes::CInitializeBlank initialize(medium.Path(), cache, &analysed, &stale);
            initialize(blanks[0]);
        }
        EXPECT_EQ(medium.Failed(), failedBefore + 1);
        EXPECT_TRUE(blanks[0].IsUnread());
        EXPECT_EQ(analysed, c.analysed ? 1 : 0);
        EXPECT_EQ(blanks[0].GetPages(), c.analysed ? 3u : 7u);

        TempDir dir;
        blanks.push_back(CBlank("blank_002.prn"));
        testsupport::WriteFile(dir.File("blank_002.prn"), "abc");
        ASSERT_TRUE(blanks[1].CRC(dir.Path(), nullptr));
        ASSERT_TRUE(CBlank::WriteSpecificationFile(dir.File("blanksInfo.txt"), blanks));
        EXPECT_EQ(ReadFile(dir.File("blanksInfo.txt")), "blank_002.prn 6513249 0 0\n");
    }
}

// The blank's read fails in the middle of the copy: the print fails with its
// line, the printer has had only what was read, and the printer's status says
// what the printer is (good), not what the medium did.
TEST(MediumReadError, PullDuringAPrintFailsThePrintAndTheStatusStaysTrue) {
    const std::string contents = ThreePages();
    FailingMedium medium("blank_001.prn", contents);
    if (!medium.IsServing()) {
        GTEST_SKIP() << medium.Failure();
    }
    TempDir devices;
    const std::string printer = devices.File("lp0");
    testsupport::WriteFile(printer, "");
    classes::CPrintSpool spool;
    testsupport::LogCapture log;
    ASSERT_TRUE(spool.Initialize(testsupport::DaemonCommandLine({"-p", printer})));
    ASSERT_EQ(spool.GetStatus(), 0);

    medium.FailReads(1, 8192);
    EXPECT_FALSE(spool.Print(medium.Path(), CBlank("blank_001.prn")));
    EXPECT_EQ(medium.Failed(), 1);
    EXPECT_EQ(ReadFile(printer), contents.substr(0, 8192));
    EXPECT_EQ(CountOccurrences(log.Text(), "CPrintSpool::Print: The printer " + printer +
                                               " has not printed the blank " + medium.Path() +
                                               "/blank_001.prn.\n"),
              1)
        << log.Text();
    EXPECT_EQ(spool.GetStatus(), 0);

    // The medium back, the same blank prints whole.
    medium.FailReads(0, 0);
    EXPECT_TRUE(spool.Print(medium.Path(), CBlank("blank_001.prn")));
    EXPECT_EQ(ReadFile(printer), contents);
    EXPECT_EQ(spool.GetStatus(), 0);
}
