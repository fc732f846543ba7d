// The daemon as it runs in the kiosk: a pseudo-terminal for the controller's
// serial line, a regular file (or a pipe) for the printer, a directory of
// blanks made by Ghostscript, and notices on /tmp/quorpeld.
#include "BlankTestSupport.h"
#include "KioskHelpers.h"
#include "SpoolSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace {

using namespace std::chrono_literals;
using testsupport::FileExists;
using testsupport::kFifoPath;
using testsupport::ReadFile;
using testsupport::SendNotice;

// First byte of a request after the 0xFF, the command. The enum below holds the arguments that go
// with REQUEST.
enum { PAGES = 1, PRINT = 2, REQUEST = 3, SHEETS = 4 };
enum { PRINTER_STATUS = 1, CLEAR_QUEUE = 3 };

// The number is padded to three digits: 5 gives blank_005.prn.
std::string BlankName(int number) {
    char name[32];
    std::snprintf(name, sizeof name, "blank_%03d.prn", number);
    return name;
}

class EndToEnd : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directory(blanks);
        std::filesystem::create_directory(printers);
        // The daemon opens its printer, never creates it.
        testsupport::WriteFile(printer, "");
    }

    void AddBlank(int number, int pages, bool duplex = false) {
        ASSERT_TRUE(testsupport::MakeBlank(Blank(number), testsupport::TextBlank(pages, duplex)));
    }
    std::string Blank(int number) const { return blanks + "/" + BlankName(number); }

    // Starts the daemon and waits until it serves the controller's line.
    void Start(testsupport::Daemon& process) {
        // The wait is long because the blanks present at the start are analysed within it. Tests
        // rely on this order and read blanksInfo.txt as soon as Start returns.
        process.Start({"-c", pty.SlaveName(), "-p", printer, "-s", blanks});
        ASSERT_TRUE(
            process.WaitFor("The port " + pty.SlaveName() + " of controller has been opened.", 60s))
            << process.Output();
    }
    void Start() { Start(daemon); }

    // The answer also marks the end of the work: after a print has been answered, tests compare
    // the printer's file at once.
    int Ask(unsigned char command, unsigned char argument) {
        return testsupport::Ask(pty.Master(), command, argument, 20s);
    }

    // Settings of the serial line as the daemon's end sees them.
    struct termios LineSettings() const {
        // On Linux, tcgetattr on the master of a pseudo-terminal reports the settings of the
        // slave, so the slave need not be opened here.
        struct termios settings = {};
        EXPECT_EQ(0, ::tcgetattr(pty.Master(), &settings));
        return settings;
    }

    testsupport::FifoGuard guard;
    testsupport::TempDir work;
    const std::string blanks = work.File("blanks");
    // A directory of its own, so that a test can remove it and leave the printer's path impossible
    // to open while the blanks stay.
    const std::string printers = work.File("printers");
    // Not const, because a test may point it elsewhere; that has to happen before Start, which
    // puts it on the command line.
    std::string printer = printers + "/lp0";
    testsupport::PtyPair pty;
    testsupport::Daemon daemon;
};

TEST_F(EndToEnd, PrintLeavesThePrinterHoldingTheBlankByteForByte) {
    AddBlank(1, 2);
    AddBlank(2, 3, true);
    Start();
    EXPECT_EQ(2, Ask(PAGES, 1));
    // Three duplex pages take two sheets.
    EXPECT_EQ(2, Ask(SHEETS, 2));
    EXPECT_EQ(0, Ask(PRINT, 2));
    // Compared inside EXPECT_TRUE, so that a mismatch does not pour two whole print jobs into the
    // test log.
    EXPECT_TRUE(ReadFile(printer) == ReadFile(Blank(2)));
    EXPECT_EQ(0, Ask(PRINT, 1));
    // Equality after a second print shows that a print replaces what the file held and does not
    // append to it.
    EXPECT_TRUE(ReadFile(printer) == ReadFile(Blank(1)));
    EXPECT_EQ(0, Ask(REQUEST, PRINTER_STATUS));
    EXPECT_EQ(0, Ask(REQUEST, CLEAR_QUEUE));
    // No such blank: nothing printed.
    EXPECT_EQ(1, Ask(PRINT, 7));
    EXPECT_TRUE(ReadFile(printer) == ReadFile(Blank(1)));
}

