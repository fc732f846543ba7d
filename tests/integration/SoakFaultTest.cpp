// Faults around the blanks and the printer: a blank replaced or cut short
// while it prints, SIGINT during a rescan and during a print, and a medium
// whose blank directory disappears while it is mounted. Nothing may crash,
// hang, leak descriptors, lose the cache or leave the pipe behind.
#include "KioskHelpers.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using namespace testsupport;
using namespace kiosktest;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

// The print spool's line once it has the blank open and starts the copy.
std::string Opened(const std::string& blank) {
    return "The blank " + blank + " has been opened.\n";
}

// Bytes of a blank that only gets printed: the copy does not look inside.
std::string Pattern(const std::string& word, size_t size) {
    std::string text;
    text.reserve(size + word.size());
    for (size_t line = 0; text.size() < size; ++line) {
        text += word + " " + std::to_string(line) + "\n";
    }
    text.resize(size);
    return text;
}

BlankSpec Pages(int pages) {
    BlankSpec spec;
    spec.pages = pages;
    return spec;
}

// Sends a request without waiting for its answer.
void Send(const Kiosk& kiosk, unsigned char command, unsigned char argument) {
    ASSERT_TRUE(WriteAll(kiosk.Line(), RequestFrame(command, argument)));
}

// The answer to a request sent before, or -1.
int Answer(const Kiosk& kiosk, std::chrono::milliseconds timeout = 60s) {
    const std::vector<unsigned char> got = ReadBytes(kiosk.Line(), 3, timeout);
    if (got.size() != 3 || got[0] != 0xFF || static_cast<unsigned char>(0xFF + got[1]) != got[2]) {
        return -1;
    }
    return got[1];
}

// Records of the cache file: name -> "pages sheets".
std::vector<std::string> CacheRecords(const std::string& path) {
    std::istringstream in(ReadFile(path));
    std::vector<std::string> records;
    std::string name, crc, pages, sheets;
    while (in >> name >> crc >> pages >> sheets) {
        records.push_back(name + " " + pages + " " + sheets);
    }
    return records;
}

} // namespace

TEST(SoakFault, BlankReplacedOrCutShortWhilePrinting) {
    Kiosk kiosk;
    const std::string oldBlank = Pattern("old", 2 << 20);
    const std::string newBlank = Pattern("new", 3 << 20);
    WriteFile(kiosk.Blank(1), oldBlank);
    FifoPrinter printer(kiosk.Printer());
    ASSERT_TRUE(kiosk.Start()) << kiosk.Process().Output();
    const int descriptors = Descriptors(kiosk.Process());
    Daemon& daemon = kiosk.Process();

    // Replaced the way an update tool does it: a new file renamed over the old.
    printer.Hold(true);
    Send(kiosk, 2, 1);
    ASSERT_TRUE(daemon.WaitFor(Opened(kiosk.Blank(1)), 20s, 1));
    WriteFile(kiosk.Blanks() + "/incoming", newBlank);
    fs::rename(kiosk.Blanks() + "/incoming", kiosk.Blank(1));
    printer.Hold(false);
    const int replaced = Answer(kiosk);
    ASSERT_TRUE(printer.WaitForJobs(1, 30s));
    EXPECT_TRUE(replaced == 1 || (replaced == 0 && printer.Jobs()[0] == oldBlank))
        << "answer " << replaced << ", " << printer.Jobs()[0].size() << " bytes printed";

    // The next print takes the new file.
    EXPECT_EQ(kiosk.Ask(2, 1, 60s), 0);
    ASSERT_TRUE(printer.WaitForJobs(2, 30s));
    EXPECT_TRUE(printer.Jobs()[1] == newBlank) << printer.Jobs()[1].size() << " bytes printed";

    // Cut short in place while it prints: what was printed is the start of
    // the blank, and the daemon goes on.
    printer.Hold(true);
    Send(kiosk, 2, 1);
    ASSERT_TRUE(daemon.WaitFor(Opened(kiosk.Blank(1)), 20s, 3));
    ASSERT_EQ(::truncate(kiosk.Blank(1).c_str(), 100000), 0);
    printer.Hold(false);
    const int cut = Answer(kiosk);
    EXPECT_TRUE(cut == 0 || cut == 1) << "answer " << cut;
    ASSERT_TRUE(printer.WaitForJobs(3, 30s));
    const std::string third = printer.Jobs()[2];
    EXPECT_EQ(third, newBlank.substr(0, third.size()));

    EXPECT_EQ(kiosk.Ask(3, 1), 0);
    EXPECT_EQ(Descriptors(daemon), descriptors);
    EXPECT_EQ(daemon.Stop(SIGINT), 0) << daemon.Stderr();
    EXPECT_FALSE(FileExists(kFifoPath));
}

