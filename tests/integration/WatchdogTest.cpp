// The daemon under a service manager's watchdog (WATCHDOG_USEC, as systemd
// sets it for WatchdogSec=): WATCHDOG=1 reaches the notification socket at
// least twice per period while the daemon is idle, while a printer holds a
// print, during the first system-good pause and during a long scan.
#include "BlankTestSupport.h"
#include "BusyDevice.h"
#include "NotifySocket.h"
#include "PclFixtures.h"
#include "SpoolSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The period given to the daemon; it must hear from the daemon within half
// of it, every time.
const std::chrono::microseconds kPeriod = 6s;
const std::chrono::milliseconds kHalf = 3000ms;

struct WatchedKiosk : testsupport::KioskFiles {
    WatchedKiosk() { AddBlank(1, testsupport::TextBlank(2)); }
    testsupport::FifoGuard fifo;
};

// Starts the daemon and waits for READY=1.
void StartWatched(testsupport::Daemon& daemon, testsupport::NotifySocket& manager,
                  const std::vector<std::string>& args) {
    daemon.Start(args);
    for (std::string message = manager.Next(60s); !message.empty(); message = manager.Next(60s)) {
        if (message.compare(0, 8, "READY=1\n") == 0) {
            return;
        }
    }
    ADD_FAILURE() << "no READY=1\n" << daemon.Output();
}

TEST(Watchdog, PingsTwicePerPeriodWhileIdle) {
    WatchedKiosk kiosk;
    testsupport::NotifySocket manager(kPeriod);
    testsupport::Daemon daemon;
    StartWatched(daemon, manager, kiosk.Args());
    const auto start = Clock::now();
    const auto pings = manager.Pings(13s);
    EXPECT_GE(pings.size(), 5u);
    EXPECT_LT(testsupport::LongestGap(pings, start, Clock::now()), kHalf);
    EXPECT_EQ(0, daemon.Stop());
}

TEST(Watchdog, NoPingsWithoutAWatchdog) {
    WatchedKiosk kiosk;
    testsupport::NotifySocket manager;
    testsupport::Daemon daemon;
    StartWatched(daemon, manager, kiosk.Args());
    EXPECT_TRUE(manager.Pings(3s).empty());
    EXPECT_EQ(0, daemon.Stop());
}

TEST(Watchdog, PingsDuringAPrintThePrinterHolds) {
    testsupport::BusyDevice device;
    if (!device.IsServing()) {
        GTEST_SKIP() << device.Failure();
    }
    WatchedKiosk kiosk;
    testsupport::NotifySocket manager(kPeriod);
    testsupport::Daemon daemon;
    std::vector<std::string> args = kiosk.Args();
    args.push_back("--printer=" + device.Path());
    StartWatched(daemon, manager, args);
    device.Hold(true);
    ASSERT_TRUE(testsupport::WriteAll(kiosk.pty.Master(), testsupport::RequestFrame(2, 1)));
    const auto start = Clock::now();
    const auto pings = manager.Pings(10s);
    EXPECT_GT(device.Refused(), 0) << "the printer did not hold the print";
    EXPECT_EQ(0, device.Taken());
    EXPECT_LT(testsupport::LongestGap(pings, start, Clock::now()), kHalf);
    device.Hold(false);
    const std::vector<unsigned char> answer = testsupport::ReadBytes(kiosk.pty.Master(), 3, 10s);
    EXPECT_EQ((std::vector<unsigned char>{0xFF, 0x00, 0xFF}), answer);
    EXPECT_EQ(0, daemon.Stop());
}

TEST(Watchdog, PingsDuringTheFirstSystemGoodPause) {
    WatchedKiosk kiosk;
    testsupport::NotifySocket manager(kPeriod);
    testsupport::Daemon daemon;
    StartWatched(daemon, manager, kiosk.Args());
    ASSERT_TRUE(testsupport::WriteAll(kiosk.pty.Master(), testsupport::RequestFrame(3, 2)));
    ASSERT_TRUE(daemon.WaitFor("First start.", 5s));
    const auto start = Clock::now();
    const auto pings = manager.Pings(13s);
    EXPECT_LT(testsupport::LongestGap(pings, start, Clock::now()), kHalf);
    // Still the pause: the daemon has not served a request yet.
    EXPECT_EQ(-1, testsupport::Ask(kiosk.pty.Master(), 3, 3, 100ms));
    EXPECT_EQ(0, testsupport::Ask(kiosk.pty.Master(), 3, 3, 10s));
    EXPECT_EQ(0, daemon.Stop());
}

