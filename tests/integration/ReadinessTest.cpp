// The daemon under a service manager that waits for it (systemd's Type=notify):
// a datagram socket named by NOTIFY_SOCKET gets READY=1 once the controller
// line is open and the pipe made, a status line when the medium comes and goes,
// and STOPPING=1 when the orderly stop begins. A start that fails never says
// it is ready.
#include "NotifySocket.h"
#include "SpoolSupport.h"
#include "TestSupport.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;

using testsupport::NotifySocket;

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

// What a daemon that was killed or crashed leaves at the pipe's path does not
// cost a start: the same start replaces it, says it is ready and serves.
TEST(ReadinessTest, AStartAfterAKillIsReadyAndServes) {
    testsupport::FifoGuard fifo;
    Kiosk kiosk;
    const struct {
        const char* what;
        bool kill; // a daemon killed with SIGKILL leaves it; else a regular file
    } cases[] = {{"the pipe of a killed daemon", true}, {"a regular file", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.kill) {
            testsupport::Daemon killed;
            killed.Start(kiosk.Args());
            ASSERT_TRUE(killed.WaitFor(" of controller has been opened.\n", 60s))
                << killed.Output();
            EXPECT_EQ(128 + SIGKILL, killed.Stop(SIGKILL));
            ASSERT_TRUE(testsupport::IsFifo(testsupport::kFifoPath));
        } else {
            testsupport::WriteFile(testsupport::kFifoPath, "");
        }
        NotifySocket manager;
        testsupport::Daemon daemon;
        daemon.Start(kiosk.Args());
        EXPECT_EQ("READY=1\nSTATUS=serving 2 blanks", manager.Next(60s)) << daemon.Output();
        EXPECT_TRUE(testsupport::IsFifo(testsupport::kFifoPath));
        EXPECT_EQ(2, testsupport::Ask(kiosk.pty.Master(), 1, 1));
        ASSERT_TRUE(testsupport::SendNotice("umount\n"));
        EXPECT_EQ("STATUS=medium unmounted", manager.Next(10s));
        EXPECT_EQ(0, daemon.Stop(SIGINT));
        EXPECT_FALSE(testsupport::FileExists(testsupport::kFifoPath));
    }
}

} // namespace
