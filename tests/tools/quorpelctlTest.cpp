// The controller client: its request frames, how it reads answers, and a
// conversation with the daemon over a null-modem pair of pseudo-terminals.
#include "ControllerHelpers.h"

#include <gtest/gtest.h>

#include <future>

using namespace testsupport;
using Bytes = std::vector<unsigned char>;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

// Runs quorpelctl in the background; the test plays the daemon on the master.
std::future<ToolResult> Client(const std::vector<std::string>& args) {
    // The lambda holds its own copy of args because callers pass temporaries that are gone before
    // the thread ends. launch::async is needed: a deferred call would not start before get(),
    // while the test waits for the request first. The future's destructor waits for the thread, so
    // a failed ASSERT does not leave it running.
    return std::async(std::launch::async, [args] { return RunTool("quorpelctl", args); });
}

TEST(QuorpelctlTest, SendsTheRequestFrameAndPrintsTheResult) {
    struct Case {
        std::vector<std::string> request;
        Bytes frame;
    };
    // The last byte of a frame is the low byte of the sum of the three before it. For sheets 255:
    // 0xFF + 0x04 + 0xFF = 0x202, so 0x02; for raw 9 200: 0xFF + 0x09 + 0xC8 = 0x1D0, so 0xD0.
    const Case cases[] = {
        {{"pages", "7"}, {0xFF, 0x01, 0x07, 0x07}},
        {{"sheets", "255"}, {0xFF, 0x04, 0xFF, 0x02}},
        {{"print", "0"}, {0xFF, 0x02, 0x00, 0x01}},
        {{"status"}, {0xFF, 0x03, 0x01, 0x03}},
        {{"good"}, {0xFF, 0x03, 0x02, 0x04}},
        {{"clear"}, {0xFF, 0x03, 0x03, 0x05}},
        {{"raw", "9", "200"}, {0xFF, 0x09, 0xC8, 0xD0}},
    };
    PtyPair pty;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request[0]);
        std::vector<std::string> args{"-c", pty.SlaveName(), "-t", "5000"};
        args.insert(args.end(), c.request.begin(), c.request.end());
        auto client = Client(args);
        // The request is read in full before the answer goes out, so no byte of it is left on the
        // line for the next case.
        EXPECT_EQ(c.frame, ReadBytes(pty.Master(), 4, seconds(5)));
        // An answer has three bytes: 0xFF, the value and the low byte of their sum. 0xFF + 0x2C =
        // 0x12B gives 0x2B, and the value 0x2C is printed as 44.
        ASSERT_TRUE(WriteAll(pty.Master(), {0xFF, 0x2C, 0x2B}));
        const ToolResult result = client.get();
        EXPECT_EQ(0, result.status) << result.err;
        EXPECT_EQ("44\n", result.out);
    }
}

TEST(QuorpelctlTest, BadAnswerFrameAndSilenceAreFailures) {
    PtyPair pty;
    // A wrong sum (0xFF + 0x05 calls for 0x04), a wrong first byte, and an answer that stops
    // before its sum. The last must count as a bad answer with status 3, not as silence with
    // status 1.
    const std::vector<Bytes> badAnswers = {{0xFF, 0x05, 0x05}, {0xFE, 0x05, 0x04}, {0xFF, 0x05}};
    for (const Bytes& bad : badAnswers) {
        SCOPED_TRACE(bad.size());
        auto client = Client({"-c", pty.SlaveName(), "-t", "1000", "pages", "5"});
        ASSERT_EQ(4u, ReadBytes(pty.Master(), 4, seconds(5)).size());
        ASSERT_TRUE(WriteAll(pty.Master(), bad));
        const ToolResult result = client.get();
        EXPECT_EQ(3, result.status);
        EXPECT_NE(std::string::npos, result.err.find("bad answer")) << result.err;
        EXPECT_EQ("", result.out);
    }

    // Nobody reads this request from the master. Its bytes stay on the line, so this step has to
    // come last.
    const ToolResult silent = RunTool("quorpelctl", {"-c", pty.SlaveName(), "-t", "200", "clear"});
    EXPECT_EQ(1, silent.status);
    EXPECT_EQ("no answer\n", silent.out);
}