// The controller reads a count as one byte: a blank of 300 pages is answered
// 44, and every scan, from the analyser or from the specification file, says
// which blank it is and what the controller reads.
TEST_F(EndToEnd, CountsBeyondTheControllersByteAreAnsweredAsTheLowByteWithAWarning) {
    AddBlank(5, 300);
    AddBlank(6, 300, true);
    // 255 is the largest count that fits in the byte, so this blank must bring no warning.
    AddBlank(7, 255);
    Start();
    // 300 - 256 = 44. Blank 5 is simplex, so its sheets wrap in the same way, while blank 6 puts
    // 300 pages on 150 sheets, which fit; its warning therefore names the pages alone.
    EXPECT_EQ(44, Ask(PAGES, 5));
    EXPECT_EQ(44, Ask(SHEETS, 5));
    EXPECT_EQ(44, Ask(PAGES, 6));
    EXPECT_EQ(150, Ask(SHEETS, 6));
    EXPECT_EQ(255, Ask(PAGES, 7));
    const std::string five = "CBlankSources::pvInitialize: The blank blank_005.prn has 300 pages "
                             "and 300 sheets: the controller reads counts up to 255 and will "
                             "read 44 pages and 44 sheets.\n";
    const std::string six = "CBlankSources::pvInitialize: The blank blank_006.prn has 300 pages: "
                            "the controller reads counts up to 255 and will read 44 pages.\n";
    EXPECT_EQ(1, testsupport::CountOccurrences(daemon.Output(), five)) << daemon.Output();
    EXPECT_EQ(1, testsupport::CountOccurrences(daemon.Output(), six));

    ASSERT_TRUE(SendNotice("umount\n"));
    ASSERT_TRUE(SendNotice("mount\n"));
    // The second occurrence comes from the rescan after the mount, which warns just as the scan at
    // the start did.
    EXPECT_TRUE(daemon.WaitFor(five, 20s, 2)) << daemon.Output();
    EXPECT_TRUE(daemon.WaitFor(six, 20s, 2));
    EXPECT_EQ(44, Ask(PAGES, 5));
    // Two blanks in two scans make four; a fifth would mean a warning for blank 7.
    EXPECT_EQ(4, testsupport::CountOccurrences(daemon.Output(), "controller reads counts"));
}

TEST_F(EndToEnd, PrinterThatCannotBeOpenedAnswersOneAndStatusTwo) {
    AddBlank(1, 1);
    Start();
    std::filesystem::remove_all(printers);
    EXPECT_EQ(1, Ask(PRINT, 1));
    EXPECT_EQ(2, Ask(REQUEST, PRINTER_STATUS));
    EXPECT_EQ(0, Ask(REQUEST, CLEAR_QUEUE));
    EXPECT_TRUE(daemon.WaitFor("The printer " + printer + " has not been opened.", 5s));

    std::filesystem::create_directory(printers);
    testsupport::WriteFile(printer, "");
    EXPECT_EQ(0, Ask(PRINT, 1));
    EXPECT_EQ(0, Ask(REQUEST, PRINTER_STATUS));
    EXPECT_TRUE(ReadFile(printer) == ReadFile(Blank(1)));
}

