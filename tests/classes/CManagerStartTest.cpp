// The manager's start-up and release: the order of the steps, the first failure
// stopping the rest, the named pipe removed in every case, nothing leaked.
#include "LogCapture.h"
#include "TestSupport.h"
#include "classes/CManager.h"
#include "sys/CCommandLine.h"
#include "sys/CLog.h"

#include "classes/CBlankSources.h"
#include "classes/CJournalRecord.h"
#include "classes/CPrintControl.h"
#include "classes/CPrintSpool.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using testsupport::CountOccurrences;

// Once a record has been sent, libsystemd keeps its socket to the journal open
// for the rest of the process: records go nowhere here, so that the count of
// descriptors is the manager's own.
int DropRecord(const struct iovec*, int) {
    return 0;
}

sys::CCommandLinePtr CommandLine(const std::vector<std::string>& args) {
    sys::CCommandLinePtr commandLine = testsupport::DaemonCommandLine(args);
    EXPECT_TRUE(commandLine);
    return commandLine;
}

// The log on the console at DEBUG, as the program entry sets it up, captured.
class ManagerStartTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::LogIsFresh());
        pvSavedSend = classes::gJournalSend;
        classes::gJournalSend = &DropRecord;
        pvDescriptors = testsupport::OpenDescriptorCount();
        pvLog = sys::CLog::GetInstance();
        pvLog->SetLevel(LOG_DEBUG);
        pvCapture.reset(new testsupport::StdCapture());
        pvLog->SetLogConsole(1024);
        testsupport::WriteFile(pvDir.File("printer"), "");
        ASSERT_EQ(0, ::mkdir(pvDir.File("blanks").c_str(), 0755));
    }
    void TearDown() override {
        pvCapture.reset();
        pvLog.reset();
        EXPECT_FALSE(testsupport::FileExists(testsupport::kFifoPath)) << "pipe left behind";
        EXPECT_EQ(pvDescriptors, testsupport::OpenDescriptorCount()) << "descriptor leaked";
        EXPECT_TRUE(testsupport::LogIsFresh());
        classes::gJournalSend = pvSavedSend;
    }
    std::vector<std::string> Options(const std::string& controller) const {
        return {"-c", controller, "-p", pvDir.File("printer"), "-s", pvDir.File("blanks")};
    }
    std::string Out() { return pvCapture->Out(); }
    std::string Err() { return pvCapture->Err(); }

    testsupport::FifoGuard pvFifo;
    testsupport::TempDir pvDir;

private:
    int (*pvSavedSend)(const struct iovec*, int) = nullptr;
    int pvDescriptors = 0;
    sys::CLogPtr pvLog;
    std::unique_ptr<testsupport::StdCapture> pvCapture;
};

TEST_F(ManagerStartTest, AControllerThatCannotBeOpenedFailsTheStartAtRegistration) {
    {
        classes::CManager manager;
        EXPECT_FALSE(manager.Inicialize(CommandLine(Options(pvDir.File("no-such-tty")))));
        // The storage pipe was registered first and is open until the manager ends.
        EXPECT_TRUE(testsupport::IsFifo(testsupport::kFifoPath));
    }
    const std::string err = Err();
    // The link's own reason comes first, then the manager's general line.
    const std::string port = "CPrintControl::pvOpenPort: The port " + pvDir.File("no-such-tty") +
                             " of controller not opened.\n";
    EXPECT_EQ(1, testsupport::CountLogLines(err, "ERR    ", port)) << err;
    EXPECT_LT(err.find(port), err.find("Someone controller"));
    EXPECT_EQ(1, CountOccurrences(err, "CRIT   : "));
    EXPECT_EQ(
        1, testsupport::CountLogLines(
               err, "CRIT   ", "CManager::Inicialize: Someone controller has not been opened.\n"));
    EXPECT_EQ(0, CountOccurrences(err, "Error of initialization"));
    EXPECT_NE(std::string::npos, Out().find("The FIFO file /tmp/quorpeld has been opened.\n"));
}

TEST_F(ManagerStartTest, AStalePipeIsReplacedAndEveryStepFollows) {
    ASSERT_EQ(0, ::mkfifo(testsupport::kFifoPath, 0666));
    testsupport::PtyPair pty;
    {
        classes::CManager manager;
        ASSERT_TRUE(manager.Inicialize(CommandLine(Options(pty.SlaveName())))) << Err();
        EXPECT_TRUE(testsupport::IsFifo(testsupport::kFifoPath));
    }
    const std::string err = Err();
    EXPECT_EQ(1, testsupport::CountLogLines(
                     err, "WARNING",
                     "CStorageControl::Initialize: The FIFO channel /tmp/quorpeld was left over "
                     "by an earlier run; it has been made anew.\n"))
        << err;
    EXPECT_EQ(0, CountOccurrences(err, "ERR    : "));
    EXPECT_EQ(0, CountOccurrences(err, "CRIT"));
    EXPECT_NE(std::string::npos, Out().find("The FIFO file /tmp/quorpeld has been opened.\n"));
    EXPECT_NE(std::string::npos, Out().find(" of controller has been opened.\n"));
}

// A path that cannot be made a pipe fails the first step only.
TEST_F(ManagerStartTest, APathThatCannotBeMadeAPipeFailsTheFirstStepOnly) {
    ASSERT_EQ(0, ::mkdir(testsupport::kFifoPath, 0700));
    {
        classes::CManager manager;
        EXPECT_FALSE(manager.Inicialize(CommandLine(Options(pvDir.File("no-such-tty")))));
    }
    EXPECT_EQ(0, ::rmdir(testsupport::kFifoPath));
    const std::string err = Err();
    EXPECT_EQ(2, CountOccurrences(err, "ERR    : "));
    EXPECT_EQ(1, testsupport::CountLogLines(
                     err, "ERR    ",
                     "CStorageControl::Initialize: The FIFO channel has been created.\n"));
    EXPECT_EQ(1,
              testsupport::CountLogLines(
                  err, "ERR    ",
                  "CManager::Inicialize: Error of initialization of the storage control unit.\n"));
    // Later steps are not attempted: no registration, no CRIT.
    EXPECT_EQ(0, CountOccurrences(err, "Someone controller"));
    EXPECT_EQ(std::string::npos, Out().find("has been opened"));
}

TEST_F(ManagerStartTest, AGoodStartRegistersBothSourcesAndRunReturnsWhenTheFlagIsClear) {
    testsupport::PtyPair pty;
    {
        classes::CManager manager;
        ASSERT_TRUE(manager.Inicialize(CommandLine(Options(pty.SlaveName())))) << Err();
        EXPECT_TRUE(testsupport::IsFifo(testsupport::kFifoPath));
        const bool running = false;
        EXPECT_TRUE(manager.Run(running));
    }
    EXPECT_EQ(0, CountOccurrences(Err(), "CRIT"));
    EXPECT_EQ(0, CountOccurrences(Err(), "ERR    : "));
    EXPECT_EQ(0, CountOccurrences(Out(), "Wait command"));
}

} // namespace
