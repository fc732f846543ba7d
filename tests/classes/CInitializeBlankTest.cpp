/*
 * Checks how page and sheet counts reach a blank, either from a cached record whose name and
 * checksum match or from an analysis of the file. The scan tests put files in a temporary
 * directory, and Initialize turns record text into a cache, applies one CInitializeBlank to the
 * named blanks in order and returns the blanks, both counters and the log. Analyses fail here,
 * since the files are no print jobs or cannot be read, so the tests look at what a failure leaves
 * behind. The last test skips the scan and drives the progress callback through a probe, which
 * also resets the static percentage that outlives a single object.
 */
#include "classes/CInitializeBlank.h"
#include "BlankTestSupport.h"
#include "TestSupport.h"
#include "sys/CLog.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <sstream>
#include <vector>

using classes::CBlank;
using classes::CInitializeBlank;
using testsupport::CountOccurrences;
using testsupport::LogCapture;
using testsupport::NotABlank;
using testsupport::StdoutCapture;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace classes {

// Drives the progress function as the analyser would.
class CInitializeBlankProbe {
public:
    // The callback is static and finds its object through the last argument. The name has to be
    // set before the call because the progress line begins with it.
    static void Progress(CInitializeBlank& initialize, const char* name, std::uint32_t total,
                         std::int32_t position) {
        initialize.pvCurrentName = name;
        CInitializeBlank::pvPrintProgress(total, position, &initialize);
    }
    // Gives a reference so that a test can set the value as well as read it.
    static int& LastPercent() { return CInitializeBlank::gLastPercent; }
};

} // namespace classes

namespace {

// Records as the specification file holds them.
std::vector<CBlank> Cache(const std::string& text) {
    std::istringstream in(text);
    std::vector<CBlank> cache;
    for (;;) {
        CBlank record;
        in >> record;
        // good() is false at the end of input as well as after a failed read, so a record whose
        // reading runs into the end of the text is dropped. The non-empty texts below end in a
        // newline for that reason, and an empty text gives an empty cache.
        if (!in.good()) {
            return cache;
        }
        cache.push_back(record);
    }
}

struct Outcome {
    std::vector<CBlank> blanks;
    int analysed = 0;
    // No count can be -1, so a test that expects 0 stale records fails if the counter is not
    // written.
    int stale = -1;
    std::string log;
};

// Applies one initialization to blanks of the given names in dir.
Outcome Initialize(const TempDir& dir, const std::vector<std::string>& names,
                   const std::string& cacheText) {
    Outcome outcome;
    for (const std::string& name : names) {
        outcome.blanks.push_back(CBlank(name));
    }
    LogCapture log;
    {
        // The object gets pointers into outcome, which is declared first and so outlives it. The
        // inner block destroys the object before the log is read, so whatever it counts or logs at
        // its end is part of the result.
        CInitializeBlank initialize(dir.Path(), Cache(cacheText), &outcome.analysed,
                                    &outcome.stale);
        for (CBlank& blank : outcome.blanks) {
            initialize(blank);
        }
    }
    outcome.log = log.Text();
    return outcome;
}

// The directory does not exist, so the call can succeed only with a checksum that the blank
// already holds, not by reading the file.
unsigned int Crc(CBlank& blank) {
    unsigned int crc = 0;
    EXPECT_TRUE(blank.CRC("/nonexistent", &crc)) << blank.GetName() << " has no checksum";
    return crc;
}

} // namespace

TEST(CInitializeBlank, MatchingRecordIsUsedWithoutAnalysis) {
    TempDir dir;
    WriteFile(dir.File("blank_001.prn"), "abc"); // checksum 6513249 = 0x00636261
    // A record holds the name, checksum, pages and sheets. The sum of "abc" is 0x61 + (0x62 << 8)
    // + (0x63 << 16) = 97 + 25088 + 6488064 = 6513249, so this record matches the file.
    const Outcome out = Initialize(dir, {"blank_001.prn"}, "blank_001.prn 6513249 7 4\n");
    EXPECT_EQ(out.analysed, 0);
    EXPECT_EQ(out.stale, 0);
    EXPECT_EQ(out.blanks[0].GetPages(), 7u);
    EXPECT_EQ(out.blanks[0].GetSheets(), 4u);
    EXPECT_NE(out.log.find("DEBUG  : "), std::string::npos);
    EXPECT_EQ(CountOccurrences(out.log, "CInitializeBlank::operator(): Blank from dir crc = "
                                        "0x00636261.\n"),
              1)
        << out.log;
    EXPECT_EQ(CountOccurrences(out.log, "CInitializeBlank::operator(): Blank from cash crc = "
                                        "0x00636261.\n"),
              1);
    // The changed-blank message and the progress lines are both logged at NOTICE, so a count of 0
    // rules out both.
    EXPECT_EQ(CountOccurrences(out.log, "NOTICE"), 0) << out.log;
    EXPECT_EQ(CountOccurrences(out.log, "Disassemble"), 0) << out.log;
}