TEST_F(EndToEnd, VanishedBlankAnswersOneWithThePrinterStillGood) {
    AddBlank(1, 1);
    Start();
    // The blank disappears after the scan, so the daemon still knows it and finds out when it
    // opens the file. The print fails, but the status speaks of the printer and stays 0.
    ASSERT_EQ(0, ::unlink(Blank(1).c_str()));
    EXPECT_EQ(1, Ask(PRINT, 1));
    EXPECT_EQ(0, Ask(REQUEST, PRINTER_STATUS));
    EXPECT_TRUE(daemon.WaitFor("The blank " + Blank(1) + " has not been opened.", 5s));
}

TEST_F(EndToEnd, RemountOfAnUnchangedMediumAnalysesNothing) {
    AddBlank(1, 2);
    Start();
    const std::string specification = blanks + "/blanksInfo.txt";
    ASSERT_TRUE(FileExists(specification));
    const std::string cached = ReadFile(specification);
    // The time of the last write is kept beside the contents, because a rewrite with the same text
    // would show in the time alone.
    const auto written = std::filesystem::last_write_time(specification);
    ASSERT_EQ(2, Ask(PAGES, 1));

    ASSERT_TRUE(SendNotice("umount\n"));
    // No wait stands between the notice and the request: the daemon has to act on the notice
    // before it answers.
    EXPECT_EQ(0, Ask(PAGES, 1));
    EXPECT_EQ(0, Ask(SHEETS, 1));
    // The file is still in the directory; the print is refused because the blanks were unloaded.
    EXPECT_EQ(1, Ask(PRINT, 1));

    ASSERT_TRUE(SendNotice("mount\n"));
    EXPECT_EQ(2, Ask(PAGES, 1));
    EXPECT_EQ(0, Ask(PRINT, 1));
    const std::string output = daemon.Output();
    EXPECT_EQ(1, testsupport::CountOccurrences(output, "Receive the umount storage command."));
    EXPECT_EQ(1, testsupport::CountOccurrences(output, "Receive the mount storage command."));
    // The one store belongs to the start; the remount found the records still valid and wrote
    // nothing.
    EXPECT_EQ(1, testsupport::CountOccurrences(output, "Store new specification file"));
    EXPECT_EQ(cached, ReadFile(specification));
    EXPECT_TRUE(written == std::filesystem::last_write_time(specification));
}

TEST_F(EndToEnd, BlankAddedWhileUnmountedIsFoundAfterTheMount) {
    AddBlank(1, 2);
    Start();
    ASSERT_TRUE(SendNotice("umount\n"));
    AddBlank(3, 4);
    // The file exists by now, but nothing is served until the mount.
    EXPECT_EQ(0, Ask(PAGES, 3));
    ASSERT_TRUE(SendNotice("mount\n"));
    EXPECT_EQ(4, Ask(PAGES, 3));
    EXPECT_EQ(2, Ask(PAGES, 1));
    EXPECT_EQ(0, Ask(PRINT, 3));
    EXPECT_TRUE(ReadFile(printer) == ReadFile(Blank(3)));
    EXPECT_NE(std::string::npos, ReadFile(blanks + "/blanksInfo.txt").find(BlankName(3)));
    // A mount while blanks are loaded does not rescan.
    ASSERT_TRUE(SendNotice("mount\n"));
    EXPECT_EQ(4, Ask(PAGES, 3));
    // One store at the start and one when blank 3 was found; the mount while loaded adds none.
    EXPECT_EQ(2, testsupport::CountOccurrences(daemon.Output(), "Store new specification file"));
}

