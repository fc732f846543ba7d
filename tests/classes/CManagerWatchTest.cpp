// The idle daemon watches its printer: every --status-interval seconds it
// asks a printer that can report its state, without any request from the
// controller, so that paper running out between prints is logged (the
// WARNING once per change), recorded in the journal and shown in the
// metrics. The manager runs on a thread of its own with real descriptors;
// the one status request of the printer is replaced by a chosen answer.
#include "LogCapture.h"
#include "TestSupport.h"
#include "classes/CJournalRecord.h"
#include "classes/CManager.h"
#include "classes/CPrintSpool.h"
#include "sys/CLog.h"

#include <sys/stat.h>
#include <sys/uio.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

const int kReady = 0x18;
const int kPaperOut = 0x38;

std::atomic<int> gStatusByte{kReady};
std::atomic<int> gAsked{0};

bool ChosenStatus(int, int& status) {
    ++gAsked;
    status = gStatusByte;
    return true;
}

// A device that cannot report: a file, a pipe, a terminal.
bool RefusedStatus(int, int&) {
    ++gAsked;
    errno = ENOTTY;
    return false;
}

std::mutex gRecordsMutex;
std::vector<std::string> gStateRecords;

// Keeps the printer-state records, as "before>now".
int KeepRecord(const struct iovec* fields, int count) {
    std::string id;
    std::string before;
    std::string now;
    for (int i = 0; i < count; ++i) {
        const std::string field(static_cast<const char*>(fields[i].iov_base), fields[i].iov_len);
        const auto value = [&field](const std::string& name) {
            return field.compare(0, name.size() + 1, name + "=") == 0
                       ? field.substr(name.size() + 1)
                       : std::string();
        };
        id += value("MESSAGE_ID");
        before += value("QUORPEL_PRINTER_STATE_BEFORE");
        if (field.compare(0, 22, "QUORPEL_PRINTER_STATE=") == 0) {
            now = value("QUORPEL_PRINTER_STATE");
        }
    }
    if (id == classes::PRINTER_STATE_RECORD_ID) {
        std::lock_guard<std::mutex> lock(gRecordsMutex);
        gStateRecords.push_back(before + ">" + now);
    }
    return 0;
}

std::vector<std::string> StateRecords() {
    std::lock_guard<std::mutex> lock(gRecordsMutex);
    return gStateRecords;
}

class IdleWatchTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::LogIsFresh());
        pvSavedStatus = classes::gAskPrinterStatus;
        pvSavedSend = classes::gJournalSend;
        classes::gAskPrinterStatus = &ChosenStatus;
        classes::gJournalSend = &KeepRecord;
        gStatusByte = kReady;
        gAsked = 0;
        gStateRecords.clear();
        pvLog = sys::CLog::GetInstance();
        pvLog->SetLevel(LOG_DEBUG);
        pvCapture.reset(new testsupport::StdCapture());
        pvLog->SetLogConsole(1024);
        testsupport::WriteFile(pvDir.File("lp0"), "");
        ASSERT_EQ(0, ::mkdir(pvDir.File("blanks").c_str(), 0755));
    }
    void TearDown() override {
        Stop();
        pvCapture.reset();
        pvLog.reset();
        classes::gAskPrinterStatus = pvSavedStatus;
        classes::gJournalSend = pvSavedSend;
        EXPECT_TRUE(testsupport::LogIsFresh());
    }
    // Starts the manager with options after the kiosk's own, and runs it.
    void Start(const std::vector<std::string>& options) {
        std::vector<std::string> args = {"-c", pvPty.SlaveName(),   "-p", pvDir.File("lp0"),
                                         "-s", pvDir.File("blanks")};
        args.insert(args.end(), options.begin(), options.end());
        const sys::CCommandLinePtr commandLine = testsupport::DaemonCommandLine(args);
        ASSERT_TRUE(commandLine);
        pvManager.reset(new classes::CManager());
        ASSERT_TRUE(pvManager->Inicialize(commandLine)) << Err();
        pvThread = std::thread([this] { pvManager->Run(pvRunning); });
    }
    void Stop() {
        if (pvThread.joinable()) {
            *static_cast<volatile bool*>(&pvRunning) = false;
            pvThread.join();
        }
        pvManager.reset();
    }
    std::string Out() { return pvCapture->Out(); }
    std::string Err() { return pvCapture->Err(); }
    std::string Metrics() const { return pvDir.File("quorpeld.prom"); }
    std::string Printer() const { return pvDir.File("lp0"); }
    int Lines(const std::string& level, const std::string& text) {
        return testsupport::CountLogLines(level == "WARNING" ? Err() : Out(), level,
                                          "CPrintSpool::pvAskPrinter: The printer " +
                                              pvDir.File("lp0") + " " + text);
    }
    // Waits until the metrics file holds text.
    bool MetricsShow(const std::string& text, std::chrono::milliseconds timeout) {
        const auto end = std::chrono::steady_clock::now() + timeout;
        while (std::chrono::steady_clock::now() < end) {
            if (testsupport::FileExists(Metrics()) &&
                testsupport::ReadFile(Metrics()).find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(50ms);
        }
        return false;
    }

private:
    testsupport::FifoGuard pvFifo;
    testsupport::TempDir pvDir;
    testsupport::PtyPair pvPty;
    bool (*pvSavedStatus)(int, int&) = nullptr;
    int (*pvSavedSend)(const struct iovec*, int) = nullptr;
    sys::CLogPtr pvLog;
    std::unique_ptr<testsupport::StdCapture> pvCapture;
    std::unique_ptr<classes::CManager> pvManager;
    bool pvRunning = true;
    std::thread pvThread;
};

