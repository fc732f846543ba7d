// The controller link on its own: a real pseudo-terminal as its port and a
// small command manager that answers with a chosen result.
#include "ControllerHelpers.h"

#include "classes/CBlankSources.h"
#include "classes/CCommandManager.h"
#include "classes/CPrintControl.h"
#include "classes/CPrintSpool.h"
#include "sys/CCommandLine.h"
#include "sys/CLog.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <getopt.h>
#include <termios.h>
#include <unistd.h>

#include <filesystem>
#include <thread>

using namespace testsupport;
using Bytes = std::vector<unsigned char>;
using std::chrono::milliseconds;

namespace {

// Builds the parsed command line of a daemon started with "-c" and the port. The strings are local
// because getopt-style parsing takes writable char pointers, and the count of 3 leaves out the
// closing null.
sys::CCommandLinePtr ControllerLine(const std::string& port) {
    std::string program = "quorpeld";
    std::string option = "-c";
    std::string value = port;
    char* argv[] = {&program[0], &option[0], &value[0], nullptr};
    // In glibc an optind of 0 makes getopt start afresh. Without it a second parse in the same
    // process would go on where the last one ended.
    optind = 0;
    sys::CCommandLinePtr line(new sys::CCommandLine());
    EXPECT_TRUE(line->Parse(3, argv, &gPrinterOption, &gControllerOption, &gSourcesOption,
                            static_cast<const sys::COption*>(nullptr)));
    return line;
}

class ResultManager : public classes::CCommandManager {
public:
    int CommandProcess(const unsigned int& command, const int& argument) override {
        lastCommand = command;
        lastArgument = argument;
        ++calls;
        return result;
    }
    int result = 0;
    unsigned int lastCommand = 0;
    int lastArgument = -1;
    int calls = 0;
};

// Sends the log to a file for the life of the object.
class LogCapture {
public:
    LogCapture() : pvLog(sys::CLog::GetInstance()) {
        pvLog->SetLevel(LOG_DEBUG);
        pvLog->SetLogFile(pvDir.File("log").c_str(), 1024);
    }
    // The log is shared by the whole process, so it is turned away from the file here, in the
    // destructor body, while pvDir still exists.
    ~LogCapture() { pvLog->SetLogMemory(1024, 1024); }
    // Everything written so far (closes the file sink).
    std::string Text() {
        // Lines logged after this call no longer reach the file, so a test takes the text once,
        // when its steps are done.
        pvLog->SetLogMemory(1024, 1024);
        return ReadFile(pvDir.File("log"));
    }

private:
    TempDir pvDir;
    sys::CLogPtr pvLog;
};

void FillOutput(const std::string& port) {
    const int writer = ::open(port.c_str(), O_WRONLY | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(writer, 0);
    const std::vector<char> block(4096, 'x');
    for (int quiet = 0; quiet < 3;) {
        ssize_t wrote = 0;
        // Each refused size is halved, from 4096 down to 1, so that the last few free bytes are
        // used up too.
        for (size_t size = block.size(); size > 0; size /= 2) {
            ssize_t put = 0;
            while ((put = ::write(writer, block.data(), size)) > 0) {
                wrote += put;
            }
            ASSERT_EQ(EAGAIN, errno);
        }
        // The terminal passes written data on in the background, which can free room again. Only
        // three rounds in a row without a byte written, each followed by a 50 ms pause, count as
        // full.
        quiet = wrote == 0 ? quiet + 1 : 0;
        std::this_thread::sleep_for(milliseconds(50));
    }
    ::close(writer);
}

class CPrintControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        link.reset(new classes::CPrintControl());
        ASSERT_TRUE(link->Initialize(ControllerLine(pty.SlaveName())));
        link->SetCommandManager(&manager);
    }
    // Runs one request through the link on the test's own thread: the frame must be written before
    // ReadNormalData, and the answer is then awaited for up to half a second.
    Bytes Exchange(const Bytes& request) {
        EXPECT_TRUE(WriteAll(pty.Master(), request));
        link->ReadNormalData();
        return ReadBytes(pty.Master(), 3, milliseconds(500));
    }

    // Members are destroyed from the last to the first, so link goes before the manager it points
    // to, the terminal it has open and the log.
    LogCapture log;
    PtyPair pty;
    ResultManager manager;
    std::unique_ptr<classes::CPrintControl> link;
};

TEST_F(CPrintControlTest, AnswerCarriesTheLowByteOfTheResult) {
    ASSERT_NE(-1, link->OpenDescriptor());
    struct Case {
        int result;
        Bytes answer;
    };
    // An answer is 0xFF, the low byte of the result, and the low byte of the sum of those two. For
    // 300 (0x12C) that is 0x2C, and 0xFF + 0x2C = 0x12B gives 0x2B.
    const Case cases[] = {
        {0, {0xFF, 0x00, 0xFF}},   {3, {0xFF, 0x03, 0x02}},   {0xFD, {0xFF, 0xFD, 0xFC}},
        {300, {0xFF, 0x2C, 0x2B}}, {256, {0xFF, 0x00, 0xFF}}, {-1, {0xFF, 0xFF, 0xFE}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.result);
        manager.result = c.result;
        EXPECT_EQ(c.answer, Exchange(RequestFrame(4, 200)));
        // The bytes reach the manager unsigned.
        EXPECT_EQ(4u, manager.lastCommand);
        // 200 is 0xC8, which would arrive as -56 if it passed through a signed char.
        EXPECT_EQ(200, manager.lastArgument);
    }
    EXPECT_NE(std::string::npos, log.Text().find("Response to controller: 0x2C.\n"));
}

