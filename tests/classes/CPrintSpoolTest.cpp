#include "classes/CPrintSpool.h"

#include "BlankTestSupport.h"
#include "LogCapture.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using classes::CBlank;
using classes::CPrintSpool;
using testsupport::CountOccurrences;
using testsupport::FileExists;
using testsupport::ReadFile;
using testsupport::WriteFile;

// Every byte value, in runs that cross the stream buffers' boundaries, with
// line ends and NULs that a text-mode copy would damage.
std::string AllByteValues(size_t size) {
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) {
        // The i / 251 term shifts the pattern, so blocks a power of two apart differ: byte 0 is 0,
        // but byte 4096 is 16. A block copied twice or to the wrong place therefore shows.
        data[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    }
    return data;
}

class PrintSpoolTest : public ::testing::Test {
protected:
    // A spool initialised with printer as its device.
    void Initialize(CPrintSpool& spool, const std::string& printer, bool expected = true) {
        const sys::CCommandLinePtr commandLine = testsupport::DaemonCommandLine({"-p", printer});
        ASSERT_TRUE(commandLine);
        // Pass false for a device that cannot be opened. The test then goes on with the spool that
        // failed to initialise.
        EXPECT_EQ(expected, spool.Initialize(commandLine));
    }

    // An empty regular file as printer: the spool opens its printer, never
    // creates it.
    std::string PrinterFile() {
        const std::string printer = devices.File("lp0");
        WriteFile(printer, "");
        return printer;
    }

    // Returns the contents so that the caller can compare them with what reaches the printer.
    std::string Blank(const std::string& name, const std::string& contents) {
        WriteFile(blanks.File(name), contents);
        return contents;
    }

    testsupport::LogCapture log;
    testsupport::TempDir blanks;
    testsupport::TempDir devices;
};

TEST_F(PrintSpoolTest, InitializeOpensAndEmptiesThePrinterFile) {
    const std::string printer = devices.File("lp0");
    // Old contents make the emptying visible: they must be gone after Initialize alone, before
    // anything is printed.
    WriteFile(printer, "left over from an earlier run");
    CPrintSpool spool;
    EXPECT_EQ(2, spool.GetStatus());
    Initialize(spool, printer);
    EXPECT_EQ(0, spool.GetStatus());
    EXPECT_EQ("", ReadFile(printer));
    const std::string text = log.Text();
    EXPECT_EQ(1,
              testsupport::CountOccurrences(text, "Using printer on the " + printer + " file.\n"));
    EXPECT_EQ(1, testsupport::CountOccurrences(text, "The Printer " + printer +
                                                         " of controller has been opened.\n"));
}

TEST_F(PrintSpoolTest, InitializeFailsWhenThePrinterCannotBeOpened) {
    CPrintSpool spool;
    // The directory "missing" does not exist, so opening cannot create the file either.
    Initialize(spool, devices.File("missing/lp0"), false);
    EXPECT_EQ(2, spool.GetStatus());
    EXPECT_EQ(1, CountOccurrences(log.Text(),
                                  "CPrintSpool::Initialize: The printer did not initialize.\n"));
    // Clearing the queue succeeds even though no device was ever opened.
    EXPECT_TRUE(spool.ClearQueue());
}

// A printer path that names nothing (a device node that has not appeared) is
// a printer that is not there: the start fails, prints fail, and nothing is
// made at the path, so that the node can still appear there.
TEST_F(PrintSpoolTest, MissingPrinterFailsAndIsNeverCreated) {
    Blank("blank_001.prn", "form");
    const std::string printer = devices.File("lp0");
    CPrintSpool spool;
    Initialize(spool, printer, false);
    EXPECT_FALSE(FileExists(printer));
    EXPECT_EQ(2, spool.GetStatus());
    EXPECT_FALSE(spool.Print(blanks.Path(), CBlank("blank_001.prn")));
    EXPECT_FALSE(FileExists(printer));
    EXPECT_EQ(2, spool.GetStatus());
    EXPECT_EQ(classes::PRINT_DEVICE_NOT_OPENED, spool.GetLastPrint().result);
    const std::string text = log.Text();
    EXPECT_EQ(1, testsupport::CountLogLines(
                     text, "ERR    ", "CPrintSpool::Initialize: The printer did not initialize.\n"))
        << text;
    EXPECT_EQ(1, testsupport::CountLogLines(text, "ERR    ",
                                            "CPrintSpool::Print: The printer " + printer +
                                                " has not been opened.\n"))
        << text;
    EXPECT_EQ(0, CountOccurrences(text, "has been opened"));

    // Once the device is there, it is printed on.
    WriteFile(printer, "");
    EXPECT_TRUE(spool.Print(blanks.Path(), CBlank("blank_001.prn")));
    EXPECT_EQ("form", ReadFile(printer));
    EXPECT_EQ(0, spool.GetStatus());
}

