/*
 * Checks single CBlank records and the reading and writing of a list of them as a text file. The
 * checksum tests write raw bytes to a temporary file and compare CRC with worked values and with
 * BytewiseChecksum, a plain second calculation. The file tests pass lists through
 * WriteSpecificationFile and ReadSpecificationFile, with Records turning the result into
 * comparable values. The first CRC call needs the blank's file; after that the object keeps the
 * value and can answer or be written without it.
 */
#include "classes/CBlank.h"
#include "BlankTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <random>
#include <sstream>
#include <vector>

using classes::CBlank;
using testsupport::LogCapture;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

namespace {

// The checksum byte by byte, as the file format defines it.
std::uint32_t BytewiseChecksum(const std::string& bytes) {
    std::uint32_t sum = 0;
    for (size_t i = 0; i < bytes.size(); ++i) {
        // The byte is sign-extended, so 0xFF adds 0xFFFFFFFF and not 255. The cast back to
        // unsigned lets the shift and the sum wrap modulo 2^32.
        const std::int32_t value = static_cast<signed char>(bytes[i]);
        // Bytes 0 to 3 of a group shift by 0, 8, 16 and 24 bits, then it starts again: in "abcde"
        // the first four give 0x64636261 and 'e' adds 0x65, which makes 0x646362C6.
        sum += static_cast<std::uint32_t>(value) << (8 * (i % 4));
    }
    return sum;
}

unsigned int ChecksumOf(const TempDir& dir, const std::string& bytes) {
    WriteFile(dir.File("blank_001.prn"), bytes);
    CBlank blank("blank_001.prn");
    // Starts non-zero, so a CRC that returned true without setting it would show, also for the
    // empty file with sum 0.
    unsigned int crc = 0xDEADBEEF;
    EXPECT_TRUE(blank.CRC(dir.Path(), &crc));
    return crc;
}

struct Record {
    std::string name;
    unsigned int crc;
    unsigned int pages;
    unsigned int sheets;
};

std::vector<Record> Records(const std::vector<CBlank>& list) {
    std::vector<Record> records;
    for (CBlank blank : list) {
        unsigned int crc = 0;
        // Records from the file answer without their blank file.
        EXPECT_TRUE(blank.CRC("/nonexistent", &crc)) << blank.GetName();
        records.push_back({blank.GetName(), crc, blank.GetPages(), blank.GetSheets()});
    }
    return records;
}

// Comparing two vectors of Record needs this; it stands in the namespace of Record so that the
// library finds it by argument-dependent lookup.
bool operator==(const Record& a, const Record& b) {
    return a.name == b.name && a.crc == b.crc && a.pages == b.pages && a.sheets == b.sheets;
}

std::ostream& operator<<(std::ostream& out, const Record& r) {
    return out << "{" << r.name << " " << r.crc << " " << r.pages << " " << r.sheets << "}";
}

} // namespace

// The cases with high bytes show the sign at work: "\x80\x80" is 0xFFFFFF80 plus 0xFFFF8000, which
// wraps to 0xFFFF7F80. Strings with zero bytes are given with their length, as a literal alone
// would end at the first zero.
TEST(CBlankChecksum, WorkedValues) {
    const struct {
        std::string bytes;
        unsigned int crc;
    } cases[] = {
        {"", 0},
        {"abc", 0x00636261},
        {"abcde", 0x646362C6},
        {"\xFF", 0xFFFFFFFF},
        {"\x80\x80", 0xFFFF7F80},
        {std::string("\xFF\x00\x00\x00", 4), 0xFFFFFFFF},
        {std::string("\x00\x00\x00\x00\xFF", 5), 0xFFFFFFFF},
        {std::string("\x7F\x80\xFF\x80", 4), 0x7FFE807F},
    };
    TempDir dir;
    for (const auto& c : cases) {
        EXPECT_EQ(ChecksumOf(dir, c.bytes), c.crc) << "bytes of length " << c.bytes.size();
        EXPECT_EQ(BytewiseChecksum(c.bytes), c.crc) << "reference, length " << c.bytes.size();
    }
}

