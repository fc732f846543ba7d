// quorpeld-notify against a real named pipe at /tmp/quorpeld, with the test
// playing the daemon's read end.
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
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

const std::string kNotify = std::string(QUORPEL_BUILD_DIR) + "/quorpeld-notify";

// The notifier as a child process.
class Notifier {
public:
    explicit Notifier(const std::vector<std::string>& args) {
        std::vector<std::string> all{kNotify};
        all.insert(all.end(), args.begin(), args.end());
        pvPid = ::fork();
        if (pvPid == 0) {
            std::vector<char*> argv = testsupport::Argv(all);
            const int devNull = ::open("/dev/null", O_RDWR);
            ::dup2(devNull, 1);
            ::dup2(devNull, 2);
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
    }
    ~Notifier() {
        if (pvPid > 0) {
            ::kill(pvPid, SIGKILL);
            ::waitpid(pvPid, nullptr, 0);
        }
    }
    Notifier(const Notifier&) = delete;
    Notifier& operator=(const Notifier&) = delete;

    bool Running() {
        if (pvPid <= 0) {
            return false;
        }
        int status = 0;
        if (::waitpid(pvPid, &status, WNOHANG) == pvPid) {
            pvStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            pvPid = -1;
            return false;
        }
        return true;
    }
    // Exit status, or -1 when it did not end within timeout.
    int Wait(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (Running()) {
            if (std::chrono::steady_clock::now() >= deadline) {
                return -1;
            }
            std::this_thread::sleep_for(5ms);
        }
        return pvStatus;
    }

private:
    pid_t pvPid = -1;
    int pvStatus = -1;
};

int OpenReadEnd() {
    return ::open(kFifoPath, O_RDONLY | O_NONBLOCK);
}

// Waits until the pipe holds count unread bytes (or more).
bool WaitPending(int readEnd, int count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        int pending = 0;
        if (::ioctl(readEnd, FIONREAD, &pending) == 0 && pending >= count) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
}

std::string ReadNotice(int readEnd) {
    char buffer[256];
    const ssize_t got = ::read(readEnd, buffer, sizeof buffer);
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : std::string();
}

} // namespace

TEST(QuorpeldNotify, WritesEachNoticeWhole) {
    FifoGuard guard;
    ASSERT_EQ(::mkfifo(kFifoPath, 0666), 0);
    const int readEnd = OpenReadEnd();
    ASSERT_GE(readEnd, 0);
    for (const std::string word : {"mount", "umount"}) {
        Notifier notifier({word});
        ASSERT_TRUE(WaitPending(readEnd, 1, 10s)) << word;
        EXPECT_EQ(ReadNotice(readEnd), word + "\n");
        EXPECT_EQ(notifier.Wait(10s), 0) << word;
    }
    ::close(readEnd);
}

TEST(QuorpeldNotify, RetriesWhileThePipeIsAbsentOrHasNoReader) {
    FifoGuard guard;
    Notifier notifier({"umount"});
    std::this_thread::sleep_for(300ms); // no pipe yet: the daemon is starting
    ASSERT_EQ(::mkfifo(kFifoPath, 0666), 0);
    std::this_thread::sleep_for(300ms); // a pipe without a reader
    EXPECT_TRUE(notifier.Running());
    const int readEnd = OpenReadEnd();
    ASSERT_GE(readEnd, 0);
    ASSERT_TRUE(WaitPending(readEnd, 1, 10s));
    EXPECT_EQ(ReadNotice(readEnd), "umount\n");
    EXPECT_EQ(notifier.Wait(10s), 0);
    ::close(readEnd);
}

// The daemon answers a writer's hang-up by closing its read end and opening a
// new one. A notice written while the daemon is busy must survive that.
TEST(QuorpeldNotify, HoldsThePipeUntilTheNoticeIsRead) {
    FifoGuard guard;
    ASSERT_EQ(::mkfifo(kFifoPath, 0666), 0);
    int readEnd = OpenReadEnd();
    ASSERT_GE(readEnd, 0);
    Notifier notifier({"mount"});
    ASSERT_TRUE(WaitPending(readEnd, 6, 10s));
    EXPECT_TRUE(notifier.Running());
    ::close(readEnd);
    readEnd = OpenReadEnd();
    ASSERT_GE(readEnd, 0);
    EXPECT_EQ(ReadNotice(readEnd), "mount\n");
    EXPECT_EQ(notifier.Wait(10s), 0);
    ::close(readEnd);
}

// A notice that stays in the pipe may be dropped with the daemon's next read
// end, so a wait that runs out is a failure, whatever its length.
TEST(QuorpeldNotify, FailsWhenTheDaemonDoesNotReadWithinTheWait) {
    FifoGuard guard;
    ASSERT_EQ(::mkfifo(kFifoPath, 0666), 0);
    const int readEnd = OpenReadEnd();
    ASSERT_GE(readEnd, 0);
    for (const char* seconds : {"0", "1"}) {
        Notifier notifier({"-w", seconds, "umount"});
        ASSERT_TRUE(WaitPending(readEnd, 7, 10s)) << seconds;
        EXPECT_EQ(notifier.Wait(10s), 1) << seconds;
        // Written whole, and left for the daemon all the same.
        EXPECT_EQ(ReadNotice(readEnd), "umount\n") << seconds;
    }
    ::close(readEnd);
}

TEST(QuorpeldNotify, FailsWithoutTouchingAnythingButAPipe) {
    FifoGuard guard;
    {
        Notifier notifier({"-r", "3", "mount"});
        EXPECT_EQ(notifier.Wait(10s), 1);
        EXPECT_FALSE(FileExists(kFifoPath)) << "the notifier created the pipe's path";
    }
    {
        WriteFile(kFifoPath, "");
        Notifier notifier({"-r", "3", "mount"});
        EXPECT_EQ(notifier.Wait(10s), 1);
        EXPECT_EQ(ReadFile(kFifoPath), "");
    }
}

TEST(QuorpeldNotify, RejectsAnythingButMountOrUmount) {
    FifoGuard guard;
    ASSERT_EQ(::mkfifo(kFifoPath, 0666), 0);
    const int readEnd = OpenReadEnd();
    ASSERT_GE(readEnd, 0);
    const std::vector<std::vector<std::string>> wrong = {
        {}, {"Mount"}, {"mount\n"}, {"mount", "umount"}, {"-r", "0", "mount"}, {"-x", "mount"}};
    for (const auto& args : wrong) {
        Notifier notifier(args);
        EXPECT_EQ(notifier.Wait(10s), 2) << (args.empty() ? "(none)" : args[0]);
    }
    int pending = -1;
    ASSERT_EQ(::ioctl(readEnd, FIONREAD, &pending), 0);
    EXPECT_EQ(pending, 0);
    ::close(readEnd);
}
