// The daemon's metrics file (--metrics=FILE) through the real daemon on a
// pseudo-terminal with a file as printer: what requests, prints, a rejected
// frame and the medium's notices do to it, that promtool takes it, and that
// a file that cannot be written costs one log line and nothing else.
#include "BlankTestSupport.h"
#include "SpoolSupport.h"
#include "TestSupport.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsupport::ReadFile;

// The samples of a metrics file: series (name and labels) to value.
std::map<std::string, std::string> Samples(const std::string& text) {
    std::map<std::string, std::string> samples;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const size_t space = line.rfind(' ');
        if (!line.empty() && line[0] != '#' && space != std::string::npos) {
            samples[line.substr(0, space)] = line.substr(space + 1);
        }
    }
    return samples;
}

// Waits until the file at path holds series with value; the samples it
// held last.
std::map<std::string, std::string> WaitForSample(const std::string& path, const std::string& series,
                                                 const std::string& value,
                                                 std::chrono::milliseconds timeout = 5s) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const auto samples = Samples(testsupport::FileExists(path) ? ReadFile(path) : "");
        const auto found = samples.find(series);
        if ((found != samples.end() && found->second == value) ||
            std::chrono::steady_clock::now() >= end) {
            return samples;
        }
        std::this_thread::sleep_for(50ms);
    }
}

void ExpectSamples(const std::map<std::string, std::string>& samples,
                   const std::map<std::string, std::string>& expected) {
    for (const auto& sample : expected) {
        const auto found = samples.find(sample.first);
        EXPECT_TRUE(found != samples.end()) << sample.first << " missing";
        if (found != samples.end()) {
            EXPECT_EQ(sample.second, found->second) << sample.first;
        }
    }
}

struct MetricsKiosk : testsupport::KioskFiles {
    MetricsKiosk() {
        ::mkdir(Metrics().c_str(), 0755);
        AddBlank(1, testsupport::TextBlank(2));
        AddBlank(2, testsupport::TextBlank(3, true));
    }
    std::string Metrics() const { return dir.File("metrics"); }
    std::string File() const { return Metrics() + "/quorpeld.prom"; }
};

TEST(Metrics, FollowRequestsPrintsRejectedFramesAndTheMedium) {
    testsupport::FifoGuard fifo;
    MetricsKiosk kiosk;
    testsupport::Daemon daemon;
    std::vector<std::string> args = kiosk.Args();
    args.push_back("--metrics=" + kiosk.File());
    daemon.Start(args);
    ASSERT_TRUE(daemon.WaitFor("of controller has been opened.", 60s)) << daemon.Output();
    ExpectSamples(WaitForSample(kiosk.File(), "quorpeld_blanks_loaded", "2", 60s),
                  {{"quorpeld_blanks_loaded", "2"},
                   {"quorpeld_medium_mounted", "1"},
                   {"quorpeld_printer_state{state=\"unreported\"}", "1"},
                   {"quorpeld_printer_state{state=\"ready\"}", "0"},
                   {"quorpeld_prints_total{result=\"printed\"}", "0"},
                   {"quorpeld_requests_total{command=\"print\"}", "0"},
                   {"quorpeld_frames_rejected_total", "0"}});

    const int line = kiosk.pty.Master();
    EXPECT_EQ(2, testsupport::Ask(line, 1, 1));
    EXPECT_EQ(2, testsupport::Ask(line, 4, 2));
    EXPECT_EQ(0, testsupport::Ask(line, 2, 1));
    EXPECT_EQ(1, testsupport::Ask(line, 2, 9));
    EXPECT_EQ(0, testsupport::Ask(line, 3, 1));
    EXPECT_EQ(0, testsupport::Ask(line, 3, 3));
    // A frame with a wrong checksum gets no answer and is counted.
    ASSERT_TRUE(testsupport::WriteAll(line, {0xFF, 0x01, 0x01, 0x00}));
    // blank_002.prn replaced on the medium after it was counted.
    testsupport::WriteFile(kiosk.Blanks() + "/blank_002.prn",
                           ReadFile(kiosk.Blanks() + "/blank_001.prn"));
    EXPECT_EQ(0, testsupport::Ask(line, 2, 2));
    ExpectSamples(WaitForSample(kiosk.File(), "quorpeld_checksum_mismatches_total", "1"),
                  {{"quorpeld_requests_total{command=\"page-count\"}", "1"},
                   {"quorpeld_requests_total{command=\"sheet-count\"}", "1"},
                   {"quorpeld_requests_total{command=\"print\"}", "3"},
                   {"quorpeld_requests_total{command=\"printer-status\"}", "1"},
                   {"quorpeld_requests_total{command=\"clear-queue\"}", "1"},
                   {"quorpeld_requests_total{command=\"system-good\"}", "0"},
                   {"quorpeld_prints_total{result=\"printed\"}", "2"},
                   {"quorpeld_prints_total{result=\"no-blank\"}", "1"},
                   {"quorpeld_prints_total{result=\"refused\"}", "0"},
                   // The counts taken at the scan: 2 pages and 2 sheets of
                   // blank_001.prn, 3 pages and 2 sheets of blank_002.prn.
                   {"quorpeld_pages_printed_total", "5"},
                   {"quorpeld_sheets_printed_total", "4"},
                   {"quorpeld_frames_rejected_total", "1"},
                   {"quorpeld_checksum_mismatches_total", "1"}});

    ASSERT_TRUE(testsupport::SendNotice("umount\n"));
    ExpectSamples(WaitForSample(kiosk.File(), "quorpeld_medium_mounted", "0"),
                  {{"quorpeld_medium_mounted", "0"},
                   {"quorpeld_blanks_loaded", "0"},
                   {"quorpeld_requests_total{command=\"umount\"}", "1"}});
    ASSERT_TRUE(testsupport::SendNotice("mount\n"));
    ExpectSamples(WaitForSample(kiosk.File(), "quorpeld_medium_mounted", "1", 30s),
                  {{"quorpeld_medium_mounted", "1"},
                   {"quorpeld_blanks_loaded", "2"},
                   {"quorpeld_requests_total{command=\"mount\"}", "1"}});

    // Prometheus's own checker takes the file as it is.
    const std::string check = "promtool check metrics < '" + kiosk.File() + "' >'" +
                              kiosk.dir.File("promtool.out") + "' 2>&1";
    EXPECT_EQ(0, std::system(check.c_str())) << ReadFile(kiosk.dir.File("promtool.out"));
    // Every family has its HELP and TYPE; nothing but the file is left.
    const std::string text = ReadFile(kiosk.File());
    EXPECT_EQ(testsupport::CountOccurrences(text, "# HELP "),
              testsupport::CountOccurrences(text, "# TYPE "));
    EXPECT_EQ(12, testsupport::CountOccurrences(text, "# TYPE "));
    int entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kiosk.Metrics())) {
        ++entries;
        EXPECT_EQ(kiosk.File(), entry.path().string());
    }
    EXPECT_EQ(1, entries);
    EXPECT_EQ(0, daemon.Stop());
}