TEST_F(CPrintControlTest, NothingButStrayBytesEndsTheReadQuietly) {
    ASSERT_NE(-1, link->OpenDescriptor());
    ASSERT_TRUE(WriteAll(pty.Master(), {0x00, 0x12}));
    link->ReadNormalData();
    link->ReadNormalData(); // nothing at all waiting
    EXPECT_EQ(0, manager.calls);
    // The stray bytes must be consumed, not just ignored, since bytes left waiting would keep the
    // port readable.
    EXPECT_EQ(0, PendingInput(pty.SlaveName()));
    const std::string text = log.Text();
    EXPECT_EQ(std::string::npos, text.find("Read error of the data.\n"));
    EXPECT_EQ(std::string::npos, text.find("Error reading file"));
}

TEST_F(CPrintControlTest, FailedWriteReopensThePortAtTheNextReport) {
    ASSERT_NE(-1, link->OpenDescriptor());
    // Counted with the port open, so the same count after the reopen shows that the old descriptor
    // was closed.
    const int descriptors = testsupport::OpenDescriptorCount();
    // The controller has stopped reading: fill the line's output until
    // nothing more fits, also after the terminal has moved what it holds on.
    FillOutput(pty.SlaveName());

    ASSERT_TRUE(WriteAll(pty.Master(), RequestFrame(1, 5)));
    link->ReadNormalData();
    // The command is carried out before its answer is written, so a failed answer does not undo
    // it.
    EXPECT_EQ(1, manager.calls);
    EXPECT_EQ(classes::BADDISCRIPTOR, link->GetDescriptor());

    // The controller reads again; the next readiness report reopens the port
    // and closes the old descriptor.
    Drain(pty.Master());
    // Sent before the reopen, so the later answer also shows that reopening keeps input that is
    // already waiting.
    ASSERT_TRUE(WriteAll(pty.Master(), RequestFrame(1, 6)));
    link->ReadNormalData();
    EXPECT_NE(classes::BADDISCRIPTOR, link->GetDescriptor());
    EXPECT_EQ(descriptors, testsupport::OpenDescriptorCount());
    // The waiting request is read from the new descriptor.
    manager.result = 7;
    link->ReadNormalData();
    EXPECT_EQ(Bytes({0xFF, 0x07, 0x06}), ReadBytes(pty.Master(), 3, milliseconds(500)));
    EXPECT_EQ(6, manager.lastArgument);

    const std::string text = log.Text();
    EXPECT_EQ(1, CountOccurrences(text, "Error writing file\n"));
    EXPECT_EQ(2, CountOccurrences(text, "of controller has been opened.\n"));
}

// Compares the flag words and control characters one by one, as a memcmp would also take in
// padding and fields not meant here.
bool SameSettings(const struct termios& a, const struct termios& b) {
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::equal(a.c_cc, a.c_cc + NCCS, b.c_cc);
}

TEST_F(CPrintControlTest, SettingsOfTheFirstOpenAreRestoredAfterReopens) {
    // This descriptor stays open beside the link's own, so the settings can still be read once the
    // link is gone.
    const int slave = ::open(pty.SlaveName().c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave, 0);
    struct termios original;
    ASSERT_EQ(0, ::tcgetattr(slave, &original));
    // Makes the settings differ clearly from raw mode. Otherwise the final comparison could pass
    // without anything being restored.
    original.c_lflag |= ICANON | ECHO;
    original.c_cc[VMIN] = 4;
    ASSERT_EQ(0, ::tcsetattr(slave, TCSANOW, &original));
    // tcsetattr reports success even if it applied only part of the request, so the reference is
    // what the terminal really holds.
    ASSERT_EQ(0, ::tcgetattr(slave, &original));

    ASSERT_NE(-1, link->OpenDescriptor());
    // The port is already raw at both reopens. Saving the settings again here would lose the
    // original ones.
    ASSERT_NE(-1, link->ReopenOnHangUp());
    ASSERT_NE(-1, link->ReopenOnError());
    struct termios raw;
    ASSERT_EQ(0, ::tcgetattr(slave, &raw));
    EXPECT_EQ(0u, raw.c_lflag & (ICANON | ECHO));
    link.reset();

    struct termios restored;
    ASSERT_EQ(0, ::tcgetattr(slave, &restored));
    ::close(slave);
    EXPECT_TRUE(SameSettings(original, restored));
}

TEST_F(CPrintControlTest, PortThatCannotBeOpened) {
    TempDir dir;
    link.reset(new classes::CPrintControl());
    // Initialize succeeds although the device does not exist; the failure shows only when the port
    // is opened.
    ASSERT_TRUE(link->Initialize(ControllerLine(dir.File("ttyNone"))));
    EXPECT_EQ(-1, link->OpenDescriptor());
    EXPECT_EQ(-1, link->ReopenOnInvalid());
    EXPECT_EQ(classes::BADDISCRIPTOR, link->GetDescriptor());
    EXPECT_EQ(2, CountOccurrences(log.Text(), "The port " + dir.File("ttyNone") +
                                                  " of controller not opened.\n"));
}

} // namespace