// Writes at path a blank of pages empty pages, the page operators written
// a block at a time.
void WritePages(const std::string& path, long pages) {
    const std::string empty = pclfixtures::Blank(pclfixtures::Session(0));
    const std::string page = pclfixtures::Session(1).substr(pclfixtures::Session(0).size() - 2, 14);
    // Everything of the empty blank up to its closing operators and after.
    const size_t tail = 2 + std::strlen(pclfixtures::UEL);
    std::ofstream out(path, std::ios::binary);
    out << empty.substr(0, empty.size() - tail);
    std::string block;
    for (int i = 0; i < 65536; ++i) {
        block += page;
    }
    for (long done = 0; done < pages; done += 65536) {
        out.write(block.data(),
                  static_cast<std::streamsize>(
                      page.size() * static_cast<size_t>(std::min(65536L, pages - done))));
    }
    out << empty.substr(empty.size() - tail);
}

TEST(Watchdog, PingsBetweenAndWithinTheBlanksOfALongScan) {
    testsupport::FifoGuard fifo;
    testsupport::KioskFiles kiosk;
    // A short period, so that a scan of half a second spans several. Under
    // the emulator the scan takes some twenty times longer, and the
    // emulator's own pauses with it.
#ifdef QUORPEL_EMULATED
    const std::chrono::microseconds period = 1200ms;
#else
    const std::chrono::microseconds period = 300ms;
#endif
    testsupport::NotifySocket manager(period);
    testsupport::Daemon daemon;
    // Started before the medium is there: nothing to scan.
    std::filesystem::remove(kiosk.Blanks());
    StartWatched(daemon, manager, kiosk.Args());
    // Many blanks, and one whose analysis alone takes longer than the period.
    const std::string blanks = kiosk.dir.File("medium");
    std::filesystem::create_directory(blanks);
    WritePages(blanks + "/blank_000.prn", 255);
    const std::string form = testsupport::ReadFile(blanks + "/blank_000.prn");
    const int count = 400;
    for (int number = 1; number < count; ++number) {
        char name[32];
        std::snprintf(name, sizeof name, "/blank_%03d.prn", number);
        testsupport::WriteFile(blanks + name, form);
    }
    WritePages(blanks + "/blank_400.prn", 20L * 1000 * 1000);
    std::filesystem::rename(blanks, kiosk.Blanks());
    ASSERT_TRUE(testsupport::SendNotice("mount\n"));
    const auto start = Clock::now();
    std::vector<std::string> others;
    std::vector<Clock::time_point> pings;
    for (auto end = start + 120s; Clock::now() < end && others.empty();) {
        const auto more = manager.Pings(50ms, &others);
        pings.insert(pings.end(), more.begin(), more.end());
    }
    const auto scanned = Clock::now();
    ASSERT_EQ(std::vector<std::string>{"STATUS=serving " + std::to_string(count + 1) + " blanks"},
              others);
    const auto scan = std::chrono::duration_cast<std::chrono::milliseconds>(scanned - start);
    // The scan must have lasted several periods to show anything.
    ASSERT_GT(scan, period * 4 / 3) << "the scan was too short";
    // Up to the ping after the last blank: the rewrite of blanksInfo.txt
    // that follows is one write and sync, whose time on a loaded machine
    // says nothing of the scan's pings.
    ASSERT_FALSE(pings.empty());
    EXPECT_LT(testsupport::LongestGap(pings, start, pings.back()), period / 2)
        << pings.size() << " pings in " << scan.count() << " ms";
    EXPECT_NE(std::string::npos,
              daemon.Output().find("The blank blank_400.prn has 20000000 pages"));
    EXPECT_EQ(0, daemon.Stop());
}

} // namespace