TEST_F(PrintSpoolTest, PrinterFileHoldsExactlyTheLastBlankPrinted) {
    ASSERT_TRUE(testsupport::MakeBlank(blanks.File("blank_001.prn"), testsupport::TextBlank(1)));
    const std::string form = ReadFile(blanks.File("blank_001.prn"));
    const std::string large = Blank("blank_002.prn", AllByteValues(300 * 1024 + 17));
    const std::string tiny =
        Blank("blank_003.prn", "\x1b%-12345X\r\n\0\x1a" + std::string(1, '\0'));
    ASSERT_GT(large.size(), form.size());

    const std::string printer = PrinterFile();
    CPrintSpool spool;
    Initialize(spool, printer);
    const int descriptors = testsupport::OpenDescriptorCount();
    // Each print is shorter or longer than the one before it, so leftovers of
    // an earlier print would show.
    const std::vector<std::pair<std::string, std::string>> prints = {{"blank_002.prn", large},
                                                                     {"blank_001.prn", form},
                                                                     {"blank_003.prn", tiny},
                                                                     {"blank_002.prn", large},
                                                                     {"blank_003.prn", tiny}};
    for (const auto& print : prints) {
        SCOPED_TRACE(print.first);
        EXPECT_TRUE(spool.Print(blanks.Path(), CBlank(print.first)));
        EXPECT_EQ(0, spool.GetStatus());
        EXPECT_TRUE(ReadFile(printer) == print.second) << "printer holds other bytes";
    }
    EXPECT_EQ(descriptors, testsupport::OpenDescriptorCount());
    EXPECT_EQ(2, CountOccurrences(log.Text(), "CPrintSpool::Print: The blank " +
                                                  blanks.File("blank_002.prn") +
                                                  " has been opened.\n"));
}

TEST_F(PrintSpoolTest, EmptyBlankPrintsNothingAndSucceeds) {
    Blank("blank_001.prn", "some bytes");
    Blank("blank_000.prn", "");
    const std::string printer = PrinterFile();
    CPrintSpool spool;
    Initialize(spool, printer);
    ASSERT_TRUE(spool.Print(blanks.Path(), CBlank("blank_001.prn")));
    ASSERT_EQ("some bytes", ReadFile(printer));
    EXPECT_TRUE(spool.Print(blanks.Path(), CBlank("blank_000.prn")));
    EXPECT_EQ("", ReadFile(printer));
    EXPECT_EQ(0, spool.GetStatus());
}

TEST_F(PrintSpoolTest, MissingBlankFailsWithThePrinterStillGood) {
    const std::string printer = PrinterFile();
    CPrintSpool spool;
    Initialize(spool, printer);
    EXPECT_FALSE(spool.Print(blanks.Path(), CBlank("blank_009.prn")));
    EXPECT_EQ(0, spool.GetStatus());
    EXPECT_EQ(1, CountOccurrences(log.Text(), "CPrintSpool::Print: The blank " +
                                                  blanks.File("blank_009.prn") +
                                                  " has not been opened.\n"));
}

// Only a regular file of the blank directory's file system is printed; the
// rest is refused at once, without blocking, however it got there.
TEST_F(PrintSpoolTest, BlankThatIsNoRegularFileOfTheMediumIsRefusedAtOnce) {
    const struct {
        const char* what;
        std::function<void(const std::string&)> make;
    } cases[] = {
        {"directory", [](const std::string& path) { std::filesystem::create_directory(path); }},
        {"named pipe", [](const std::string& path) { ASSERT_EQ(0, ::mkfifo(path.c_str(), 0644)); }},
        {"link to a device",
         [](const std::string& path) { ASSERT_EQ(0, ::symlink("/dev/zero", path.c_str())); }},
        // A regular file, but on another file system than the blanks.
        {"link out of the medium",
         [](const std::string& path) { ASSERT_EQ(0, ::symlink("/proc/version", path.c_str())); }},
    };
    CPrintSpool spool;
    Initialize(spool, PrinterFile());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string name = "blank_004.prn";
        std::filesystem::remove(blanks.File(name));
        c.make(blanks.File(name));
        WriteFile(devices.File("lp0"), "earlier job");
        const auto start = std::chrono::steady_clock::now();
        EXPECT_FALSE(spool.Print(blanks.Path(), CBlank(name)));
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
        EXPECT_EQ(0, spool.GetStatus());
        EXPECT_EQ("", ReadFile(devices.File("lp0")));
    }
    EXPECT_EQ(4, CountOccurrences(log.Text(), "CPrintSpool::Print: The blank " +
                                                  blanks.File("blank_004.prn") +
                                                  " has not been opened.\n"));
}

namespace {

// At file scope because the signal handler, which gets nothing but the signal number, has to clear
// it in the middle of a Print call.
volatile bool gSpoolRunning = true;
void StopSpool(int) {
    gSpoolRunning = false;
}

} // namespace