TEST_F(IdleWatchTest, PaperOutBetweenPrintsIsLoggedRecordedAndCountedOncePerChange) {
    Start({"--status-interval=1", "--metrics=" + Metrics()});
    ASSERT_TRUE(MetricsShow("quorpeld_printer_state{state=\"ready\"} 1\n", 5s));
    gStatusByte = kPaperOut;
    ASSERT_TRUE(MetricsShow("quorpeld_printer_state{state=\"paper-out\"} 1\n", 5s)) << Err();
    // Asked again and again while idle: still one line and one record.
    const int asked = gAsked;
    std::this_thread::sleep_for(3s);
    EXPECT_GE(gAsked - asked, 2);
    EXPECT_EQ(1, Lines("WARNING", "is out of paper.\n")) << Err();
    EXPECT_EQ(std::vector<std::string>{"ready>paper-out"}, StateRecords());
    gStatusByte = kReady;
    ASSERT_TRUE(MetricsShow("quorpeld_printer_state{state=\"ready\"} 1\n", 5s));
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(1, Lines("NOTICE ", "is ready again.\n"));
    EXPECT_EQ((std::vector<std::string>{"ready>paper-out", "paper-out>ready"}), StateRecords());
    Stop();
    // Nothing came from the controller.
    EXPECT_EQ(std::string::npos, Out().find("CManager::CommandProcess"));
}

TEST_F(IdleWatchTest, EveryIntervalAndNotMoreOften) {
    Start({"--status-interval=2"});
    const int asked = gAsked;
    std::this_thread::sleep_for(6500ms);
    EXPECT_GE(gAsked - asked, 2);
    EXPECT_LE(gAsked - asked, 4);
}

TEST_F(IdleWatchTest, IntervalZeroAsksNothingWhileIdle) {
    Start({"--status-interval=0"});
    const int asked = gAsked;
    gStatusByte = kPaperOut;
    std::this_thread::sleep_for(3s);
    EXPECT_EQ(asked, gAsked);
    EXPECT_EQ(0, Lines("WARNING", "is out of paper.\n"));
}

TEST_F(IdleWatchTest, APrinterThatCannotReportIsNotAskedAgain) {
    classes::gAskPrinterStatus = &RefusedStatus;
    Start({"--status-interval=1", "--metrics=" + Metrics()});
    ASSERT_TRUE(MetricsShow("quorpeld_printer_state{state=\"unreported\"} 1\n", 5s));
    // Asked once, at the start.
    EXPECT_EQ(1, gAsked);
    std::this_thread::sleep_for(2500ms);
    EXPECT_EQ(1, gAsked);
}

TEST_F(IdleWatchTest, AnIntervalThatIsNoWholeNumberOfSecondsFailsTheStart) {
    for (const std::string interval : {"abc", "-1", "1.5", "30s"}) {
        SCOPED_TRACE(interval);
        const sys::CCommandLinePtr commandLine = testsupport::DaemonCommandLine(
            {"-c", "/dev/null", "-p", Printer(), "--status-interval=" + interval});
        ASSERT_TRUE(commandLine);
        {
            classes::CManager manager;
            EXPECT_FALSE(manager.Inicialize(commandLine));
        }
        EXPECT_EQ(1,
                  testsupport::CountLogLines(Err(), "ERR    ",
                                             "CPrintSpool::Initialize: The status interval " +
                                                 interval + " is not a whole number of seconds.\n"))
            << Err();
    }
}

} // namespace