// A command line that names no request gets the usage; a request with a
// wrong argument gets one line that says what is wrong with it.
TEST(QuorpelctlTest, BadArgumentsSayWhatIsWrong) {
    const std::string device = "/dev/null";
    const struct {
        std::vector<std::string> args;
        std::string err; // what standard error says
        bool usage;      // followed by the usage; else err is all of it
    } cases[] = {
        {{}, "", true},
        {{"-c", device}, "", true},
        {{"-c", device, "eject"}, "", true},
        {{"-c", device, "-t", "soon", "good"}, "quorpelctl: bad time-out: soon\n", true},
        {{"-c", device, "-x", "good"}, "invalid option -- 'x'\n", true},
        {{"-c", device, "--bogus", "good"}, "unrecognized option '--bogus'\n", true},
        {{"pages", "5"}, "quorpelctl: no serial device given (-c DEVICE)\n", false},
        {{"-c", device, "pages"}, "quorpelctl: pages takes one blank number, 0..255\n", false},
        {{"-c", device, "pages", "256"},
         "quorpelctl: blank number 256 is out of range 0..255\n",
         false},
        {{"-c", device, "sheets", "99999999999999999999"},
         "quorpelctl: blank number 99999999999999999999 is out of range 0..255\n",
         false},
        {{"-c", device, "pages", "x"}, "quorpelctl: blank number x is not a number\n", false},
        {{"-c", device, "print", "5x"}, "quorpelctl: blank number 5x is not a number\n", false},
        {{"-c", device, "print", ""}, "quorpelctl: blank number  is not a number\n", false},
        {{"-c", device, "print", "1", "2"},
         "quorpelctl: print takes one blank number, 0..255\n",
         false},
        {{"-c", device, "status", "1"}, "quorpelctl: status takes no argument\n", false},
        {{"-c", device, "raw", "1"},
         "quorpelctl: raw takes a command byte and an argument byte\n",
         false},
        {{"-c", device, "raw", "300", "1"},
         "quorpelctl: command byte 300 is out of range 0..255\n",
         false},
        {{"-c", device, "raw", "1", "y"}, "quorpelctl: argument byte y is not a number\n", false},
    };
    for (const auto& c : cases) {
        std::string line;
        for (const std::string& word : c.args) {
            line += " " + word;
        }
        SCOPED_TRACE("quorpelctl" + line);
        const ToolResult result = RunTool("quorpelctl", c.args);
        EXPECT_EQ(2, result.status);
        EXPECT_EQ("", result.out);
        if (c.usage) {
            const size_t usage = result.err.find("usage: quorpelctl -c DEVICE");
            EXPECT_NE(std::string::npos, usage) << result.err;
            // What comes before the usage ends with err (getopt names the
            // program by its path).
            const std::string before = result.err.substr(0, usage);
            EXPECT_TRUE(before.size() >= c.err.size() &&
                        before.compare(before.size() - c.err.size(), c.err.size(), c.err) == 0 &&
                        (c.err.empty() == before.empty()))
                << result.err;
        } else {
            EXPECT_EQ(c.err, result.err);
        }
    }

    TempDir dir;
    const ToolResult missing = RunTool("quorpelctl", {"-c", dir.File("ttyNone"), "good"});
    EXPECT_EQ(4, missing.status);
}

TEST(QuorpelctlTest, TalksToTheDaemonOverANullModem) {
    FifoGuard fifo;
    TempDir dir;
    NullModem cable;
    // Declared last and so destroyed first: the daemon is gone before its cable, directory and
    // pipe are.
    Daemon daemon;
    ASSERT_TRUE(StartKiosk(daemon, KioskArgs(dir, cable.DaemonSide()))) << daemon.Output();
    struct Case {
        std::vector<std::string> request;
        std::string out;
    };
    // Requests the daemon answers right after start-up. The request good is kept out of this table
    // because its first use gets no answer.
    const Case cases[] = {
        {{"pages", "5"}, "0\n"}, {{"sheets", "5"}, "0\n"},   {{"print", "5"}, "1\n"},
        {{"clear"}, "0\n"},      {{"raw", "7", "0"}, "0\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request[0]);
        std::vector<std::string> args{"-c", cable.ControllerSide()};
        args.insert(args.end(), c.request.begin(), c.request.end());
        const ToolResult result = RunTool("quorpelctl", args);
        EXPECT_EQ(0, result.status) << result.err;
        EXPECT_EQ(c.out, result.out);
    }
    // The first system-good request after start-up goes unanswered.
    const ToolResult first =
        RunTool("quorpelctl", {"-c", cable.ControllerSide(), "-t", "500", "good"});
    EXPECT_EQ(1, first.status);
    EXPECT_EQ("no answer\n", first.out);
    // A dead daemon would be just as silent to the client; this line in its output shows that the
    // request did arrive.
    EXPECT_TRUE(daemon.WaitFor("First start.\n", seconds(5)));
    EXPECT_EQ(0, daemon.Stop()) << daemon.Output();
}

} // namespace
