// The daemon answers page and sheet counts of Ghostscript-made blanks over the
// serial line, caches them, and follows the medium through the storage pipe.
// Needs the PCL XL analyser and the controller link.
#include "BlankTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <vector>

using namespace testsupport;
using std::chrono::seconds;

namespace {

struct Expected {
    int number;
    int pages;
    int sheets;
};

// Blanks of the test directory with their counts; blank 9 is no print job.
const std::vector<Expected> kBlanks = {
    {1, 1, 1}, {2, 3, 3}, {3, 4, 2}, {4, 3, 2}, {9, 0, 0},
};

// It returns void because ASSERT_ macros leave the function with a bare return. Blank 3 has 4
// duplex pages on 2 sheets, and blank 4 has 3 duplex pages, also on 2, the last one printed on one
// side. Blank 9 is not a print job, yet still counts among the blanks found.
void MakeBlanks(const TempDir& dir) {
    ASSERT_TRUE(MakeBlank(dir.File("blank_001.prn"), TextBlank(1)));
    ASSERT_TRUE(MakeBlank(dir.File("blank_002.prn"), TextBlank(3, false, "pxlcolor")));
    ASSERT_TRUE(MakeBlank(dir.File("blank_003.prn"), TextBlank(4, true)));
    ASSERT_TRUE(MakeBlank(dir.File("blank_004.prn"), TextBlank(3, true, "pxlcolor")));
    WriteFile(dir.File("blank_009.prn"), NotABlank('n'));
}

// With O_NONBLOCK, opening a pipe for writing fails at once when nobody has it open for reading,
// so a daemon that is not listening shows as a failed assertion instead of a test that hangs.
void Notify(const std::string& notice) {
    const int fd = ::open(kFifoPath, O_WRONLY | O_NONBLOCK);
    ASSERT_GE(fd, 0) << "storage pipe not open";
    ASSERT_EQ(::write(fd, notice.data(), notice.size()), static_cast<ssize_t>(notice.size()));
    ::close(fd);
}

// With loaded false, each blank must answer 0 to both requests, just as a number without a blank
// does. Request 1 asks for pages and request 4 for sheets.
void ExpectCounts(const PtyPair& line, bool loaded) {
    for (const Expected& blank : kBlanks) {
        EXPECT_EQ(Ask(line.Master(), 1, static_cast<unsigned char>(blank.number)),
                  loaded ? blank.pages : 0)
            << "pages of blank " << blank.number;
        EXPECT_EQ(Ask(line.Master(), 4, static_cast<unsigned char>(blank.number)),
                  loaded ? blank.sheets : 0)
            << "sheets of blank " << blank.number;
    }
    EXPECT_EQ(Ask(line.Master(), 1, 7), 0) << "no blank 7";
}

} // namespace

TEST(BlankStorage, CountsOverTheSerialLineAndCachedAtTheNextStart) {
    FifoGuard fifo;
    TempDir dir;
    MakeBlanks(dir);
    TempDir spool;
    const std::string info = dir.File("blanksInfo.txt");
    const std::vector<std::string> args = {"-s", dir.Path(), "-p", spool.File("printer")};
    WriteFile(spool.File("printer"), "");

    {
        PtyPair line;
        Daemon daemon;
        std::vector<std::string> all = args;
        all.insert(all.end(), {"-c", line.SlaveName()});
        daemon.Start(all);
        ASSERT_TRUE(daemon.WaitFor("Has been found 5 blanks.", seconds(60))) << daemon.Output();
        ASSERT_TRUE(daemon.WaitFor("of controller has been opened", seconds(10)))
            << daemon.Output();
        ExpectCounts(line, true);
        EXPECT_EQ(daemon.Stop(), 0);
        const std::string out = daemon.Output();
        EXPECT_GE(CountOccurrences(out, " Disassemble 100%\n"), 1) << out;
        EXPECT_EQ(CountOccurrences(out, "Store new specification file"), 1) << out;
    }
    ASSERT_TRUE(FileExists(info));
    const std::string contents = ReadFile(info);
    EXPECT_EQ(CountOccurrences(contents, "\n"), 5) << contents;
    EXPECT_NE(contents.find("blank_009.prn "), std::string::npos);
    const FileStamp stamp = Stamp(info);

    {
        PtyPair line;
        Daemon daemon;
        std::vector<std::string> all = args;
        all.insert(all.end(), {"-c", line.SlaveName()});
        daemon.Start(all);
        ASSERT_TRUE(daemon.WaitFor("of controller has been opened", seconds(30)))
            << daemon.Output();
        ExpectCounts(line, true);

        // The medium goes and comes back unchanged.
        Notify("umount\n");
        ASSERT_TRUE(daemon.WaitFor("Receive the umount storage command.", seconds(10)));
        ExpectCounts(line, false);
        Notify("mount\n");
        ASSERT_TRUE(daemon.WaitFor("The new blanks storage is appear.", seconds(30)))
            << daemon.Output();
        ExpectCounts(line, true);
        Notify("mount\n");
        ASSERT_TRUE(daemon.WaitFor("The blanks initialize in this time 5.", seconds(10)))
            << daemon.Output();

        EXPECT_EQ(daemon.Stop(), 0);
        const std::string out = daemon.Output();
        EXPECT_EQ(CountOccurrences(out, "Disassemble"), 0) << out;
        EXPECT_EQ(CountOccurrences(out, "Store new specification file"), 0) << out;
        EXPECT_EQ(CountOccurrences(out, "Has been read 5 blanks from specification file."), 2);
    }
    EXPECT_EQ(ReadFile(info), contents);
    EXPECT_TRUE(Stamp(info) == stamp);
}