// A daemon killed without its tear-down leaves its pipe behind: the next
// start replaces it and serves the controller and the notices at once.
TEST_F(EndToEnd, PipeOfAKilledDaemonIsReplacedByTheNextStart) {
    AddBlank(1, 1);
    {
        testsupport::Daemon killed;
        Start(killed);
        EXPECT_EQ(128 + SIGKILL, killed.Stop(SIGKILL));
    }
    ASSERT_TRUE(testsupport::IsFifo(kFifoPath));

    Start();
    EXPECT_EQ(1, testsupport::CountOccurrences(daemon.Output(),
                                               "The FIFO channel /tmp/quorpeld was left over by "
                                               "an earlier run; it has been made anew.\n"))
        << daemon.Output();
    EXPECT_EQ(std::string::npos, daemon.Output().find("The FIFO channel has been created."));
    EXPECT_EQ(0, Ask(REQUEST, PRINTER_STATUS));
    EXPECT_EQ(1, Ask(PAGES, 1));
    ASSERT_TRUE(SendNotice("umount\n"));
    EXPECT_EQ(0, Ask(PAGES, 1));
    EXPECT_EQ(0, daemon.Stop(SIGINT));
    EXPECT_FALSE(FileExists(kFifoPath));
}

TEST_F(EndToEnd, TerminationSignalRemovesThePipeAndRestoresTheLine) {
    AddBlank(1, 1);
    for (const int signal : {SIGINT, SIGQUIT, SIGTERM}) {
        SCOPED_TRACE(signal == SIGINT ? "SIGINT" : signal == SIGQUIT ? "SIGQUIT" : "SIGTERM");
        // Taken before each start, so every round compares with the line as this daemon found it.
        const struct termios before = LineSettings();
        testsupport::Daemon process;
        // Each round needs a process of its own, as the signal ends it; the fixture's own daemon
        // is not used here.
        Start(process);
        ASSERT_EQ(1, Ask(PAGES, 1));
        const struct termios running = LineSettings();
        EXPECT_EQ(B9600, ::cfgetospeed(&running));
        EXPECT_TRUE(FileExists(kFifoPath));

        EXPECT_EQ(0, process.Stop(signal));
        EXPECT_FALSE(FileExists(kFifoPath));
        const struct termios after = LineSettings();
        EXPECT_EQ(::cfgetospeed(&before), ::cfgetospeed(&after));
        EXPECT_EQ(::cfgetispeed(&before), ::cfgetispeed(&after));
        EXPECT_EQ(before.c_iflag, after.c_iflag);
        EXPECT_EQ(before.c_oflag, after.c_oflag);
        EXPECT_EQ(before.c_cflag, after.c_cflag);
        EXPECT_EQ(before.c_lflag, after.c_lflag);
        EXPECT_EQ(before.c_cc[VMIN], after.c_cc[VMIN]);
        EXPECT_EQ(before.c_cc[VTIME], after.c_cc[VTIME]);
        EXPECT_NE(std::string::npos, process.Output().find("quorpeld::main: Leave from function."));
        // Bytes left on the master would be read as the answer to the next round's first request.
        testsupport::Drain(pty.Master());
    }
}

// A stop signal while the printer takes nothing: the copy stops within a
// second, the print fails (or goes unanswered), and the daemon ends in order.
TEST_F(EndToEnd, SignalDuringAHeldPrintStopsItWithinASecond) {
    AddBlank(1, 8);
    const std::string blank = ReadFile(Blank(1));
    printer = work.File("printer-pipe");
    kiosktest::FifoPrinter slow(printer);
    Start();
    slow.Hold(true);
    ASSERT_TRUE(testsupport::WriteAll(pty.Master(), testsupport::RequestFrame(PRINT, 1)));
    // The pipe is full: the daemon is in the middle of the copy.
    ASSERT_TRUE(slow.WaitUntilFull(20s));
    ASSERT_GT(blank.size(), 2 * slow.Capacity());
    ASSERT_EQ(0, ::kill(daemon.Pid(), SIGINT));
    EXPECT_EQ(0, daemon.Wait(2s));
    slow.Hold(false);

    const std::vector<unsigned char> answer = testsupport::ReadBytes(pty.Master(), 3, 200ms);
    EXPECT_TRUE(answer.empty() || answer == (std::vector<unsigned char>{0xFF, 0x01, 0x00}));
    EXPECT_FALSE(FileExists(kFifoPath));
    // The reader sees the job end when the daemon's end closes; what the pipe
    // held when the signal came is in it.
    ASSERT_TRUE(slow.WaitForJobs(1, 10s));
    const std::string printed = slow.Jobs()[0];
    EXPECT_GE(printed.size(), slow.Capacity());
    EXPECT_LT(printed.size(), blank.size());
    EXPECT_TRUE(printed == blank.substr(0, printed.size()));
}