TEST(CBlankChecksum, AgreesWithBytewiseSumOverLargeOddSizedFiles) {
    // Sizes around the read block, so whole words, a tail and a file that does
    // not end on a word boundary are all taken.
    std::mt19937 random(7);
    TempDir dir;
    // Divided by 4 the sizes leave 1 or 3 bytes over, and they lie just below and above 262144 as
    // well as past three times that. The fixed seed gives the same bytes in each run, so a failure
    // can be repeated.
    for (const size_t size :
         {size_t{1}, size_t{4099}, size_t{262143}, size_t{262147}, size_t{3 * 262144 + 1}}) {
        std::string bytes(size, '\0');
        for (char& byte : bytes) {
            byte = static_cast<char>(random());
        }
        EXPECT_EQ(ChecksumOf(dir, bytes), BytewiseChecksum(bytes)) << "size " << size;
    }
}

TEST(CBlankChecksum, ComputedOnceThenKept) {
    TempDir dir;
    WriteFile(dir.File("blank_002.prn"), "abc");
    CBlank blank("blank_002.prn");
    unsigned int first = 0;
    ASSERT_TRUE(blank.CRC(dir.Path(), &first));
    // With the file gone, only a remembered value can answer the second call. A null pointer is
    // accepted by CRC when just success matters.
    ASSERT_EQ(std::remove(dir.File("blank_002.prn").c_str()), 0);
    unsigned int second = 0;
    EXPECT_TRUE(blank.CRC(dir.Path(), &second));
    EXPECT_EQ(second, 0x00636261u);
    EXPECT_TRUE(blank.CRC(dir.Path(), nullptr));
}

TEST(CBlankChecksum, MissingFileFailsAndLeavesTheChecksumUnknown) {
    TempDir dir;
    CBlank blank("blank_003.prn");
    unsigned int crc = 12345;
    {
        LogCapture log;
        EXPECT_FALSE(blank.CRC(dir.Path(), &crc));
        EXPECT_EQ(crc, 12345u);
        EXPECT_NE(log.Text().find("ERR    : "), std::string::npos) << log.Text();
        EXPECT_NE(log.Text().find("CBlank::CRC: The blank blank_003.prn has not been opened.\n"),
                  std::string::npos)
            << log.Text();
    }
    // Nothing was remembered: once the file is there it is read.
    WriteFile(dir.File("blank_003.prn"), "abcde");
    EXPECT_TRUE(blank.CRC(dir.Path(), &crc));
    EXPECT_EQ(crc, 0x646362C6u);
}

TEST(CBlankRecord, ConstructorLogsTheNameAndInsertionWritesTheRecord) {
    TempDir dir;
    WriteFile(dir.File("blank_001.prn"), "abc");
    LogCapture log;
    CBlank blank("blank_001.prn");
    EXPECT_NE(log.Text().find("DEBUG  : "), std::string::npos);
    EXPECT_NE(log.Text().find("CBlank::CBlank: FileName blank_001.prn\n"), std::string::npos)
        << log.Text();
    // Has to come before the insertion: a record whose checksum was never taken writes 0. The
    // bytes "abc" give 0x00636261, which is 6513249 in decimal.
    ASSERT_TRUE(blank.CRC(dir.Path(), nullptr));
    blank.SetPages(2);
    blank.SetSheets(1);
    std::ostringstream out;
    out << blank;
    EXPECT_EQ(out.str(), "blank_001.prn 6513249 2 1");
}

// Both constructors start from zero checksum and counts; the leading space in the first text is
// the separator after an empty name.
TEST(CBlankRecord, FreshRecordsHaveNoCountsAndWriteZeros) {
    std::ostringstream out;
    out << CBlank() << "|" << CBlank("blank_004.prn");
    EXPECT_EQ(out.str(), " 0 0 0|blank_004.prn 0 0 0");
}