// SIGINT while a mount notice has the daemon analysing 150 blanks of 20 pages
// anew: the rescan ends, the cache is written whole, the daemon exits 0
// without its pipe.
TEST(SoakFault, SigintDuringARescan) {
    Kiosk kiosk;
    const int count = 150;
    ASSERT_TRUE(MakeBlank(kiosk.Blank(0), Pages(20)));
    for (int n = 1; n < count; ++n) {
        fs::copy_file(kiosk.Blank(0), kiosk.Blank(n));
    }
    ASSERT_TRUE(kiosk.Start(120s)) << kiosk.Process().Output();
    Daemon& daemon = kiosk.Process();
    const std::string cache = kiosk.Blanks() + "/blanksInfo.txt";
    ASSERT_EQ(CacheRecords(cache).size(), static_cast<size_t>(count));
    EXPECT_EQ(kiosk.Ask(1, 149), 20);

    ASSERT_EQ(Notify("umount"), 0);
    EXPECT_EQ(kiosk.Ask(1, 149), 0);
    ASSERT_EQ(::unlink(cache.c_str()), 0); // every blank is analysed again
    ASSERT_EQ(Notify("mount"), 0);         // returns once the daemon has read it
    EXPECT_EQ(daemon.Stop(SIGINT, 120s), 0) << daemon.Stderr();
    EXPECT_FALSE(FileExists(kFifoPath));

    EXPECT_EQ(CountOccurrences(daemon.Output(), "The new blanks storage is appear.\n"), 1);
    EXPECT_EQ(CountOccurrences(daemon.Output(), "Has been read 150 blanks from directory.\n"), 2);
    const std::vector<std::string> records = CacheRecords(cache);
    EXPECT_EQ(records.size(), static_cast<size_t>(count));
    for (const std::string& record : records) {
        EXPECT_EQ(record.substr(record.find(' ')), " 20 20") << record;
    }
}

// SIGINT while a print waits for a stalled printer: the copy stops, the
// print fails (or goes unanswered), and the daemon ends in order at once.
TEST(SoakFault, SigintDuringAPrint) {
    Kiosk kiosk;
    const std::string blank = Pattern("form", 1 << 20);
    WriteFile(kiosk.Blank(4), blank);
    FifoPrinter printer(kiosk.Printer());
    ASSERT_TRUE(kiosk.Start()) << kiosk.Process().Output();
    Daemon& daemon = kiosk.Process();

    printer.Hold(true);
    Send(kiosk, 2, 4);
    ASSERT_TRUE(daemon.WaitFor(Opened(kiosk.Blank(4)), 20s));
    ASSERT_EQ(::kill(daemon.Pid(), SIGINT), 0);
    EXPECT_EQ(daemon.Wait(2s), 0) << daemon.Stderr();
    printer.Hold(false);
    const int answer = Answer(kiosk, 200ms);
    EXPECT_TRUE(answer == -1 || answer == 1) << answer;
    EXPECT_FALSE(FileExists(kFifoPath));
    ASSERT_TRUE(printer.WaitForJobs(1, 10s));
    const std::string printed = printer.Jobs()[0];
    EXPECT_LT(printed.size(), blank.size());
    EXPECT_TRUE(printed == blank.substr(0, printed.size()));
}

// The medium's blank directory vanishes while it is mounted: the counts known
// from the last scan are still answered, prints fail, and a rescan of the
// absent directory finds nothing; when the medium is back, so are the blanks.
TEST(SoakFault, BlankDirectoryDisappearsWhileMounted) {
    Kiosk kiosk;
    ASSERT_TRUE(MakeBlank(kiosk.Blank(1), Pages(2)));
    BlankSpec duplex = Pages(3);
    duplex.duplex = true;
    ASSERT_TRUE(MakeBlank(kiosk.Blank(2), duplex));
    const std::string first = ReadFile(kiosk.Blank(1));
    const std::string second = ReadFile(kiosk.Blank(2));
    ASSERT_TRUE(kiosk.Start()) << kiosk.Process().Output();
    Daemon& daemon = kiosk.Process();
    const int descriptors = Descriptors(daemon);

    fs::remove_all(kiosk.Blanks());
    EXPECT_EQ(kiosk.Ask(1, 1), 2);
    EXPECT_EQ(kiosk.Ask(4, 2), 2);
    EXPECT_EQ(kiosk.Ask(2, 1), 1); // the file is gone
    EXPECT_EQ(kiosk.Ask(3, 1), 0); // the printer itself is fine

    ASSERT_EQ(Notify("umount"), 0);
    EXPECT_EQ(kiosk.Ask(1, 1), 0);
    ASSERT_EQ(Notify("mount"), 0);
    EXPECT_EQ(kiosk.Ask(1, 1), 0);
    EXPECT_EQ(kiosk.Ask(2, 2), 1);
    EXPECT_FALSE(FileExists(kiosk.Blanks())) << "the daemon made the medium's directory";

    ASSERT_TRUE(fs::create_directory(kiosk.Blanks()));
    WriteFile(kiosk.Blank(1), first);
    WriteFile(kiosk.Blank(2), second);
    ASSERT_EQ(Notify("mount"), 0);
    EXPECT_EQ(kiosk.Ask(1, 1), 2);
    EXPECT_EQ(kiosk.Ask(4, 2), 2);
    EXPECT_EQ(kiosk.Ask(2, 2), 0);
    EXPECT_EQ(ReadFile(kiosk.Printer()), second);

    EXPECT_EQ(Descriptors(daemon), descriptors);
    EXPECT_EQ(daemon.Stop(SIGINT), 0) << daemon.Stderr();
    EXPECT_FALSE(FileExists(kFifoPath));
}
