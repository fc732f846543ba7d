/*
 * Runs CBlankSources over temporary directories and checks the loaded list, the log text and the
 * cache file blanksInfo.txt that a scan leaves behind. The usual path is to fill a directory with
 * AddBlanks, load it through Start and compare names, counts of log messages and stored records.
 * The contents written are no real blanks, so their analysis fails and the record carries zero
 * counts, yet the blank stays in the list. Where one test scans several times, the files on disk
 * carry the state from scan to scan, so the order of its steps matters.
 */
#include "classes/CBlankSources.h"
#include "BlankTestSupport.h"
#include "LogCapture.h"
#include "TestSupport.h"
#include "sys/CCommandLine.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

using classes::CBlank;
using classes::CBlankSources;
using testsupport::CountOccurrences;
using testsupport::FileExists;
using testsupport::LogCapture;
using testsupport::NotABlank;
using testsupport::ReadFile;
using testsupport::Stamp;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

sys::CCommandLinePtr CommandLine(const std::vector<std::string>& args) {
    sys::CCommandLinePtr commandLine = testsupport::DaemonCommandLine(args);
    EXPECT_TRUE(commandLine);
    return commandLine;
}

// Loads dir into sources as at start-up; returns the log of the scan.
std::string Start(CBlankSources& sources, const std::string& dir) {
    // The capture has to exist before Initialize runs, or it would miss the messages of the scan.
    // True is expected even for a directory that cannot be opened; callers tell that case by the
    // list and the log.
    LogCapture log;
    EXPECT_TRUE(sources.Initialize(CommandLine({"-s", dir})));
    return log.Text();
}

// Names of the loaded blanks in list order.
std::vector<std::string> Names(const CBlankSources& sources) {
    std::vector<std::string> names;
    for (const CBlank& blank : sources.GetBlanks()) {
        names.push_back(blank.GetName());
    }
    return names;
}

// Fills dir with blanks whose contents differ by fill character.
void AddBlanks(const TempDir& dir, const std::string& fills, int first = 1) {
    // The file number is first plus the index: fills "ab" with first 1 writes blank_001.prn from
    // 'a' and blank_002.prn from 'b'. A number already in use has its file overwritten, which is
    // how tests change a blank.
    for (size_t i = 0; i < fills.size(); ++i) {
        char name[20];
        std::snprintf(name, sizeof name, "blank_%03d.prn", first + static_cast<int>(i));
        WriteFile(dir.File(name), NotABlank(fills[i]));
    }
}

// Takes the checksum from a new CBlank each time, since an object keeps the first value it
// computed and would not notice that the file has changed.
unsigned int ChecksumOf(const std::string& dir, const std::string& name) {
    CBlank blank(name);
    unsigned int crc = 0;
    EXPECT_TRUE(blank.CRC(dir, &crc));
    return crc;
}

// Builds the record a scan should store: name, decimal checksum, then two zero counts, because
// analysing the filler contents fails. The checksum comes from the file as it is now, so a line
// for old contents must be built before they are overwritten.
std::string Line(const std::string& dir, const std::string& name) {
    return name + " " + std::to_string(ChecksumOf(dir, name)) + " 0 0\n";
}

int Analysed(const std::string& log) {
    return CountOccurrences(log, "CInitializeBlank::pvDisassembleBlank: Disassemble the file: ");
}

} // namespace

