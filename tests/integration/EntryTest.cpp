// The daemon as a process: exit statuses, the trace lines of main, the help
// line, start and orderly stop on a signal, and the named pipe's life.
#include "LogCapture.h"
#include "TestSupport.h"

#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using testsupport::CountOccurrences;
using testsupport::Daemon;

const std::string kHelpLine = "Help. IS NOT IMPLEMENTATIONS\n";
// The tests take this text as the sign that start-up is over and send a stop signal only after it
// has appeared.
const std::string kIdle = "CSelectSource::WaitCommand: Wait command ";
// A stop signal breaks into the wait, so an orderly stop still leaves this one ERR line; the test
// of the option forms expects it exactly once.
const std::string kInterrupted = "CSelectSource::WaitCommand: Error wait descriptor of file\n";
// An upper limit for waiting, not a pause.
const auto kStartTimeout = std::chrono::seconds(20);

// Both trace lines of main in the log's line format: entering first, leaving as
// the very last line.
bool HasTracePair(const std::string& out) {
    const std::vector<std::string> lines = testsupport::SplitLogLines(out);
    // The size check comes first because back() on an empty vector is undefined; && stops there
    // when the output holds fewer than two lines.
    return lines.size() >= 2 &&
           testsupport::CountLogLines(out, "DEBUG  ", "quorpeld::main: Enter to function.\n") ==
               1 &&
           testsupport::CountLogLines(out, "DEBUG  ", "quorpeld::main: Leave from function.\n") ==
               1 &&
           testsupport::IsLogLine(lines.back(), "DEBUG  ",
                                  "quorpeld::main: Leave from function.\n");
}

using Kiosk = testsupport::KioskFiles;

TEST(EntryTest, ARejectedCommandLineEndsWithStatusOneAndStartsNothing) {
    // Declared ahead of any Daemon and therefore destroyed after it.
    testsupport::FifoGuard fifo;
    // An unknown option, both help spellings, and two options that lack their value: the final -p,
    // and --controller alone. Each entry needs at least one word, since front() and back() are
    // called on it.
    const std::vector<std::vector<std::string>> cases = {
        {"-x"}, {"-h"}, {"--help"}, {"-s", "/tmp", "-p"}, {"--controller"},
    };
    for (const auto& args : cases) {
        SCOPED_TRACE(args.front() + " ... " + args.back());
        Daemon daemon;
        daemon.Start(args);
        // The output is read only after the process has ended, because HasTracePair judges the
        // last line.
        EXPECT_EQ(1, daemon.Wait(kStartTimeout));
        const std::string err = daemon.Stderr();
        // An ASSERT, since the subtraction below is unsigned: with 10 bytes of output and the 29
        // of the help line it would wrap round, and substr would throw.
        ASSERT_GE(err.size(), kHelpLine.size());
        EXPECT_EQ(kHelpLine, err.substr(err.size() - kHelpLine.size()));
        EXPECT_EQ(1, CountOccurrences(err, kHelpLine));
        const std::string out = daemon.Stdout();
        EXPECT_TRUE(HasTracePair(out)) << out;
        // No manager: the pipe never existed, nothing else was logged.
        EXPECT_EQ(2, CountOccurrences(out, "DEBUG  : ")) << out;
        EXPECT_EQ(std::string::npos, daemon.Output().find("CStorageControl"));
        EXPECT_FALSE(testsupport::FileExists(testsupport::kFifoPath));
    }
}

TEST(EntryTest, AFailedStartEndsWithStatusZeroAndRemovesThePipe) {
    testsupport::FifoGuard fifo;
    testsupport::TempDir dir;
    testsupport::WriteFile(dir.File("printer"), "");
    Daemon daemon;
    daemon.Start({"-c", dir.File("no-such-tty"), "-p", dir.File("printer"), "-s", dir.Path()});
    EXPECT_EQ(0, daemon.Wait(kStartTimeout));
    EXPECT_EQ(1, testsupport::CountLogLines(
                     daemon.Stderr(), "CRIT   ",
                     "CManager::Inicialize: Someone controller has not been opened.\n"))
        << daemon.Stderr();
    EXPECT_TRUE(HasTracePair(daemon.Stdout())) << daemon.Stdout();
    EXPECT_FALSE(testsupport::FileExists(testsupport::kFifoPath));
}