TEST(Metrics, WrittenAgainWithinAMinuteWhenNothingChanges) {
    testsupport::FifoGuard fifo;
    MetricsKiosk kiosk;
    testsupport::Daemon daemon;
    std::vector<std::string> args = kiosk.Args();
    args.push_back("--metrics=" + kiosk.File());
    daemon.Start(args);
    const auto first = WaitForSample(kiosk.File(), "quorpeld_blanks_loaded", "2", 60s);
    ASSERT_EQ(1u, first.count("quorpeld_last_update_timestamp_seconds"));
    const long written = std::stol(first.at("quorpeld_last_update_timestamp_seconds"));
    EXPECT_LE(std::stol(first.at("quorpeld_start_time_seconds")), written);
    // Written whenever a value changes, else every 30 seconds.
    std::this_thread::sleep_for(32s);
    const auto later = Samples(ReadFile(kiosk.File()));
    EXPECT_LE(written + 29, std::stol(later.at("quorpeld_last_update_timestamp_seconds")));
    EXPECT_EQ(first.at("quorpeld_start_time_seconds"), later.at("quorpeld_start_time_seconds"));
    EXPECT_EQ(0, daemon.Stop());
}

TEST(Metrics, AFileThatCannotBeWrittenIsLoggedOnceAndTheDaemonServes) {
    testsupport::FifoGuard fifo;
    MetricsKiosk kiosk;
    testsupport::Daemon daemon;
    std::vector<std::string> args = kiosk.Args();
    const std::string file = kiosk.dir.File("no-such-directory/quorpeld.prom");
    args.push_back("--metrics=" + file);
    daemon.Start(args);
    ASSERT_TRUE(daemon.WaitFor("could not be written", 60s)) << daemon.Output();
    EXPECT_EQ(2, testsupport::Ask(kiosk.pty.Master(), 1, 1));
    EXPECT_EQ(0, testsupport::Ask(kiosk.pty.Master(), 2, 1));
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(1, testsupport::CountOccurrences(
                     daemon.Stderr(), "CMetrics::Write: The metrics file " + file +
                                          " could not be written: No such file or directory.\n"))
        << daemon.Output();
    EXPECT_EQ(0, daemon.Stop());
}

TEST(Metrics, NoFileAndNoWordOfItWithoutTheOption) {
    testsupport::FifoGuard fifo;
    MetricsKiosk kiosk;
    testsupport::Daemon daemon;
    daemon.Start(kiosk.Args());
    ASSERT_TRUE(daemon.WaitFor("of controller has been opened.", 60s));
    EXPECT_EQ(0, testsupport::Ask(kiosk.pty.Master(), 2, 1));
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(0, daemon.Stop());
    EXPECT_TRUE(std::filesystem::is_empty(kiosk.Metrics()));
    EXPECT_EQ(0, testsupport::CountOccurrences(daemon.Output(), "etrics"));
}

} // namespace