// An entry with a good name still has to lead to a regular file: the directory blank_100.prn and
// the dangling link blank_102.prn drop out silently, while blank_101.prn is kept because its link
// ends at a file in the same directory.
TEST(CBlankSources, ScanKeepsBlankFilesOnlyAndWarnsAboutBadNames) {
    TempDir dir;
    AddBlanks(dir, "ab", 1);
    for (const char* bad :
         {"blank_12.prn", "Blank_012.prn", "blank_012.PRN", "blank_0123.prn", "blank_a12.prn"}) {
        WriteFile(dir.File(bad), "x");
    }
    WriteFile(dir.File("blanksInfo.txt"), "");
    ASSERT_EQ(::mkdir(dir.File("blank_100.prn").c_str(), 0755), 0);
    WriteFile(dir.File("target"), NotABlank('t'));
    ASSERT_EQ(::symlink(dir.File("target").c_str(), dir.File("blank_101.prn").c_str()), 0);
    ASSERT_EQ(::symlink(dir.File("gone").c_str(), dir.File("blank_102.prn").c_str()), 0);

    CBlankSources sources;
    const std::string log = Start(sources, dir.Path());
    std::vector<std::string> names = Names(sources);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"blank_001.prn", "blank_002.prn", "blank_101.prn"}));
    for (const char* bad :
         {"blank_12.prn", "Blank_012.prn", "blank_012.PRN", "blank_0123.prn", "blank_a12.prn"}) {
        EXPECT_EQ(CountOccurrences(log, std::string("CCheckName::operator(): The name \"") + bad +
                                            "\" of blank is not correct.\n"),
                  1)
            << bad;
    }
    // Five bad names and the plain file "target"; nothing about the directory,
    // the broken link or the specification file.
    EXPECT_EQ(CountOccurrences(log, "of blank is not correct"), 6) << log;
    EXPECT_EQ(CountOccurrences(log, "blanksInfo.txt\" of blank"), 0);
    EXPECT_EQ(CountOccurrences(log, "blank_100.prn"), 0);
    EXPECT_EQ(CountOccurrences(log, "blank_102.prn"), 0);
    EXPECT_EQ(CountOccurrences(log, "CBlankSources::pvReadDirectory: Has been read 3 blanks from "
                                    "directory.\n"),
              1)
        << log;
    EXPECT_EQ(CountOccurrences(log, "CBlankSources::Initialize: Has been found 3 blanks.\n"), 1);
    EXPECT_EQ(CountOccurrences(log, "CBlankSources::pvInitialize: Blank storage " + dir.Path() +
                                        " Specification File " + dir.File("blanksInfo.txt") + "\n"),
              1);
    EXPECT_EQ(sources.GetDirectory(), dir.Path());
    EXPECT_EQ(sources.GetCount(), 3);
}

// The medium is filled elsewhere: a link under a blank's name may lead to any
// file the daemon can read. Only files on the medium itself are blanks; named
// pipes and devices are no regular files and are passed over without a word.
TEST(CBlankSources, LinksOutOfTheMediumAreSkippedWithAWarning) {
    TempDir dir;
    AddBlanks(dir, "a");
    // Ends at a regular file, so it is the place outside the directory that rules it out and
    // brings the warning.
    ASSERT_EQ(::symlink("/proc/version", dir.File("blank_002.prn").c_str()), 0);
    // Ends at a character device: it is dropped too, but without a warning, as it is no regular
    // file.
    ASSERT_EQ(::symlink("/dev/zero", dir.File("blank_003.prn").c_str()), 0);
    ASSERT_EQ(::mkfifo(dir.File("blank_004.prn").c_str(), 0644), 0);
    ASSERT_EQ(::symlink(dir.File("blank_001.prn").c_str(), dir.File("blank_005.prn").c_str()), 0);

    CBlankSources sources;
    const std::string log = Start(sources, dir.Path());
    std::vector<std::string> names = Names(sources);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"blank_001.prn", "blank_005.prn"}));
    EXPECT_EQ(CountOccurrences(log, "WARNING: "), 2) << log; // the link, no cache file yet
    EXPECT_EQ(CountOccurrences(log, "CBlankSources::pvReadDirectory: The blank blank_002.prn "
                                    "leads out of the blank directory and is skipped.\n"),
              1)
        << log;
    EXPECT_EQ(ReadFile(dir.File("blanksInfo.txt")).find("blank_002.prn"), std::string::npos);
}