// The text is taken as white-space separated words, four to a record, and a record counts only
// when white space follows its last word. Of a number the leading digits are used: "12ab" is 12,
// while "-3", "+1", "x9" and 4294967296, which is one above the largest 32-bit value, give 0.
TEST(CBlankSpecificationFile, ReadingTable) {
    // In the case with three words inside, "blank_003.prn" is read as the sheets of blank_002.prn
    // and gives 0; the "5 6 3" left over is one word short of a record and is dropped.
    const struct {
        const char* what;
        std::string text;
        std::vector<Record> records;
    } cases[] = {
        {"largest checksum",
         "blank_003.prn 4294967295 10 5\n",
         {{"blank_003.prn", 0xFFFFFFFF, 10, 5}}},
        {"record split over lines",
         "blank_001.prn\n6513249\n\t2 \n1\n",
         {{"blank_001.prn", 6513249, 2, 1}}},
        {"lenient numbers",
         "blank_001.prn 12ab 7x -3\nblank_002.prn +1 4294967296 x9\n",
         {{"blank_001.prn", 12, 7, 0}, {"blank_002.prn", 0, 0, 0}}},
        {"last record without line feed",
         "blank_001.prn 1 2 1\nblank_002.prn 3 4 2",
         {{"blank_001.prn", 1, 2, 1}}},
        {"three words last",
         "blank_001.prn 1 2 1\nblank_002.prn 3 4\n",
         {{"blank_001.prn", 1, 2, 1}}},
        // Words, not lines, make a record: a short line takes the next line's name.
        {"three words inside",
         "blank_001.prn 1 2 1\nblank_002.prn 3 4\nblank_003.prn 5 6 3\n",
         {{"blank_001.prn", 1, 2, 1}, {"blank_002.prn", 3, 4, 0}}},
        {"only white space", " \n\n", {}},
    };
    TempDir dir;
    for (const auto& c : cases) {
        WriteFile(dir.File("blanksInfo.txt"), c.text);
        std::vector<CBlank> list;
        // Expected true even when no record comes out: a file with white space alone counts as
        // read, unlike an empty one.
        EXPECT_TRUE(CBlank::ReadSpecificationFile(dir.File("blanksInfo.txt"), list)) << c.what;
        EXPECT_EQ(Records(list), c.records) << c.what;
    }
}

TEST(CBlankSpecificationFile, MissingOrEmptyFileYieldsNothing) {
    TempDir dir;
    // The list starts filled to show that a failed read empties it rather than leaving old
    // records.
    std::vector<CBlank> list(3);
    EXPECT_FALSE(CBlank::ReadSpecificationFile(dir.File("blanksInfo.txt"), list));
    EXPECT_TRUE(list.empty());
    WriteFile(dir.File("blanksInfo.txt"), "");
    list.resize(2);
    EXPECT_FALSE(CBlank::ReadSpecificationFile(dir.File("blanksInfo.txt"), list));
    EXPECT_TRUE(list.empty());
}

TEST(CBlankSpecificationFile, WriteThenReadGivesTheSameRecords) {
    TempDir dir;
    const std::vector<std::string> contents = {"abc", "", "\xFF", "abcde"};
    std::vector<CBlank> list;
    std::vector<Record> expected;
    for (size_t i = 0; i < contents.size(); ++i) {
        // Directory order is kept, not sorted.
        const std::string name = "blank_00" + std::to_string(9 - i) + ".prn";
        WriteFile(dir.File(name), contents[i]);
        CBlank blank(name);
        unsigned int crc = 0;
        ASSERT_TRUE(blank.CRC(dir.Path(), &crc));
        // Pages are 0, 3, 6, 9 and sheets 0, 2, 4, 6, so swapped columns or records would not
        // pass.
        blank.SetPages(static_cast<unsigned int>(i * 3));
        blank.SetSheets(static_cast<unsigned int>(i * 2));
        list.push_back(blank);
        expected.push_back({name, crc, blank.GetPages(), blank.GetSheets()});
    }
    ASSERT_TRUE(CBlank::WriteSpecificationFile(dir.File("blanksInfo.txt"), list));
    EXPECT_EQ(ReadFile(dir.File("blanksInfo.txt")),
              "blank_009.prn 6513249 0 0\nblank_008.prn 0 3 2\nblank_007.prn 4294967295 6 4\n"
              "blank_006.prn 1684234950 9 6\n");
    std::vector<CBlank> back;
    ASSERT_TRUE(CBlank::ReadSpecificationFile(dir.File("blanksInfo.txt"), back));
    EXPECT_EQ(Records(back), expected);

    // An empty list leaves an empty file.
    ASSERT_TRUE(CBlank::WriteSpecificationFile(dir.File("blanksInfo.txt"), {}));
    EXPECT_EQ(ReadFile(dir.File("blanksInfo.txt")), "");
}