TEST(CInitializeBlank, ChangedBlankIsAnalysedAndItsRecordIsStale) {
    TempDir dir;
    WriteFile(dir.File("blank_001.prn"), NotABlank('x'));
    // The name matches but the checksum is still that of "abc", so the record must not supply its
    // 7 pages and 4 sheets.
    const Outcome out = Initialize(dir, {"blank_001.prn"}, "blank_001.prn 6513249 7 4\n");
    EXPECT_EQ(out.analysed, 1);
    EXPECT_EQ(out.stale, 1);
    EXPECT_EQ(CountOccurrences(out.log, "NOTICE : "), 1) << out.log;
    EXPECT_EQ(CountOccurrences(out.log,
                               "CInitializeBlank::operator(): The blank blank_001.prn has been "
                               "changed.\n"),
              1);
    // Not a print job: the analysis fails and the counts are 0, but the
    // checksum is known so the next scan need not analyse it again.
    EXPECT_EQ(CountOccurrences(out.log, "ERR    : "), 1) << out.log;
    EXPECT_EQ(CountOccurrences(out.log, "CInitializeBlank::pvDisassembleBlank: Disassemble the "
                                        "file: blank_001.prn is failed.\n"),
              1);
    CBlank blank = out.blanks[0];
    EXPECT_EQ(blank.GetPages(), 0u);
    EXPECT_EQ(blank.GetSheets(), 0u);
    std::ostringstream crc;
    crc << blank;
    // A new object holds no checksum and has to read the file, which gives an independent value to
    // compare with the one kept after the failed analysis.
    CBlank fresh("blank_001.prn");
    unsigned int expected = 0;
    ASSERT_TRUE(fresh.CRC(dir.Path(), &expected));
    EXPECT_EQ(Crc(blank), expected);
}

TEST(CInitializeBlank, BlankWithoutRecordIsAnalysedOnly) {
    TempDir dir;
    WriteFile(dir.File("blank_002.prn"), NotABlank('y'));
    const Outcome out = Initialize(dir, {"blank_002.prn"}, "blank_001.prn 6513249 7 4\n");
    EXPECT_EQ(out.analysed, 1);
    EXPECT_EQ(out.stale, 1); // the record of blank_001.prn matched nothing
    // Without a record of that name there is nothing to compare, so neither of the two checksum
    // lines is logged.
    EXPECT_EQ(CountOccurrences(out.log, "crc = "), 0) << out.log;
    EXPECT_EQ(CountOccurrences(out.log, "has been changed"), 0);
    EXPECT_NE(Crc(const_cast<CBlank&>(out.blanks[0])), 0u);
}

TEST(CInitializeBlank, FirstOfTwoRecordsWithTheSameNameIsUsed) {
    TempDir dir;
    WriteFile(dir.File("blank_001.prn"), "abc");
    WriteFile(dir.File("blank_002.prn"), "abc");
    // The first record gives blank_001.prn 3 pages and 2 sheets. The duplicate with 9 and 9 is
    // left over and makes the one stale record, while blank_002.prn still finds its own record
    // behind it.
    const Outcome out =
        Initialize(dir, {"blank_001.prn", "blank_002.prn"},
                   "blank_001.prn 6513249 3 2\nblank_001.prn 6513249 9 9\nblank_002.prn 6513249 "
                   "5 5\n");
    EXPECT_EQ(out.analysed, 0);
    EXPECT_EQ(out.stale, 1);
    EXPECT_EQ(out.blanks[0].GetPages(), 3u);
    EXPECT_EQ(out.blanks[0].GetSheets(), 2u);
    EXPECT_EQ(out.blanks[1].GetPages(), 5u);
}

TEST(CInitializeBlank, UnreadableBlankStaysWithZeros) {
    TempDir dir;
    // No file is created. The failed read is logged as checksum 0, which differs from 6513249, so
    // the blank counts as changed and goes on to an analysis that fails too.
    const Outcome out = Initialize(dir, {"blank_003.prn"}, "blank_003.prn 6513249 3 2\n");
    EXPECT_EQ(out.analysed, 1);
    EXPECT_EQ(out.stale, 1);
    // Checked once against the record, once after the analysis.
    EXPECT_EQ(CountOccurrences(out.log, "CBlank::CRC: The blank blank_003.prn has not been "
                                        "opened.\n"),
              2)
        << out.log;
    EXPECT_EQ(CountOccurrences(out.log, "Blank from dir crc = 0x00000000.\n"), 1);
    EXPECT_EQ(CountOccurrences(out.log, "has been changed"), 1);
    EXPECT_EQ(CountOccurrences(out.log, "Disassemble the file: blank_003.prn is failed.\n"), 1);
    EXPECT_EQ(out.blanks[0].GetPages(), 0u);
    EXPECT_EQ(out.blanks[0].GetSheets(), 0u);
    std::ostringstream record;
    record << out.blanks[0];
    EXPECT_EQ(record.str(), "blank_003.prn 0 0 0");
    // Nothing about it was read: it is not to be cached.
    EXPECT_TRUE(out.blanks[0].IsUnread());
}