TEST(EntryTest, TheDaemonStartsWithEachOptionFormAndStopsInOrderOnASignal) {
    testsupport::FifoGuard fifo;
    struct Case {
        const char* name;
        int signal;
        // A function rather than a ready list, because each round builds its own Kiosk and the
        // terminal name is known only then. A plain pointer is enough as the lambdas capture
        // nothing.
        std::vector<std::string> (*args)(const Kiosk&);
    };
    const Case cases[] = {
        {"short options, SIGINT", SIGINT, [](const Kiosk& k) { return k.Args(); }},
        {"joined and long forms, SIGQUIT", SIGQUIT,
         [](const Kiosk& k) {
             // Covers a shortened long name, a value joined to its short option, and a value after
             // an equals sign.
             return std::vector<std::string>{"--con=" + k.pty.SlaveName(), "-p" + k.Printer(),
                                             "--sources=" + k.Blanks()};
         }},
        {"separate long forms and a stray word, SIGINT", SIGINT,
         [](const Kiosk& k) {
             // The stray word stands before the printer and blanks options, so parsing that
             // stopped at it would lose both.
             return std::vector<std::string>{"--controller", k.pty.SlaveName(), "stray",
                                             "--printer",    k.Printer(),       "-s" + k.Blanks()};
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Outlives the Daemon declared after it, which uses its terminal and paths.
        Kiosk kiosk;
        Daemon daemon;
        daemon.Start(c.args(kiosk));
        // One idle second shows the waiting indicator: the main loop runs.
        ASSERT_TRUE(daemon.WaitFor(kIdle, kStartTimeout)) << daemon.Output();
        // Seen here while the daemon runs, so that its absence after the stop proves a removal.
        EXPECT_TRUE(testsupport::IsFifo(testsupport::kFifoPath));
        EXPECT_EQ(0, daemon.Stop(c.signal));

        const std::string out = daemon.Stdout();
        const std::string err = daemon.Stderr();
        EXPECT_TRUE(HasTracePair(out)) << out;
        EXPECT_EQ(1, testsupport::CountLogLines(err, "ERR    ", kInterrupted)) << err;
        EXPECT_EQ(0, CountOccurrences(err, "CRIT")) << err;
        EXPECT_EQ(std::string::npos, err.find(kHelpLine));
        EXPECT_FALSE(testsupport::FileExists(testsupport::kFifoPath));
    }
}

// A pipe left at the path by a daemon that ended without its tear-down is
// replaced by the same start, which runs and stops in order.
TEST(EntryTest, AStalePipeIsReplacedAndTheSameStartRuns) {
    testsupport::FifoGuard fifo;
    ASSERT_EQ(0, ::mkfifo(testsupport::kFifoPath, 0666));
    Kiosk kiosk;
    Daemon daemon;
    daemon.Start(kiosk.Args());
    ASSERT_TRUE(daemon.WaitFor(kIdle, kStartTimeout)) << daemon.Output();
    EXPECT_EQ(1, testsupport::CountLogLines(daemon.Stderr(), "WARNING",
                                            "CStorageControl::Initialize: The FIFO channel "
                                            "/tmp/quorpeld was left over by an earlier run; it "
                                            "has been made anew.\n"))
        << daemon.Stderr();
    EXPECT_EQ(0, CountOccurrences(daemon.Stderr(), "ERR    : ")) << daemon.Stderr();
    EXPECT_TRUE(testsupport::IsFifo(testsupport::kFifoPath));
    EXPECT_EQ(0, daemon.Stop(SIGINT));
    EXPECT_TRUE(HasTracePair(daemon.Stdout())) << daemon.Stdout();
    EXPECT_FALSE(testsupport::FileExists(testsupport::kFifoPath));
}

} // namespace
