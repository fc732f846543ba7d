// The daemon on the controller's serial line: a pseudo-terminal pair stands
// in for the line, the test writes request frames on the master side and
// reads the answers there.
#include "ControllerHelpers.h"

#include "classes/CBlankSources.h"
#include "classes/CPrintControl.h"
#include "classes/CPrintSpool.h"
#include "sys/CCommandLine.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <getopt.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <thread>

using namespace testsupport;
using Bytes = std::vector<unsigned char>;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// Tail of the log line for an opened port. It leaves out the port's name, so it also matches when
// the port is opened again.
const char* const kOpened = "of controller has been opened.\n";

// The third byte is the low byte of the sum of the first two: result 1 gives 0xFF + 0x01 = 0x100,
// sent as 0x00, and result 0xFD gives 0x1FC, sent as 0xFC.
Bytes Answer(unsigned char result) {
    return {0xFF, result, static_cast<unsigned char>(0xFF + result)};
}

// What the print spool reports for the printer in args: the status that
// request 3/1 must answer.
int SpoolStatus(const std::vector<std::string>& args) {
    std::vector<std::string> all{"quorpeld"};
    all.insert(all.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (auto& word : all) {
        // The pointers lead into the strings of all, so that vector must stay unchanged and alive
        // until the parsing is done.
        argv.push_back(const_cast<char*>(word.c_str()));
    }
    // An argument vector ends with a null pointer that its count leaves out, which is why
    // all.size() and not argv.size() is passed below.
    argv.push_back(nullptr);
    // Setting optind to 0 makes glibc's getopt start afresh, since its scanning state is global to
    // the process and outlives an earlier parse.
    optind = 0;
    sys::CCommandLinePtr line(new sys::CCommandLine());
    if (!line->Parse(static_cast<int>(all.size()), argv.data(), &gPrinterOption, &gControllerOption,
                     &gSourcesOption, static_cast<const sys::COption*>(nullptr))) {
        // -1 is neither of the two statuses the caller accepts, so a failed parse stops the test
        // there.
        return -1;
    }
    classes::CPrintSpool spool;
    spool.Initialize(line);
    return spool.GetStatus();
}

// Members are destroyed in reverse order of declaration: the daemon goes first, then its line, its
// directory and last the guard of the storage pipe. Keep daemon as the last member so that nothing
// it uses disappears under it.
class ControllerTest : public ::testing::Test {
protected:
    // Keeps the arguments in the fixture, so that a test can build a print spool for the same
    // printer with SpoolStatus.
    void Start(const std::string& port) {
        args = KioskArgs(dir, port);
        ASSERT_TRUE(StartKiosk(daemon, args)) << daemon.Output();
    }
    // Tests that end the daemon themselves are passed over here; for the others an orderly stop
    // with exit code 0 is part of the test.
    void TearDown() override {
        if (daemon.Running()) {
            EXPECT_EQ(0, daemon.Stop()) << daemon.Output();
        }
    }
    // Writes bytes to the line and reads count bytes of answer.
    Bytes Exchange(const Bytes& bytes, size_t count = 3, milliseconds wait = seconds(5)) {
        // EXPECT and not ASSERT, because a function that returns a value cannot use the bare
        // return of ASSERT. Callers that expect silence compare the result with an empty vector.
        EXPECT_TRUE(WriteAll(pty.Master(), bytes));
        return ReadBytes(pty.Master(), count, wait);
    }

    FifoGuard fifo;
    TempDir dir;
    PtyPair pty;
    std::vector<std::string> args;
    Daemon daemon;
};

// The requests run in order against one daemon, so the umount comes before the mount. The table
// leaves out request 3/2, whose first answer is held back and has its own tests.
TEST_F(ControllerTest, AnswersEveryCommandWithItsResult) {
    Start(pty.SlaveName());
    const int printerStatus = SpoolStatus(args);
    ASSERT_TRUE(printerStatus == 0 || printerStatus == 2);
    struct Case {
        unsigned char command;
        unsigned char argument;
        int result;
        const char* logged;
    };
    const Case cases[] = {
        {1, 5, 0, "Receive the Page Count for blank_005.prn command.\n"},
        {4, 5, 0, "Receive the Sheet Count for blank_005.prn command.\n"},
        {2, 5, 1, "Receive the Print blank_005.prn command.\n"},
        {0, 0, 0, "Receive the unknown command.\n"},
        {7, 0, 0, "Receive the unknown command.\n"},
        {255, 255, 0, "Receive the unknown command.\n"},
        {3, 0, 0, "Receive the Request command.\n"},
        {3, 1, printerStatus, "Receive the Printer Status request.\n"},
        {3, 3, 0, "Receive the Clear Queue request.\n"},
        {3, 4, 0, "Receive the Request command.\n"},
        {6, 0, 0, "Receive the umount storage command.\n"},
        {5, 0, 0, "Receive the mount storage command.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "request " << int(c.command) << "/" << int(c.argument));
        // Some log lines occur for several rows, as the three unknown commands do, so the wait
        // asks for one more occurrence than before the request and cannot be met by an older line.
        const int before = CountOccurrences(daemon.Output(), c.logged);
        EXPECT_EQ(Answer(static_cast<unsigned char>(c.result)),
                  Exchange(RequestFrame(c.command, c.argument)));
        EXPECT_TRUE(daemon.WaitFor(c.logged, seconds(5), before + 1));
    }
    const std::string log = daemon.Output();
    // One from the page count and one from the sheet count of blank 5, which does not exist here.
    EXPECT_EQ(2, CountOccurrences(log, "Blank: #5 can not be found.\n"));
    EXPECT_EQ(1, CountOccurrences(log, "The form is not opened or opened other form.\n"));
    EXPECT_EQ(3, CountOccurrences(log, "Receive the unknown command.\n"));
    // The request's last byte is a sum as well: 0xFF + 0x01 + 0x05 = 0x105, of which 0x05 is sent.
    EXPECT_NE(std::string::npos, log.find("Receive from system 0xff 0x01 0x05 0x05\n"));
    EXPECT_NE(std::string::npos, log.find("Send to system 0xff 0x01 0x00\n"));
    EXPECT_NE(std::string::npos, log.find("Response to controller: 0x01.\n"));
    EXPECT_EQ(std::string::npos, log.find("Read error of the data.\n"));
    EXPECT_EQ(std::string::npos, log.find("First start.\n"));
}

TEST_F(ControllerTest, StrayBytesAreSkippedWithoutHoldingTheDaemon) {
    Start(pty.SlaveName());
    // Stray bytes alone: read, no frame, no complaint, and the daemon goes
    // back to waiting (its idle indicator turns again).
    const int idle = CountOccurrences(daemon.Output(), "Wait command ");
    ASSERT_TRUE(WriteAll(pty.Master(), {0x00, 0x12, 0xFE}));
    // Two more turns are asked for, because a single new one could have been logged before the
    // daemon took up the bytes.
    EXPECT_TRUE(daemon.WaitFor("Wait command ", seconds(10), idle + 2));
    // Nothing may be left unread on the daemon's side: the stray bytes were consumed, not left to
    // stand in front of the next frame.
    EXPECT_EQ(0, PendingInput(pty.SlaveName()));

    // Stray bytes in front of a frame.
    EXPECT_EQ(Answer(0), Exchange({0x00, 0x12, 0xFF, 0x01, 0x05, 0x05}));
    // A request after the silence is answered as well.
    EXPECT_EQ(Answer(0), Exchange(RequestFrame(3, 3)));

    const std::string log = daemon.Output();
    // The logged frame starts at 0xff, so the two bytes in front of it were dropped and not taken
    // for part of it.
    EXPECT_EQ(1, CountOccurrences(log, "Receive from system 0xff 0x01 0x05 0x05\n"));
    EXPECT_EQ(std::string::npos, log.find("Read error of the data.\n"));
    EXPECT_EQ(std::string::npos, log.find("Error reading file"));
}

TEST_F(ControllerTest, WrongChecksumIsNotAnsweredButTheNextFrameIs) {
    Start(pty.SlaveName());
    Bytes bytes = RequestFrame(2, 5);
    // The right sum for print 5 is 0xFF + 0x02 + 0x05 = 0x106, so 0x06; it becomes 0x07, the value
    // the log must show.
    bytes[3] = static_cast<unsigned char>(bytes[3] + 1);
    const Bytes good = RequestFrame(1, 5);
    // Both frames go out in one write, so the daemon has to drop exactly the bad one and find the
    // start of the good one right behind it.
    bytes.insert(bytes.end(), good.begin(), good.end());
    // A print would be answered 1: the first answer is the page count's 0.
    EXPECT_EQ(Answer(0), Exchange(bytes));
    // No second answer may follow, which rules out a late reply to the bad frame.
    EXPECT_TRUE(ReadBytes(pty.Master(), 1, milliseconds(300)).empty());

    const std::string log = daemon.Output();
    EXPECT_EQ(1, CountOccurrences(log, "Receive from system 0xff 0x02 0x05 0x07\n"));
    EXPECT_EQ(1, CountOccurrences(log, "Read error of the data.\n"));
    EXPECT_EQ(std::string::npos, log.find("Receive the Print"));
}

TEST_F(ControllerTest, FrameArrivingInPiecesIsAnswered) {
    Start(pty.SlaveName());
    // Sizes of the pieces, written 20 ms apart as bytes trickle in on a slow line.
    const std::vector<std::vector<size_t>> splits = {{1, 3}, {1, 1, 1, 1}, {2, 2}, {3, 1}};
    // The pieces of each split add up to 4, the length of a request frame.
    for (const auto& split : splits) {
        SCOPED_TRACE(testing::Message() << "first piece " << split[0] << " of " << split.size());
        const Bytes frame = RequestFrame(2, 9);
        size_t offset = 0;
        for (size_t piece : split) {
            if (offset != 0) {
                std::this_thread::sleep_for(milliseconds(20));
            }
            ASSERT_TRUE(WriteAll(pty.Master(),
                                 Bytes(frame.begin() + offset, frame.begin() + offset + piece)));
            offset += piece;
        }
        // A print of the missing blank 9 answers 1, which an answer of zero to some other reading
        // of the bytes could not match.
        EXPECT_EQ(Answer(1), ReadBytes(pty.Master(), 3, seconds(5)));
    }
    EXPECT_EQ(4, CountOccurrences(daemon.Output(), "Receive the Print blank_009.prn command.\n"));
    EXPECT_EQ(std::string::npos, daemon.Output().find("Read error of the data.\n"));
}

TEST_F(ControllerTest, IncompleteFrameIsDroppedAndTheLineStaysUsable) {
    Start(pty.SlaveName());
    // Two of the four bytes, and no more follow: the daemon must give up on the rest within the 5
    // s waited for below instead of holding the line.
    ASSERT_TRUE(WriteAll(pty.Master(), {0xFF, 0x01}));
    ASSERT_TRUE(daemon.WaitFor("Read error of the data.\n", seconds(5)));
    EXPECT_EQ(1, CountOccurrences(daemon.Output(), "Error reading file\n"));
    EXPECT_TRUE(ReadBytes(pty.Master(), 1, milliseconds(200)).empty());
    EXPECT_EQ(Answer(1), Exchange(RequestFrame(2, 5)));
}

TEST_F(ControllerTest, FirstSystemGoodIsWithheldForFifteenSeconds) {
    Start(pty.SlaveName());
    // Other requests before it are answered and do not use up the rule.
    EXPECT_EQ(Answer(0), Exchange(RequestFrame(3, 3)));
    EXPECT_EQ(Answer(0), Exchange(RequestFrame(1, 5)));

    // 14 s ends just before the 15 s pause does, so nothing may have arrived yet. The 10 s of the
    // next exchange cover what is left of the pause.
    EXPECT_TRUE(Exchange(RequestFrame(3, 2), 3, seconds(14)).empty());
    EXPECT_EQ(1, CountOccurrences(daemon.Output(), "First start.\n"));
    EXPECT_EQ(1, CountOccurrences(daemon.Output(), "Receive the System Good request.\n"));
    // The response is already logged while the line is still silent: the log tells what was
    // decided, not what was sent.
    EXPECT_NE(std::string::npos, daemon.Output().find("Response to controller: 0xFD.\n"));

    EXPECT_EQ(Bytes({0xFF, 0xFD, 0xFC}), Exchange(RequestFrame(3, 2), 3, seconds(10)));
    EXPECT_EQ(Bytes({0xFF, 0xFD, 0xFC}), Exchange(RequestFrame(3, 2)));
    // Still one after three such requests: the pause is taken once in a run of the daemon.
    EXPECT_EQ(1, CountOccurrences(daemon.Output(), "First start.\n"));
}

TEST_F(ControllerTest, SignalEndsTheFirstStartPause) {
    Start(pty.SlaveName());
    ASSERT_TRUE(WriteAll(pty.Master(), RequestFrame(3, 2)));
    ASSERT_TRUE(daemon.WaitFor("First start.\n", seconds(5)));
    // Gives the daemon time to get from the log line into the pause, so that the signal meets the
    // pause itself.
    std::this_thread::sleep_for(milliseconds(200));
    // The pause lasts 15 s; the signal must end it well before that.
    EXPECT_EQ(0, daemon.Stop(SIGINT, seconds(10))) << daemon.Output();
    // The withheld answer is dropped by the stop, not sent early.
    EXPECT_EQ(std::string::npos, daemon.Output().find("Send to system"));
    EXPECT_TRUE(ReadBytes(pty.Master(), 1, milliseconds(100)).empty());
}

TEST_F(ControllerTest, HangUpReopensThePort) {
    // The port is reached through a link, as a replugged adapter would be: the
    // first line hangs up for good and the path then leads to the second one.
    auto first = std::make_unique<PtyPair>();
    const std::string port = dir.File("ttyKiosk");
    ASSERT_EQ(0, ::symlink(first->SlaveName().c_str(), port.c_str()));
    Start(port);
    ASSERT_TRUE(WriteAll(first->Master(), RequestFrame(1, 5)));
    EXPECT_EQ(Answer(0), ReadBytes(first->Master(), 3, seconds(5)));
    // Counted while the first line is open, to be compared after the change of lines.
    const int descriptors = daemon.OpenDescriptors();

    const std::string next = dir.File("ttyNext");
    ASSERT_EQ(0, ::symlink(pty.SlaveName().c_str(), next.c_str()));
    // symlink cannot replace an existing path, so the new link is made beside the old one and
    // renamed over it. The port's path thus exists at every moment, and the daemon never has a
    // failed opening to log.
    ASSERT_EQ(0, ::rename(next.c_str(), port.c_str()));
    // This must come after the rename: hung up earlier, the daemon could follow the old link back
    // to the dead line.
    first.reset(); // closes the master: the daemon's side hangs up
    ASSERT_TRUE(daemon.WaitFor(kOpened, seconds(10), 2)) << daemon.Output();

    EXPECT_EQ(Answer(0), Exchange(RequestFrame(1, 5)));
    // An equal count shows that the descriptor of the dead line was closed and not kept beside the
    // new one.
    EXPECT_EQ(descriptors, daemon.OpenDescriptors());
    EXPECT_EQ(std::string::npos, daemon.Output().find("of controller not opened"));
}

// Compares the fields one by one, with the speeds through their accessors and the whole c_cc
// array, since comparing raw memory could trip over padding.
bool SameSettings(const struct termios& a, const struct termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && cfgetispeed(&a) == cfgetispeed(&b) &&
           cfgetospeed(&a) == cfgetospeed(&b) && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

TEST_F(ControllerTest, LineIsRawWhileRunningAndRestoredAfterInterrupt) {
    // The test holds its own descriptor of the slave side to read the settings before, during and
    // after the run. O_NOCTTY keeps the line from becoming the test's controlling terminal.
    const int slave = ::open(pty.SlaveName().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    struct termios distinct;
    ASSERT_EQ(0, ::tcgetattr(slave, &distinct));
    // These settings differ from the raw 9600 baud mode the daemon sets, so a restore that does
    // nothing would be noticed.
    distinct.c_iflag = ICRNL | IXON | ISTRIP;
    distinct.c_oflag = OPOST | ONLCR;
    // The size and speed bits are fields of several bits, so they are cleared before new values
    // are put in.
    distinct.c_cflag = (distinct.c_cflag & ~(CSIZE | CBAUD)) | CS7 | PARENB | CSTOPB | CREAD;
    distinct.c_lflag = ICANON | ECHO | ISIG | IEXTEN;
    distinct.c_cc[VMIN] = 5;
    distinct.c_cc[VTIME] = 7;
    cfsetispeed(&distinct, B4800);
    cfsetospeed(&distinct, B4800);
    ASSERT_EQ(0, ::tcsetattr(slave, TCSANOW, &distinct));
    struct termios before;
    // Read back instead of comparing with distinct: tcsetattr reports success even if just some of
    // the settings were taken, and a pseudo-terminal need not accept them all.
    ASSERT_EQ(0, ::tcgetattr(slave, &before));

    Start(pty.SlaveName());
    struct termios running;
    ASSERT_EQ(0, ::tcgetattr(slave, &running));
    EXPECT_EQ(B9600, cfgetispeed(&running));
    EXPECT_EQ(B9600, cfgetospeed(&running));
    EXPECT_EQ(tcflag_t(CS8), running.c_cflag & CSIZE);
    EXPECT_EQ(0u, running.c_cflag & (PARENB | CSTOPB));
    EXPECT_EQ(0u, running.c_lflag & (ICANON | ECHO | ISIG | IEXTEN));
    EXPECT_EQ(0u, running.c_iflag & (ICRNL | IXON | ISTRIP));
    EXPECT_EQ(0u, running.c_oflag & OPOST);
    EXPECT_EQ(0, running.c_cc[VMIN]);
    // VTIME counts tenths of a second: with VMIN 0, a read returns as soon as a byte is there, or
    // empty after 10 s.
    EXPECT_EQ(100, running.c_cc[VTIME]);
    EXPECT_EQ(Answer(0), Exchange(RequestFrame(3, 3)));

    ASSERT_EQ(0, daemon.Stop(SIGINT)) << daemon.Output();
    struct termios after;
    ASSERT_EQ(0, ::tcgetattr(slave, &after));
    ::close(slave);
    EXPECT_TRUE(SameSettings(before, after));
}

TEST_F(ControllerTest, PortThatCannotBeOpenedStopsTheStart) {
    const std::string port = dir.File("no-such-tty");
    args = KioskArgs(dir, port);
    // Started directly, because the fixture's Start asserts that the daemon comes up.
    daemon.Start(args);
    // The exit code is 0 even though the start failed; the log is what tells the failure.
    EXPECT_EQ(0, daemon.Wait(seconds(20)));
    const std::string log = daemon.Output();
    EXPECT_NE(std::string::npos, log.find("The port " + port + " of controller not opened.\n"));
    EXPECT_NE(std::string::npos, log.find("Someone controller has not been opened.\n"));
}

} // namespace