// Goes through one directory's life: no cache file, unchanged, a blank added, one changed, one
// removed. Each step starts from the files the step before left, so none can be moved or dropped
// alone.
TEST(CBlankSources, CacheFileFollowsTheDirectory) {
    TempDir dir;
    AddBlanks(dir, "ab");
    const std::string info = dir.File("blanksInfo.txt");

    // No file yet: everything analysed, the file written in list order.
    CBlankSources sources;
    std::string log = Start(sources, dir.Path());
    EXPECT_EQ(Analysed(log), 2);
    EXPECT_EQ(CountOccurrences(log, "CBlankSources::pvReadSpecificationFile: The specification "
                                    "file has not been opened or file is empty.\n"),
              1);
    EXPECT_EQ(CountOccurrences(log, "CBlankSources::pvInitialize: Store new specification file\n"),
              1);
    std::string expected;
    for (const std::string& name : Names(sources)) {
        expected += Line(dir.Path(), name);
    }
    ASSERT_EQ(ReadFile(info), expected);

    // Unchanged: nothing analysed, the file left as it is.
    auto stamp = Stamp(info);
    {
        // A new object has no blanks in memory, so what it need not analyse can only have come
        // from the cache file.
        CBlankSources again;
        log = Start(again, dir.Path());
    }
    EXPECT_EQ(Analysed(log), 0) << log;
    EXPECT_EQ(CountOccurrences(log, "Store new specification file"), 0);
    EXPECT_EQ(CountOccurrences(log, "CBlankSources::pvReadSpecificationFile: Has been read 2 "
                                    "blanks from specification file.\n"),
              1);
    // Equal text would not rule out a rewrite, hence the comparison of stamps.
    EXPECT_TRUE(Stamp(info) == stamp);

    // Added: only the new blank is analysed, and the file rewritten.
    AddBlanks(dir, "c", 3);
    {
        CBlankSources again;
        log = Start(again, dir.Path());
        EXPECT_EQ(again.GetCount(), 3);
    }
    EXPECT_EQ(Analysed(log), 1) << log;
    EXPECT_EQ(CountOccurrences(log, "Disassemble the file: blank_003.prn is failed."), 1);
    EXPECT_EQ(CountOccurrences(log, "Store new specification file"), 1);
    EXPECT_NE(ReadFile(info).find(Line(dir.Path(), "blank_003.prn")), std::string::npos);
    EXPECT_EQ(CountOccurrences(ReadFile(info), "\n"), 3);

    // Changed: analysed again, the new checksum written.
    const std::string oldLine = Line(dir.Path(), "blank_002.prn");
    // Overwrites blank_002.prn, since numbering starts at 2 here. The old line is built first
    // because Line reads the file's present contents.
    AddBlanks(dir, "z", 2);
    {
        CBlankSources again;
        log = Start(again, dir.Path());
    }
    EXPECT_EQ(Analysed(log), 1) << log;
    EXPECT_EQ(CountOccurrences(log, "The blank blank_002.prn has been changed.\n"), 1);
    EXPECT_EQ(CountOccurrences(log, "Store new specification file"), 1);
    EXPECT_EQ(ReadFile(info).find(oldLine), std::string::npos);
    EXPECT_NE(ReadFile(info).find(Line(dir.Path(), "blank_002.prn")), std::string::npos);

    // Removed: nothing analysed, its record dropped.
    ASSERT_EQ(::unlink(dir.File("blank_001.prn").c_str()), 0);
    {
        CBlankSources again;
        log = Start(again, dir.Path());
        EXPECT_EQ(again.GetCount(), 2);
    }
    // No analysis does not mean no rewrite: the list now holds one blank fewer than the file has
    // records, and that alone makes the file be stored again.
    EXPECT_EQ(Analysed(log), 0) << log;
    EXPECT_EQ(CountOccurrences(log, "Store new specification file"), 1);
    EXPECT_EQ(ReadFile(info).find("blank_001.prn"), std::string::npos);
    EXPECT_EQ(CountOccurrences(ReadFile(info), "\n"), 2);
    EXPECT_FALSE(FileExists(info + ".tmp"));
}