// What the analysis reads decides whether the blank may be cached: wrong
// bytes are a fact about the file, a file that is not there, not a regular
// file of the medium, or not readable is not.
TEST(CInitializeBlank, OnlyABlankWhoseBytesWereReadMayBeCached) {
    TempDir dir;
    WriteFile(dir.File("blank_001.prn"), NotABlank('a'));
    // Opening a pipe for reading normally blocks until a writer comes, and none does here, so a
    // plain blocking open would hang the test.
    ASSERT_EQ(::mkfifo(dir.File("blank_002.prn").c_str(), 0644), 0);
    // The link's target is a regular file by type but lies outside the blank directory, so a check
    // of the file type alone would accept it.
    ASSERT_EQ(::symlink("/proc/version", dir.File("blank_003.prn").c_str()), 0);
    // This device has no end, so reading it until the end of file would not return.
    ASSERT_EQ(::symlink("/dev/zero", dir.File("blank_004.prn").c_str()), 0);
    const Outcome out =
        Initialize(dir, {"blank_001.prn", "blank_002.prn", "blank_003.prn", "blank_004.prn"}, "");
    ASSERT_EQ(out.blanks.size(), 4u);
    EXPECT_EQ(out.analysed, 4);
    EXPECT_FALSE(out.blanks[0].IsUnread());
    for (size_t i = 1; i < out.blanks.size(); ++i) {
        EXPECT_TRUE(out.blanks[i].IsUnread()) << out.blanks[i].GetName();
        EXPECT_EQ(out.blanks[i].GetPages(), 0u);
        // With no record there is no comparison before the analysis, so the message appears once
        // per blank, not twice as for an unreadable blank that has a record.
        EXPECT_EQ(CountOccurrences(out.log, "CBlank::CRC: The blank " + out.blanks[i].GetName() +
                                                " has not been opened.\n"),
                  1)
            << out.log;
    }
}

TEST(CInitializeBlank, ProgressLinesShowEachNewPercentOnce) {
    TempDir dir;
    sys::CLogPtr log = sys::CLog::GetInstance();
    int analysed = 0;
    int stale = 0;
    CInitializeBlank initialize(dir.Path(), {}, &analysed, &stale);
    using Probe = classes::CInitializeBlankProbe;
    // The value is static and may hold what an earlier analysis in this process left. Starting
    // from 0 makes the first call below a repeat that prints nothing.
    Probe::LastPercent() = 0;
    std::string text;
    {
        log->SetLogMemory(16, 1024);
        log->SetLevel(LOG_DEBUG);
        StdoutCapture out;
        // The log goes to the console only after the capture of stdout has begun, and is turned
        // back to memory before the capture ends.
        log->SetLogConsole(1024);
        // About 100 MB: position x 100 does not fit in 32 bits.
        const std::uint32_t total = 100000000;
        Probe::Progress(initialize, "blank_001.prn", total, 0); // 0%, as shown last
        // 50000000 x 100 is 5000000000, above the 32-bit limit of 4294967295, so a 32-bit product
        // would wrap and miss the 50%.
        Probe::Progress(initialize, "blank_001.prn", total, 50000000);
        Probe::Progress(initialize, "blank_001.prn", total, 50000001);
        // The share is cut off, not rounded: 99.999999% shows as 99%, so 100% is left for the real
        // end.
        Probe::Progress(initialize, "blank_001.prn", total, 99999999);
        Probe::Progress(initialize, "blank_001.prn", total, static_cast<std::int32_t>(total));
        // The next blank reports only its end: 100% again shows nothing.
        Probe::Progress(initialize, "blank_002.prn", 10, 10);
        // A negative position reports a failure. It has to give the error line even though the
        // total is 0 and no percentage exists.
        Probe::Progress(initialize, "blank_003.prn", 0, -1);
        log->SetLogMemory(16, 1024);
        log->SetLevel(LOG_WARNING);
        text = out.Text();
    }
    // The four lines are 50%, 99%, 100% and the error. Lines before the end close with a carriage
    // return, so that the next one overwrites them on a terminal; 100% and the error close with a
    // newline.
    EXPECT_EQ(CountOccurrences(text, "NOTICE : "), 4) << text;
    EXPECT_EQ(CountOccurrences(text, "Disassemble 0%"), 0) << text;
    EXPECT_EQ(CountOccurrences(text, "CInitializeBlank::pvPrintProgress: blank_001.prn "
                                     "Disassemble 50%\r"),
              1)
        << text;
    EXPECT_EQ(CountOccurrences(text, "blank_001.prn Disassemble 99%\r"), 1) << text;
    EXPECT_EQ(CountOccurrences(text, "blank_001.prn Disassemble 100%\n"), 1) << text;
    EXPECT_EQ(CountOccurrences(text, "blank_002.prn"), 0) << text;
    EXPECT_EQ(CountOccurrences(text, "CInitializeBlank::pvPrintProgress: blank_003.prn "
                                     "Disassemble ERROR!!!\n"),
              1)
        << text;
}