namespace {

// Names in dir that start with prefix, sorted.
std::vector<std::string> Entries(const TempDir& dir, const std::string& prefix) {
    std::vector<std::string> names;
    DIR* listing = ::opendir(dir.Path().c_str());
    while (listing != nullptr) {
        const struct dirent* entry = ::readdir(listing);
        if (entry == nullptr) {
            break;
        }
        const std::string name = entry->d_name;
        if (name.compare(0, prefix.size(), prefix) == 0) {
            names.push_back(name);
        }
    }
    if (listing != nullptr) {
        ::closedir(listing);
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The checksum is taken here, while contents are in the file. The list keeps it, so a second call
// that overwrites blank_001.prn does not change a list made earlier.
std::vector<CBlank> OneRecord(const TempDir& dir, const std::string& contents) {
    WriteFile(dir.File("blank_001.prn"), contents);
    std::vector<CBlank> list(1, CBlank("blank_001.prn"));
    EXPECT_TRUE(list[0].CRC(dir.Path(), nullptr));
    return list;
}

} // namespace

TEST(CBlankSpecificationFile, FailedWriteKeepsThePreviousFileAndLeavesNoTemporary) {
    TempDir dir;
    std::vector<CBlank> list(1);
    // The file's place is taken by a directory: the new file cannot replace it.
    ASSERT_EQ(::mkdir(dir.File("blanksInfo.txt").c_str(), 0755), 0);
    EXPECT_FALSE(CBlank::WriteSpecificationFile(dir.File("blanksInfo.txt"), list));
    EXPECT_EQ(Entries(dir, "blanksInfo.txt"), std::vector<std::string>{"blanksInfo.txt"});
    ::rmdir(dir.File("blanksInfo.txt").c_str());

    // Here the parent directory is missing, so not even a temporary file can be made.
    EXPECT_FALSE(CBlank::WriteSpecificationFile(dir.File("missing/blanksInfo.txt"), list));
}

// Whatever the medium holds under the file's names, the rewrite writes only a
// file of its own making and never through a link; a named pipe or a link at
// the file's name is not read (and does not block).
TEST(CBlankSpecificationFile, EntriesPlantedAtTheFileNamesAreNeitherFollowedNorRead) {
    const struct {
        const char* what;
        const char* name; // planted in the directory
        bool link;        // a link to the outside file, else a named pipe
    } cases[] = {
        {"link as the file", "blanksInfo.txt", true},
        {"pipe as the file", "blanksInfo.txt", false},
        {"link named like the old temporary", "blanksInfo.txt.tmp", true},
        {"link named like a fresh temporary", "blanksInfo.txt.tmp.1.1.1", true},
        {"pipe named like a temporary", "blanksInfo.txt.tmp", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The link target lives in a second directory, so a write through the link would change a
        // file that the later checks can still read.
        TempDir outside;
        const std::string victim = outside.File("passwd");
        WriteFile(victim, "root:x:0:0\n");
        TempDir dir;
        const std::vector<CBlank> list = OneRecord(dir, "abc");
        if (c.link) {
            ASSERT_EQ(::symlink(victim.c_str(), dir.File(c.name).c_str()), 0);
        } else {
            ASSERT_EQ(::mkfifo(dir.File(c.name).c_str(), 0644), 0);
        }

        std::vector<CBlank> read(2);
        // A plain open of a pipe for reading waits until somebody opens it for writing, and nobody
        // does here; the time limit shows that the reader did not wait. In the cases with a
        // temporary name the read fails because blanksInfo.txt does not exist.
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(CBlank::ReadSpecificationFile(dir.File("blanksInfo.txt"), read));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_TRUE(read.empty());

        ASSERT_TRUE(CBlank::WriteSpecificationFile(dir.File("blanksInfo.txt"), list));
        EXPECT_EQ(ReadFile(victim), "root:x:0:0\n");
        struct stat status;
        // lstat looks at the entry itself; stat would follow a link left in place and report its
        // target as a regular file.
        ASSERT_EQ(::lstat(dir.File("blanksInfo.txt").c_str(), &status), 0);
        EXPECT_TRUE(S_ISREG(status.st_mode));
        EXPECT_EQ(status.st_mode & 0777, 0644u);
        EXPECT_EQ(ReadFile(dir.File("blanksInfo.txt")), "blank_001.prn 6513249 0 0\n");
        // The planted temporary names are gone, the outside file is not.
        EXPECT_EQ(Entries(dir, "blanksInfo.txt"), std::vector<std::string>{"blanksInfo.txt"});
        EXPECT_TRUE(testsupport::FileExists(victim));
    }
}

// A power cut between the temporary file and the rename: the process is
// killed right there. The file is the old one, whole; the next rewrite
// removes the temporary file that was left.
TEST(CBlankSpecificationFile, PowerCutBeforeTheRenameLeavesTheOldFileWhole) {
    TempDir dir;
    const std::string info = dir.File("blanksInfo.txt");
    ASSERT_TRUE(CBlank::WriteSpecificationFile(info, OneRecord(dir, "abc")));
    const std::string old = ReadFile(info);
    const std::vector<CBlank> changed = OneRecord(dir, "abcde");

    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Set in the child only: after fork the parent has its own copy of the hook and can write
        // normally below. SIGKILL cannot be caught, so the child does no clean-up, just as if the
        // power had gone.
        classes::gBeforeSpecificationRename = [] { ::raise(SIGKILL); };
        CBlank::WriteSpecificationFile(info, changed);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // A child that never reached the hook would leave through _exit(0) and fail here, so the rest
    // only runs after a real cut before the rename.
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    EXPECT_EQ(ReadFile(info), old);
    const std::vector<std::string> left = Entries(dir, "blanksInfo.txt.tmp");
    ASSERT_EQ(left.size(), 1u);
    // What was cut off is the new text, complete but never in place.
    EXPECT_EQ(ReadFile(dir.File(left[0])), "blank_001.prn 1684234950 0 0\n");

    ASSERT_TRUE(CBlank::WriteSpecificationFile(info, changed));
    EXPECT_EQ(ReadFile(info), "blank_001.prn 1684234950 0 0\n");
    EXPECT_EQ(Entries(dir, "blanksInfo.txt"), std::vector<std::string>{"blanksInfo.txt"});
}

// A record whose file could not be read says nothing about the blank: it is
// left out, the others are written.
TEST(CBlankSpecificationFile, UnreadRecordsAreLeftOut) {
    TempDir dir;
    std::vector<CBlank> list = OneRecord(dir, "abc");
    list.push_back(CBlank("blank_002.prn"));
    list.back().SetPages(3);
    // Without the mark the record would be written with checksum 0, like a fresh one. The page
    // count of 3 shows that other data does not save it from being left out.
    list.back().SetUnread();
    ASSERT_TRUE(CBlank::WriteSpecificationFile(dir.File("blanksInfo.txt"), list));
    EXPECT_EQ(ReadFile(dir.File("blanksInfo.txt")), "blank_001.prn 6513249 0 0\n");
}