// With no blanks and no records there is no difference to store, so the scan leaves the directory
// without a cache file instead of creating an empty one.
TEST(CBlankSources, EmptyDirectoryWritesNoFile) {
    TempDir dir;
    CBlankSources sources;
    const std::string log = Start(sources, dir.Path());
    EXPECT_EQ(sources.GetCount(), 0);
    EXPECT_EQ(CountOccurrences(log, "WARNING: "), 2) << log;
    EXPECT_EQ(CountOccurrences(log, "CBlankSources::Initialize: Has not been found blanks.\n"), 1);
    EXPECT_FALSE(FileExists(dir.File("blanksInfo.txt")));
}

// An unreadable directory is logged as one error but is no failed start: Start still expects
// Initialize to return true, and the list is simply empty.
TEST(CBlankSources, UnreadableDirectoryLeavesNoBlanks) {
    TempDir dir;
    WriteFile(dir.File("plain"), "x");
    // Paths that stop root as well: one that does not exist, one through a
    // regular file, and a regular file itself.
    for (const std::string& path :
         {dir.File("missing"), dir.File("plain") + "/blanks", dir.File("plain")}) {
        CBlankSources sources;
        const std::string log = Start(sources, path);
        EXPECT_EQ(sources.GetCount(), 0) << path;
        EXPECT_EQ(CountOccurrences(log, "ERR    : "), 1) << log;
        EXPECT_EQ(CountOccurrences(log, "CBlankSources::pvReadDirectory: Can not opened "
                                        "specification file or file is empty.\n"),
                  1)
            << log;
        EXPECT_EQ(CountOccurrences(log, "from directory"), 0) << log;
        EXPECT_EQ(CountOccurrences(log, "The specification file has not been opened"), 1) << log;
        EXPECT_EQ(CountOccurrences(log, "Has not been found blanks."), 1) << log;
        EXPECT_EQ(CountOccurrences(log, "Store new specification file"), 0) << log;
    }
}

// Without a stored file there is nothing to compare with next time, so the second scan has to
// analyse both blanks again; loading them does not depend on the file.
TEST(CBlankSources, CacheFileThatCannotBeWrittenIsReportedAndTheScanWorks) {
    TempDir dir;
    AddBlanks(dir, "ab");
    // A directory in the file's place stops root too.
    ASSERT_EQ(::mkdir(dir.File("blanksInfo.txt").c_str(), 0755), 0);
    for (int scan = 0; scan < 2; ++scan) {
        CBlankSources sources;
        const std::string log = Start(sources, dir.Path());
        EXPECT_EQ(sources.GetCount(), 2);
        EXPECT_EQ(Analysed(log), 2) << "scan " << scan;
        EXPECT_EQ(CountOccurrences(log, "CBlankSources::pvStoreBlankspecification: The "
                                        "specification file has not been created\n"),
                  1)
            << log;
        EXPECT_FALSE(FileExists(dir.File("blanksInfo.txt.tmp")));
    }
}

namespace {

// The sync after the rename that fails (1: the file's, 2: its directory's),
// as on a medium pulled out at that instant; the others do sync.
int gFailingSync = 0;
int gSyncCalls = 0;
int FailChosenSync(int descriptor) {
    // The count goes up before the comparison, so the first call is number 1 and a gFailingSync of
    // 0 fails none. With 2, call 1 does the real fsync and call 2 fails.
    if (++gSyncCalls == gFailingSync) {
        // The reason in the log comes from errno; EIO gives the text "Input/output error" that the
        // test looks for.
        errno = EIO;
        return -1;
    }
    return ::fsync(descriptor);
}

} // namespace

