// Under a service manager the daemon's standard output and error are pipes
// into the journal. Each log line must come through as it is written, not
// when a buffer fills or the daemon exits.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using namespace testsupport;
using namespace std::chrono_literals;

namespace {

// The daemon with its standard output and error on pipes read by the test.
class PipedDaemon {
public:
    explicit PipedDaemon(const std::vector<std::string>& args) {
        int out[2];
        int err[2];
        if (::pipe(out) != 0 || ::pipe(err) != 0) {
            throw std::runtime_error("pipe failed");
        }
        std::vector<std::string> all{QUORPELD_BINARY};
        all.insert(all.end(), args.begin(), args.end());
        pvPid = ::fork();
        if (pvPid == 0) {
            std::vector<char*> argv = testsupport::Argv(all);
            ::setsid();
            const int in = ::open("/dev/null", O_RDONLY);
            ::dup2(in, 0);
            ::dup2(out[1], 1);
            ::dup2(err[1], 2);
            for (int fd = 3; fd < 1024; ++fd) {
                ::close(fd);
            }
            ::signal(SIGINT, SIG_DFL);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::close(out[1]);
        ::close(err[1]);
        pvOut = out[0];
        pvErr = err[0];
    }
    ~PipedDaemon() {
        if (pvPid > 0) {
            ::kill(pvPid, SIGKILL);
            ::waitpid(pvPid, nullptr, 0);
        }
        ::close(pvOut);
        ::close(pvErr);
    }
    PipedDaemon(const PipedDaemon&) = delete;
    PipedDaemon& operator=(const PipedDaemon&) = delete;

    bool Running() { return pvPid > 0 && ::waitpid(pvPid, nullptr, WNOHANG) == 0; }
    // Reads both pipes until text has come through on the chosen one.
    bool Await(const std::string& text, bool onError, std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        const std::string& seen = onError ? pvErrText : pvOutText;
        while (seen.find(text) == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !pvReadSome(left)) {
                return seen.find(text) != std::string::npos;
            }
        }
        return true;
    }
    // Sends sig and returns the exit status (-1 when it did not end in time).
    int Stop(int sig) {
        ::kill(pvPid, sig);
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        while (std::chrono::steady_clock::now() < deadline) {
            int status = 0;
            if (::waitpid(pvPid, &status, WNOHANG) == pvPid) {
                pvPid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            if (!pvReadSome(10ms)) { // keeps the pipes from filling up
                std::this_thread::sleep_for(10ms);
            }
        }
        return -1;
    }

    const std::string& Output() const { return pvOutText; }

private:
    // Reads what arrives on either pipe within timeout; false when both ended.
    bool pvReadSome(std::chrono::milliseconds timeout) {
        struct pollfd items[2] = {{pvOut, POLLIN, 0}, {pvErr, POLLIN, 0}};
        if (::poll(items, 2, static_cast<int>(timeout.count())) <= 0) {
            return true;
        }
        bool open = false;
        for (int i = 0; i < 2; ++i) {
            char buffer[4096];
            const ssize_t got =
                items[i].revents != 0 ? ::read(items[i].fd, buffer, sizeof buffer) : 1;
            if (got > 0 && items[i].revents != 0) {
                (i == 0 ? pvOutText : pvErrText).append(buffer, static_cast<size_t>(got));
            }
            open = open || got != 0;
        }
        return open;
    }

    pid_t pvPid = -1;
    int pvOut = -1;
    int pvErr = -1;
    std::string pvOutText;
    std::string pvErrText;
};

} // namespace

// The first system-good request pauses the daemon for 15 seconds without a
// turn of its idle indicator, whose flush would otherwise push buffered lines
// out. The request's lines must come through during that pause, each on its
// own, before any later output.
TEST(LogPipe, EveryLineReachesThePipeAsItIsWritten) {
    FifoGuard fifo;
    TempDir dir;
    PtyPair line;
    ASSERT_EQ(::mkdir(dir.File("blanks").c_str(), 0755), 0);
    WriteFile(dir.File("printer"), "");
    PipedDaemon daemon(
        {"-c", line.SlaveName(), "-p", dir.File("printer"), "-s", dir.File("blanks")});
    ASSERT_TRUE(daemon.Await("The port " + line.SlaveName() + " of controller has been opened.\n",
                             false, 30s));

    ASSERT_TRUE(WriteAll(line.Master(), RequestFrame(3, 2)));
    const std::string request = "Receive the System Good request.\n";
    ASSERT_TRUE(daemon.Await(request, false, 10s)) << "not written during the pause";
    const std::string out = daemon.Output();
    EXPECT_EQ(out.find("Wait command", out.find(request)), std::string::npos)
        << "the line came out only with the next turn of the idle indicator";
    EXPECT_TRUE(daemon.Await("First start.\n", true, 10s));
    EXPECT_TRUE(daemon.Running());

    // SIGINT ends the pause and the daemon (one that came just before the
    // pause began would leave it to run its course).
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(daemon.Stop(SIGINT), 0);
    EXPECT_TRUE(daemon.Await("Leave from function.\n", false, 5s));
    EXPECT_FALSE(FileExists(kFifoPath));
}
