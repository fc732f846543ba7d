// Printers that cannot report a state (a regular file, a named pipe, a
// terminal): the daemon answers the status request and prints as it always
// has, and says nothing about a printer's state.
#include "BlankTestSupport.h"
#include "KioskHelpers.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <termios.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;
using testsupport::CountOccurrences;
using testsupport::ReadFile;

// First byte of a request as passed to Ask; the second is its argument, a blank number for PAGES
// and PRINT and a request kind for REQUEST.
enum { PAGES = 1, PRINT = 2, REQUEST = 3 };
enum { PRINTER_STATUS = 1 };

TEST(PrinterKinds, FilePipeAndTerminalAnswerAndPrintAsBefore) {
    testsupport::TempDir work;
    const std::string blanks = work.File("blanks");
    ASSERT_TRUE(std::filesystem::create_directory(blanks));
    ASSERT_TRUE(testsupport::MakeBlank(blanks + "/blank_001.prn", testsupport::TextBlank(2)));
    const std::string form = ReadFile(blanks + "/blank_001.prn");

    // The terminal passes every byte as it is.
    testsupport::PtyPair terminal;
    struct termios raw = {};
    ASSERT_EQ(0, ::tcgetattr(terminal.Master(), &raw));
    ::cfmakeraw(&raw);
    ASSERT_EQ(0, ::tcsetattr(terminal.Master(), TCSANOW, &raw));
    std::unique_ptr<kiosktest::FifoPrinter> pipe;

    const struct {
        const char* what;
        std::string path;
        std::function<std::string()> received;
    } cases[] = {
        {"regular file", work.File("file"),
         [&] {
             const auto end = std::chrono::steady_clock::now() + 10s;
             while (ReadFile(work.File("file")).size() < form.size() &&
                    std::chrono::steady_clock::now() < end) {
                 std::this_thread::sleep_for(10ms);
             }
             return ReadFile(work.File("file"));
         }},
        {"named pipe", work.File("pipe"),
         [&] {
             EXPECT_TRUE(pipe->WaitForJobs(1, 10s));
             const std::vector<std::string> jobs = pipe->Jobs();
             return jobs.empty() ? std::string() : jobs.back();
         }},
        {"terminal", terminal.SlaveName(),
         [&] {
             const std::vector<unsigned char> got =
                 testsupport::ReadBytes(terminal.Master(), form.size(), 10s);
             return std::string(got.begin(), got.end());
         }},
    };
    pipe.reset(new kiosktest::FifoPrinter(work.File("pipe")));
    testsupport::WriteFile(work.File("file"), "");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        testsupport::FifoGuard guard;
        testsupport::PtyPair line;
        testsupport::Daemon daemon;
        daemon.Start({"-c", line.SlaveName(), "-p", c.path, "-s", blanks});
        ASSERT_TRUE(
            daemon.WaitFor("The port " + line.SlaveName() + " of controller has been opened.", 60s))
            << daemon.Output();
        EXPECT_EQ(0, testsupport::Ask(line.Master(), REQUEST, PRINTER_STATUS, 20s));
        EXPECT_EQ(2, testsupport::Ask(line.Master(), PAGES, 1, 20s));
        // The printer is read while the daemon prints: a terminal holds only
        // a few kilobytes.
        std::future<std::string> received = std::async(std::launch::async, c.received);
        EXPECT_EQ(0, testsupport::Ask(line.Master(), PRINT, 1, 20s));
        EXPECT_TRUE(received.get() == form) << "the printer holds other bytes";
        EXPECT_EQ(0, testsupport::Ask(line.Master(), REQUEST, PRINTER_STATUS, 20s));
        EXPECT_EQ(0, daemon.Stop());

        const std::string output = daemon.Output();
        EXPECT_EQ(1, CountOccurrences(output, "CPrintSpool::Initialize: The Printer " + c.path +
                                                  " of controller has been opened.\n"));
        EXPECT_EQ(2, CountOccurrences(output, "CManager::pvRequest: Receive the Printer Status "
                                              "request.\n"));
        EXPECT_EQ(1, CountOccurrences(output, "CPrintSpool::Print: The blank " + blanks +
                                                  "/blank_001.prn has been opened.\n"));
        EXPECT_EQ(0, CountOccurrences(output, "CPrintSpool::pvAskPrinter"));
        EXPECT_EQ(0, CountOccurrences(output, "CPrintSpool::pvIdentifyPrinter"));
        EXPECT_EQ(0, CountOccurrences(output, "CPrintSpool::Print: The printer")) << output;
    }
}

} // namespace