// The file may or may not be on the medium then: the rewrite is reported as
// not done, with the error, never as done.
TEST(CBlankSources, SyncFailingAfterTheRenameIsReportedAsNotCreated) {
    for (const int failing : {1, 2}) {
        SCOPED_TRACE(failing == 1 ? "file sync" : "directory sync");
        TempDir dir;
        AddBlanks(dir, "ab");
        gFailingSync = failing;
        gSyncCalls = 0;
        // The hook is global, so it is set just for this scan and put back right after it, before
        // the checks; otherwise later writes in the same process would meet the failing function.
        classes::gSyncAfterSpecificationRename = &FailChosenSync;
        CBlankSources sources;
        const std::string log = Start(sources, dir.Path());
        classes::gSyncAfterSpecificationRename = &::fsync;
        // A failed first sync ends the sequence, so the directory is not synced then: 1 call when
        // the file's sync fails, 2 when the directory's does.
        EXPECT_EQ(gSyncCalls, failing);
        EXPECT_EQ(sources.GetCount(), 2);
        EXPECT_EQ(testsupport::CountLogLines(
                      log, "ERR    ",
                      "CBlank::WriteSpecificationFile: The sync after renaming the "
                      "specification file " +
                          dir.File("blanksInfo.txt") +
                          " failed: Input/output error; the medium may hold the old file or "
                          "the new one.\n"),
                  1)
            << log;
        EXPECT_EQ(testsupport::CountLogLines(log, "WARNING",
                                             "CBlankSources::pvStoreBlankspecification: The "
                                             "specification file has not been created\n"),
                  1)
            << log;
    }
}

TEST(CBlankSources, ReadOnlyMediumKeepsTheOldFile) {
    TempDir dir;
    AddBlanks(dir, "ab");
    {
        CBlankSources sources;
        Start(sources, dir.Path());
    }
    const std::string before = ReadFile(dir.File("blanksInfo.txt"));
    // A changed blank makes the next scan want a rewrite; without it there would be nothing to
    // store and the test would prove nothing.
    AddBlanks(dir, "z", 2);
    // The immutable flag stops new and renamed entries even for root, where plain permissions
    // would not. Setting it needs privileges and a file system that has it, so a failure skips the
    // test.
    if (std::system(("chattr +i '" + dir.Path() + "' 2>/dev/null").c_str()) != 0) {
        GTEST_SKIP() << "chattr +i does not work here";
    }
    for (int scan = 0; scan < 2; ++scan) {
        CBlankSources sources;
        const std::string log = Start(sources, dir.Path());
        EXPECT_EQ(sources.GetCount(), 2);
        // The changed blank is analysed at every scan while the file is old.
        EXPECT_EQ(Analysed(log), 1) << log;
        EXPECT_EQ(CountOccurrences(log, "The specification file has not been created\n"), 1);
        EXPECT_EQ(ReadFile(dir.File("blanksInfo.txt")), before);
    }
    // The flag must be cleared before dir goes out of scope, because no entry can be removed from
    // an immutable directory.
    std::system(("chattr -i '" + dir.Path() + "'").c_str());
}

// Only the low eight bits are looked up: 263 is 256 + 7 and finds blank_007.prn, 256 gives 0 and
// -1 gives 255. For 999 the low byte is 231, which no file here has, so the result is null
// although blank_999.prn is loaded.
TEST(CBlankSources, FindBlankUsesTheLowByteOfTheNumber) {
    TempDir dir;
    for (const int number : {0, 7, 255, 256, 999}) {
        AddBlanks(dir, "q", number);
    }
    CBlankSources sources;
    Start(sources, dir.Path());
    ASSERT_EQ(sources.GetCount(), 5);
    const struct {
        int number;
        const char* name;
    } cases[] = {{0, "blank_000.prn"},   {7, "blank_007.prn"},   {263, "blank_007.prn"},
                 {255, "blank_255.prn"}, {256, "blank_000.prn"}, {-1, "blank_255.prn"},
                 {1, nullptr},           {999, nullptr}};
    for (const auto& c : cases) {
        const CBlank* blank = sources.FindBlank(c.number);
        if (c.name == nullptr) {
            EXPECT_EQ(blank, nullptr) << c.number;
        } else {
            ASSERT_NE(blank, nullptr) << c.number;
            EXPECT_EQ(blank->GetName(), c.name);
        }
    }
    // Loaded and cached all the same.
    EXPECT_NE(ReadFile(dir.File("blanksInfo.txt")).find("blank_999.prn"), std::string::npos);
    EXPECT_NE(ReadFile(dir.File("blanksInfo.txt")).find("blank_256.prn"), std::string::npos);
}