TEST_F(EndToEnd, SignalDuringARescanLetsTheRescanFinishFirst) {
    // Started with an empty directory, so the mount notice finds no blanks loaded and has all
    // twelve to analyse.
    Start();
    const int count = 12;
    for (int number = 0; number < count; ++number) {
        AddBlank(number, 3 + number % 4);
    }
    ASSERT_TRUE(SendNotice("mount\n"));
    // Sent right behind the notice, without waiting for a sign that the scan has begun.
    ASSERT_EQ(0, ::kill(daemon.Pid(), SIGINT));
    EXPECT_EQ(0, daemon.Wait(60s));
    EXPECT_FALSE(FileExists(kFifoPath));
    EXPECT_NE(std::string::npos, daemon.Output().find("Has been read 12 blanks from directory."))
        << daemon.Output();
    // The records of all twelve blanks must be on the medium: the scan was completed and stored
    // before the daemon left.
    const std::string specification = ReadFile(blanks + "/blanksInfo.txt");
    for (int number = 0; number < count; ++number) {
        EXPECT_NE(std::string::npos, specification.find(BlankName(number))) << number;
    }
}

// Many writers in a row, each opening the pipe, writing one notice and closing
// it: every hang-up replaces the read end and nothing accumulates.
TEST_F(EndToEnd, ThousandsOfWritersLeaveTheDescriptorsAsTheyWere) {
    AddBlank(1, 2);
    Start();
    ASSERT_EQ(2, Ask(PAGES, 1));
    // Counted after a first answered request, when the daemon has settled into its normal state.
    const int descriptors = daemon.OpenDescriptors();
    ASSERT_GT(descriptors, 0);

    const int notices = 2000;
    int mounts = 0;
    int umounts = 0;
    for (int index = 0; index < notices; ++index) {
        std::string text;
        // Indexes 9, 19 and so on are odd, so this has to be tested first or they would count as
        // mounts. Of the 2000 notices, 200 are incomplete, 1000 are umounts and 800 are mounts.
        if (index % 10 == 9) {
            text = "mount"; // no line end: not a notice
        } else if (index % 2 == 0) {
            text = "umount\n";
            ++umounts;
        } else {
            text = "mount\n";
            ++mounts;
        }
        ASSERT_TRUE(SendNotice(text))
            << "notice " << index << (FileExists(kFifoPath) ? "" : ", the pipe is gone") << "\n"
            << daemon.Output().substr(daemon.Output().size() > 2000 ? daemon.Output().size() - 2000
                                                                    : 0);
    }
    // Index 1998 was an umount and 1999 an incomplete text, so the blanks are unloaded here; this
    // mount, the 801st, brings them back for the page count below.
    ASSERT_TRUE(SendNotice("mount\n"));
    ++mounts;
    EXPECT_TRUE(daemon.WaitFor("Receive the mount storage command.", 60s, mounts));
    // Each incomplete text is followed by an umount from the next writer. If the two were joined
    // into one line, these umounts would be missing from the count.
    EXPECT_TRUE(daemon.WaitFor("Receive the umount storage command.", 5s, umounts));
    EXPECT_EQ(notices / 10, testsupport::CountOccurrences(daemon.Output(), "Unknown command"));
    EXPECT_EQ(2, Ask(PAGES, 1));
    EXPECT_EQ(0, Ask(REQUEST, PRINTER_STATUS));
    // A read end left open at some hang-up would show here as a higher count.
    EXPECT_EQ(descriptors, daemon.OpenDescriptors());
}

} // namespace
