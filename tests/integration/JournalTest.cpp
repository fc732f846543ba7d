// The daemon under systemd's journal: standard output and error are one pipe
// (the journal's stream) that JOURNAL_STREAM names as "DEV:INODE". Every line
// then carries its syslog priority, "<3>ERR    : ...", and the lines that the
// next one overwrites on a terminal (the idle indicator, the analysis
// progress) are left out. Without the variable the same pipe gets the lines
// exactly as before.
#include "LogCapture.h"
#include "TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsupport::CountOccurrences;

// The daemon with standard output and error on one pipe, as systemd connects a
// service whose output goes to the journal.
class PipedDaemon {
public:
    PipedDaemon(const std::vector<std::string>& args, bool journal) {
        int ends[2];
        if (::pipe(ends) != 0) {
            throw std::runtime_error("pipe failed");
        }
        struct stat status;
        ::fstat(ends[1], &status);
        const std::string stream = std::to_string(static_cast<unsigned long long>(status.st_dev)) +
                                   ":" +
                                   std::to_string(static_cast<unsigned long long>(status.st_ino));
        std::vector<std::string> words{QUORPELD_BINARY};
        words.insert(words.end(), args.begin(), args.end());
        std::vector<char*> argv = testsupport::Argv(words);
        pvPid = ::fork();
        if (pvPid < 0) {
            throw std::runtime_error("fork failed");
        }
        if (pvPid == 0) {
            ::setsid();
            const int input = ::open("/dev/null", O_RDONLY);
            ::dup2(input, 0);
            ::dup2(ends[1], 1);
            ::dup2(ends[1], 2);
            for (int fd = 3; fd < 1024; ++fd) {
                ::close(fd);
            }
            if (journal) {
                ::setenv("JOURNAL_STREAM", stream.c_str(), 1);
            } else {
                ::unsetenv("JOURNAL_STREAM");
            }
            ::unsetenv("NOTIFY_SOCKET");
            sigset_t none;
            sigemptyset(&none);
            ::sigprocmask(SIG_SETMASK, &none, nullptr);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(ends[1]);
        pvRead = ends[0];
    }
    ~PipedDaemon() {
        if (pvPid > 0) {
            ::kill(pvPid, SIGKILL);
            ::waitpid(pvPid, nullptr, 0);
        }
        ::close(pvRead);
    }
    PipedDaemon(const PipedDaemon&) = delete;
    PipedDaemon& operator=(const PipedDaemon&) = delete;

    // Reads until text has appeared count times or timeout has passed.
    bool WaitFor(const std::string& text, std::chrono::milliseconds timeout, int count = 1) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (CountOccurrences(pvOutput, text) < count) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !pvReadSome(static_cast<int>(left.count()))) {
                return CountOccurrences(pvOutput, text) >= count;
            }
        }
        return true;
    }
    // Reads for the whole of period.
    void ReadFor(std::chrono::milliseconds period) { WaitFor("\x01 never written", period); }
    // SIGINT, then everything up to the end of the pipe; the exit status.
    int Stop() {
        ::kill(pvPid, SIGINT);
        while (pvReadSome(20000)) {
        }
        int status = 0;
        ::waitpid(pvPid, &status, 0);
        pvPid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
    const std::string& Output() const { return pvOutput; }

private:
    // False at the end of the pipe or when nothing came within timeoutMs.
    bool pvReadSome(int timeoutMs) {
        pollfd entry{pvRead, POLLIN, 0};
        if (::poll(&entry, 1, timeoutMs) <= 0) {
            return false;
        }
        char buffer[4096];
        const ssize_t got = ::read(pvRead, buffer, sizeof buffer);
        if (got <= 0) {
            return false;
        }
        pvOutput.append(buffer, static_cast<size_t>(got));
        return true;
    }

    pid_t pvPid = -1;
    int pvRead = -1;
    std::string pvOutput;
};

// A kiosk with one blank of several pages, so that a start analyses it and
// reports its progress.
struct Kiosk : testsupport::KioskFiles {
    Kiosk() {
        testsupport::BlankSpec spec;
        spec.pages = 6;
        AddBlank(1, spec);
    }
    // The next start analyses the blank again.
    void ForgetAnalysis() const { ::unlink((Blanks() + "/blanksInfo.txt").c_str()); }
};

const std::string kOpened = " of controller has been opened.\n";
const std::string kIdle = "CSelectSource::WaitCommand: Wait command ";
const std::string kInterrupted = "CSelectSource::WaitCommand: Error wait descriptor of file\n";
const std::map<std::string, int> kPriorities = {
    {"EMERG  ", 0}, {"ALERT  ", 1}, {"CRIT   ", 2}, {"ERR    ", 3},
    {"WARNING", 4}, {"NOTICE ", 5}, {"INFO   ", 6}, {"DEBUG  ", 7},
};

TEST(JournalTest, InTheJournalEveryLineCarriesItsPriorityAndNoLineIsOverwritten) {
    testsupport::FifoGuard fifo;
    Kiosk kiosk;
    PipedDaemon daemon(kiosk.Args(), true);
    ASSERT_TRUE(daemon.WaitFor(kOpened, 60s)) << daemon.Output();
    // Two idle seconds and more: on a terminal the indicator would have turned.
    daemon.ReadFor(2500ms);
    EXPECT_EQ(0, daemon.Stop());
    const std::string out = daemon.Output();

    EXPECT_EQ(std::string::npos, out.find('\r')) << out;
    EXPECT_EQ(0, CountOccurrences(out, "Wait command")) << out;
    ASSERT_FALSE(out.empty());
    EXPECT_EQ('\n', out.back());
    std::map<int, int> seen;
    for (const std::string& line : testsupport::SplitLogLines(out)) {
        ASSERT_GE(line.size(), 12u) << line;
        ASSERT_EQ('<', line[0]) << line;
        ASSERT_EQ('>', line[2]) << line;
        const auto level = kPriorities.find(line.substr(3, 7));
        ASSERT_NE(kPriorities.end(), level) << line;
        EXPECT_EQ(level->second, line[1] - '0') << line;
        ++seen[level->second];
    }
    // Errors, notices and debug lines all arrived, each marked as such: the
    // interrupted wait at 3, the analysis at 5, the trace of main at 7.
    EXPECT_EQ(1, testsupport::CountLogLines(out, "<3>ERR    ", kInterrupted)) << out;
    EXPECT_EQ(1, CountOccurrences(out, " Disassemble 100%\n")) << out;
    EXPECT_GE(seen[5], 1) << out;
    EXPECT_EQ(
        1, testsupport::CountLogLines(out, "<7>DEBUG  ", "quorpeld::main: Leave from function.\n"))
        << out;

    // Without the variable the same pipe gets the lines as they always were:
    // no priorities, and the overwritten lines are there.
    kiosk.ForgetAnalysis();
    PipedDaemon plain(kiosk.Args(), false);
    ASSERT_TRUE(plain.WaitFor(kIdle, 60s, 2)) << plain.Output();
    EXPECT_EQ(0, plain.Stop());
    const std::string text = plain.Output();
    EXPECT_EQ(std::string::npos, text.find('<')) << text;
    EXPECT_GE(CountOccurrences(text, "%\r"), 1) << text;
    EXPECT_EQ(1,
              testsupport::CountLogLines(text, "DEBUG  ", "quorpeld::main: Leave from function.\n"))
        << text;
    for (const std::string& line : testsupport::SplitLogLines(text)) {
        EXPECT_NE(kPriorities.end(), kPriorities.find(line.substr(0, 7))) << line;
    }
}

} // namespace