// A mount with blanks in memory returns their number and reads nothing; after an unmount the list
// is empty, so the next mount scans the directory kept from Initialize.
TEST(CBlankSources, MountRescansOnlyWhenEmpty) {
    TempDir dir;
    AddBlanks(dir, "ab");
    CBlankSources sources;
    Start(sources, dir.Path());
    const auto stamp = Stamp(dir.File("blanksInfo.txt"));

    AddBlanks(dir, "c", 3); // not seen until the medium comes anew
    {
        LogCapture log;
        EXPECT_EQ(sources.MountStorage(), 2);
        EXPECT_EQ(CountOccurrences(log.Text(),
                                   "CBlankSources::MountStorage: The blanks initialize in this "
                                   "time 2.\n"),
                  1);
        // The prefix covers both pvReadDirectory and pvReadSpecificationFile, so neither stage may
        // have logged a line.
        EXPECT_EQ(CountOccurrences(log.Text(), "pvRead"), 0) << log.Text();
    }
    // Takes the directory back to what the cache file records. The remount below can then be
    // checked for no analysis and an unchanged stamp.
    ASSERT_EQ(::unlink(dir.File("blank_003.prn").c_str()), 0);
    {
        LogCapture log;
        EXPECT_EQ(sources.UmountStorage(), 0);
        EXPECT_EQ(sources.GetCount(), 0);
        EXPECT_EQ(sources.FindBlank(1), nullptr);
        EXPECT_EQ(log.Text(), "");
    }
    {
        LogCapture log;
        EXPECT_EQ(sources.MountStorage(), 2);
        EXPECT_EQ(CountOccurrences(log.Text(), "CBlankSources::MountStorage: The new blanks "
                                               "storage is appear.\n"),
                  1);
        EXPECT_EQ(Analysed(log.Text()), 0) << log.Text();
    }
    EXPECT_TRUE(Stamp(dir.File("blanksInfo.txt")) == stamp);
    EXPECT_EQ(sources.GetDirectory(), dir.Path());
}

TEST(CBlankSources, DirectoryDefaultsToTheOptionDefault) {
    if (FileExists("/mnt/storage/blanks")) {
        GTEST_SKIP() << "a real blank directory is there; the scan could rewrite its cache";
    }
    CBlankSources sources;
    LogCapture log;
    EXPECT_TRUE(sources.Initialize(CommandLine({})));
    EXPECT_EQ(sources.GetDirectory(), "/mnt/storage/blanks");
}

// The flag decides whether a difference is written to the cache file; analysed is filled afresh by
// the call, with one entry per blank in list order.
TEST(CBlankSources, SurveyTellsAnalysedFromCachedAndStoresOnlyWhenAsked) {
    TempDir dir;
    AddBlanks(dir, "ab");
    CBlankSources sources;
    std::vector<bool> analysed;
    {
        LogCapture log;
        EXPECT_EQ(sources.Survey(dir.Path(), false, analysed), 2);
    }
    EXPECT_EQ(analysed, (std::vector<bool>{true, true}));
    EXPECT_FALSE(FileExists(dir.File("blanksInfo.txt")));
    {
        LogCapture log;
        // The same object is surveyed again: its list is replaced, not extended, so the result is
        // 2 and not 4.
        EXPECT_EQ(sources.Survey(dir.Path(), true, analysed), 2);
    }
    ASSERT_TRUE(FileExists(dir.File("blanksInfo.txt")));
    AddBlanks(dir, "c", 3);
    {
        LogCapture log;
        EXPECT_EQ(sources.Survey(dir.Path(), false, analysed), 3);
    }
    ASSERT_EQ(analysed.size(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // Blanks come in directory order, so the one analysed is known by its name, not its index;
        // the other two come from the records the second survey stored.
        EXPECT_EQ(analysed[i], sources.GetBlanks()[i].GetName() == "blank_003.prn") << i;
    }
    EXPECT_EQ(CountOccurrences(ReadFile(dir.File("blanksInfo.txt")), "\n"), 2);
}
