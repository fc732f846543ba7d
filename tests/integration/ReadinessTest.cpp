// The daemon under a service manager that waits for it (systemd's Type=notify):
// a datagram socket named by NOTIFY_SOCKET gets READY=1 once the controller
// line is open and the pipe made, a status line when the medium comes and goes,
// and STOPPING=1 when the orderly stop begins. A start that fails never says
// it is ready.
#include "SpoolSupport.h"
#include "TestSupport.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

// The service manager's end: a bound Unix datagram socket whose path the
// daemon finds in NOTIFY_SOCKET while the object lives.
class NotifySocket {
public:
    NotifySocket() : pvPath(pvDir.File("notify")) {
        pvFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::strncpy(address.sun_path, pvPath.c_str(), sizeof address.sun_path - 1);
        if (pvFd < 0 ||
            ::bind(pvFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            throw std::runtime_error("cannot bind the notification socket");
        }
        ::setenv("NOTIFY_SOCKET", pvPath.c_str(), 1);
    }
    ~NotifySocket() {
        ::unsetenv("NOTIFY_SOCKET");
        ::close(pvFd);
    }
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    // The next message, or "" when none came within timeout.
    std::string Next(std::chrono::milliseconds timeout) {
        pollfd entry{pvFd, POLLIN, 0};
        if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0) {
            return "";
        }
        char buffer[4096];
        const ssize_t got = ::recv(pvFd, buffer, sizeof buffer, 0);
        return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : "";
    }

private:
    testsupport::TempDir pvDir;
    std::string pvPath;
    int pvFd = -1;
};

// A kiosk with two small blanks.
struct Kiosk : testsupport::KioskFiles {
    Kiosk() {
        testsupport::BlankSpec spec;
        spec.pages = 2;
        spec.image = false;
        AddBlank(1, spec);
        AddBlank(2, spec);
    }
};

TEST(ReadinessTest, ReadyOnlyOnceServingThenStatusOfTheMediumThenStopping) {
    testsupport::FifoGuard fifo;
    Kiosk kiosk;
    NotifySocket manager;
    testsupport::Daemon daemon;
    daemon.Start(kiosk.Args());

    EXPECT_EQ("READY=1\nSTATUS=serving 2 blanks", manager.Next(60s));
    // Ready means ready: the controller line is open and answers, the pipe is there.
    EXPECT_NE(std::string::npos, daemon.Output().find(" of controller has been opened.\n"))
        << daemon.Output();
    EXPECT_TRUE(testsupport::IsFifo(testsupport::kFifoPath));
    EXPECT_EQ(0, testsupport::Ask(kiosk.pty.Master(), 3, 3));

    ASSERT_TRUE(testsupport::SendNotice("umount\n"));
    EXPECT_EQ("STATUS=medium unmounted", manager.Next(10s));
    ASSERT_TRUE(testsupport::SendNotice("mount\n"));
    EXPECT_EQ("STATUS=serving 2 blanks", manager.Next(30s));

    ::kill(daemon.Pid(), SIGINT);
    EXPECT_EQ("STOPPING=1", manager.Next(20s));
    EXPECT_EQ(0, daemon.Wait(20s));
    EXPECT_EQ("", manager.Next(100ms));
}

TEST(ReadinessTest, AStartThatFailsNeverSaysReady) {
    testsupport::FifoGuard fifo;
    Kiosk kiosk;
    NotifySocket manager;
    testsupport::Daemon daemon;
    std::vector<std::string> args = kiosk.Args();
    args[1] = kiosk.dir.File("no-such-line");
    daemon.Start(args);
    EXPECT_EQ(0, daemon.Wait(60s)) << daemon.Output();
    EXPECT_NE(std::string::npos, daemon.Output().find("Someone controller has not been opened."))
        << daemon.Output();
    EXPECT_EQ("", manager.Next(100ms));
}

} // namespace