// A printer that takes no more data (a pipe nobody reads): the print waits
// for it only until the running flag is cleared, and fails then.
TEST_F(PrintSpoolTest, StopEndsAPrintThatThePrinterHolds) {
    // 4 MiB is far more than a pipe holds by default on Linux, so the print is sure to get stuck.
    Blank("blank_001.prn", AllByteValues(4 << 20));
    const std::string printer = devices.File("pipe");
    ASSERT_EQ(0, ::mkfifo(printer.c_str(), 0600));
    // Must be open before Initialize, as a non-blocking open for writing fails on a pipe without a
    // reader. Nothing is ever read from it.
    const int reader = ::open(printer.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    CPrintSpool spool;
    Initialize(spool, printer);
    gSpoolRunning = true;
    spool.SetRunning(const_cast<const bool&>(gSpoolRunning));

    // The zeroed flags leave out SA_RESTART, so a blocking read or write interrupted by the alarm
    // fails with EINTR instead of resuming.
    struct sigaction action = {};
    action.sa_handler = &StopSpool;
    struct sigaction previous = {};
    // The handler has to be in place before the timer starts, since an unhandled SIGALRM ends the
    // process.
    ASSERT_EQ(0, ::sigaction(SIGALRM, &action, &previous));
    struct itimerval timer = {};
    // The interval stays zero, so the alarm fires once, 300 ms from now.
    timer.it_value.tv_usec = 300 * 1000;
    ASSERT_EQ(0, ::setitimer(ITIMER_REAL, &timer, nullptr));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(spool.Print(blanks.Path(), CBlank("blank_001.prn")));
    const auto took = std::chrono::steady_clock::now() - start;
    ::sigaction(SIGALRM, &previous, nullptr);
    ::close(reader);

    EXPECT_FALSE(gSpoolRunning);
    // 300 ms until the alarm plus at most one second for the print to notice the cleared flag.
    EXPECT_LT(took, std::chrono::milliseconds(1300));
    EXPECT_EQ(1, CountOccurrences(log.Text(),
                                  "has not printed the blank " + blanks.File("blank_001.prn")));
}

// A pipe as printer that nobody reads: the open fails after a short wait
// instead of blocking, and the status says the printer is not there.
TEST_F(PrintSpoolTest, PrinterPipeWithoutAReaderIsNotOpened) {
    Blank("blank_001.prn", "form");
    const std::string printer = devices.File("pipe");
    ASSERT_EQ(0, ::mkfifo(printer.c_str(), 0600));
    CPrintSpool spool;
    const auto start = std::chrono::steady_clock::now();
    Initialize(spool, printer, false);
    EXPECT_FALSE(spool.Print(blanks.Path(), CBlank("blank_001.prn")));
    // The limit covers two failed opens, one in Initialize and one in Print.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
    EXPECT_EQ(2, spool.GetStatus());
}

TEST_F(PrintSpoolTest, PrinterThatStopsOpeningFailsWithStatusTwoAndRecovers) {
    Blank("blank_001.prn", "form one");
    const std::string printers = devices.File("spool");
    std::filesystem::create_directory(printers);
    const std::string printer = printers + "/lp0";
    WriteFile(printer, "");
    CPrintSpool spool;
    Initialize(spool, printer);

    std::filesystem::remove_all(printers);
    EXPECT_FALSE(spool.Print(blanks.Path(), CBlank("blank_001.prn")));
    EXPECT_EQ(2, spool.GetStatus());
    EXPECT_EQ(1, CountOccurrences(log.Text(), "CPrintSpool::Print: The printer " + printer +
                                                  " has not been opened.\n"));
    EXPECT_TRUE(spool.ClearQueue());

    // The status follows the last attempt to open the device.
    std::filesystem::create_directory(printers);
    WriteFile(printer, "");
    EXPECT_TRUE(spool.Print(blanks.Path(), CBlank("blank_001.prn")));
    EXPECT_EQ(0, spool.GetStatus());
    EXPECT_EQ("form one", ReadFile(printer));
}

TEST_F(PrintSpoolTest, DeviceThatFailsWritesIsNotAGoodPrint) {
    ASSERT_TRUE(FileExists("/dev/full"));
    // A short blank fails only when the buffer is flushed; a long one already
    // during the copy.
    Blank("blank_001.prn", "short form");
    Blank("blank_002.prn", AllByteValues(200 * 1024));
    Blank("blank_003.prn", "");
    CPrintSpool spool;
    // /dev/full can be opened, but every write to it fails with ENOSPC. That separates a failed
    // print from a failed open.
    Initialize(spool, "/dev/full");
    const std::vector<std::string> names = {"blank_001.prn", "blank_002.prn"};
    for (const std::string& name : names) {
        EXPECT_FALSE(spool.Print(blanks.Path(), CBlank(name))) << name;
        // The open succeeded, so the status stays 0 and only the answer of Print tells of the
        // failure.
        EXPECT_EQ(0, spool.GetStatus());
    }
    // Nothing to write, nothing to fail.
    EXPECT_TRUE(spool.Print(blanks.Path(), CBlank("blank_003.prn")));
    const std::string text = log.Text();
    for (const std::string& name : names) {
        // One line for each blank, whether the error came up during the copy or only at the flush.
        EXPECT_EQ(1, CountOccurrences(text, "CPrintSpool::Print: The printer /dev/full has not "
                                            "printed the blank " +
                                                blanks.File(name) + ".\n"));
    }
}

} // namespace
