/*
 * Exercises the daemon's command pipe end to end: text written to the path comes out as numbered
 * commands, log lines or a dropped channel. A Writer puts bytes into the pipe, one multiplexer
 * wait makes the channel read them and reopen its read end on hang-up, and the RecordingManager
 * keeps what was passed on. The fixture tests need that order: pipe created, read end watched,
 * writer opened, then a wait. The plain tests build the channel themselves to check how it treats
 * what already lies at the path and what it leaves behind.
 */
#include "classes/CStorageControl.h"

#include "classes/CCommandManager.h"
#include "classes/CSelectSource.h"

#include "BlankTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace {

using classes::CStorageControl;
using testsupport::CountOccurrences;
using testsupport::kFifoPath;

// Command number first, argument second: a "mount" notice is recorded as {5, 0}.
typedef std::vector<std::pair<unsigned int, int>> Calls;

// The receiving end of the commands: remembers every command it is given.
class RecordingManager : public classes::CCommandManager {
public:
    int CommandProcess(const unsigned int& command, const int& argument) override {
        calls.emplace_back(command, argument);
        return 0;
    }
    Calls calls;
};

// A writer of the pipe: opens it, writes text in one write and, unless told to
// stay, closes it again.
class Writer {
public:
    // With O_NONBLOCK a write-only open of a pipe without a reader fails instead of blocking, so a
    // channel that lost its read end shows up here as a failed expectation rather than a hung
    // test.
    explicit Writer(const std::string& text, bool stay = false)
        : pvFd(::open(kFifoPath, O_WRONLY | O_NONBLOCK | O_CLOEXEC)) {
        EXPECT_GE(pvFd, 0) << std::strerror(errno);
        // An empty text skips the write, so the reader sees a bare hang-up with no data.
        if (!text.empty()) {
            EXPECT_EQ(static_cast<ssize_t>(text.size()), ::write(pvFd, text.data(), text.size()));
        }
        if (!stay) {
            Close();
        }
    }
    ~Writer() { Close(); }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;
    void Close() {
        // Resetting the number makes a second call harmless: the destructor also runs after an
        // explicit close, when the number may already belong to another file.
        if (pvFd >= 0) {
            ::close(pvFd);
            pvFd = -1;
        }
    }

private:
    int pvFd;
};

const char kOpened[] =
    "CStorageControl::pvFIFOOpen: The FIFO file /tmp/quorpeld has been opened.\n";
const char kNotOpened[] = "CStorageControl::pvFIFOOpen: The FIFO file has not been opened.\n";
const char kUnknown[] = "CStorageControl::ReadNormalData: Unknown command\n";
// Has no line end because the tests append the text they expect to be shown.
const char kReceive[] = "CStorageControl::ReadNormalData: Receive command ";

// A channel set up as the daemon does it: pipe created, read end watched by a
// multiplexer, commands going to a recording manager.
class StorageControlTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The pipe must exist before AddSource, which opens the descriptor at once.
        ASSERT_TRUE(control->Initialize());
        ASSERT_TRUE(select.AddSource(control.get()));
        control->SetCommandManager(&manager);
    }
    // Serves what the writers left in the pipe: one wait of the multiplexer.
    void Serve() { EXPECT_TRUE(select.WaitCommand()); }

    // Members are destroyed in reverse order: the multiplexer goes before the channel it watches,
    // and the channel before the manager it was given.
    testsupport::FifoGuard guard;
    RecordingManager manager;
    std::unique_ptr<CStorageControl> control{new CStorageControl()};
    classes::CSelectSource select{1};
};

TEST_F(StorageControlTest, NoticesBecomeCommandsAndAnythingElseIsUnknown) {
    const std::string filler(256, 'x');
    // A notice must match to the byte, line end included. The text with a trailing NUL is built
    // with an explicit length of 7, since a plain literal would stop at the NUL and equal the
    // valid notice.
    const struct {
        std::string text;
        Calls calls;
    } cases[] = {
        {"mount\n", {{5, 0}}},
        {"umount\n", {{6, 0}}},
        {"mount", {}},
        {"MOUNT\n", {}},
        {"Umount\n", {}},
        {"mount\n  ", {}},
        {"mount \n", {}},
        {std::string("mount\n\0", 7), {}},
        {"mount\numount\n", {}},
        {"a notice much longer than twenty characters\n", {}},
        // Only the last read of up to 256 bytes counts.
        {filler + "umount\n", {{6, 0}}},
        {filler + filler + "mount\n", {{5, 0}}},
        {"mount\n" + filler.substr(6) + "garbage", {}},
        // The read after a full buffer finds the writer gone: an empty text.
        {filler, {}},
    };
    // The passes share one channel, so a writer can open the pipe only because the previous pass
    // ended with a reopened read end.
    for (const auto& notice : cases) {
        SCOPED_TRACE("notice \"" + notice.text + "\"");
        manager.calls.clear();
        testsupport::LogCapture log;
        Writer writer(notice.text);
        Serve();
        EXPECT_EQ(notice.calls, manager.calls);
        const std::string text = log.Text();
        // A notice gives either a command or one "unknown" line, not both.
        EXPECT_EQ(notice.calls.empty() ? 1 : 0, CountOccurrences(text, kUnknown));
        // Drops the full 256-byte reads: 263 bytes give 263 / 256 * 256 = 256, leaving "umount\n";
        // exactly 256 bytes leave an empty text.
        const std::string last = notice.text.substr(notice.text.size() / 256 * 256);
        // Going through c_str() cuts the text at a NUL, and the log shows at most 20 characters:
        // "a notice much longer".
        const std::string shown = std::string(last.c_str()).substr(0, 20);
        EXPECT_EQ(1, CountOccurrences(text, kReceive + shown + "\n"));
        // The hang-up that came with the data gave a fresh read end.
        EXPECT_NE(classes::BADDISCRIPTOR, control->GetDescriptor());
        EXPECT_EQ(1u, select.GetSourceCount());
    }
}

TEST_F(StorageControlTest, FullBufferWithTheWriterStillThereIsAReadFailure) {
    testsupport::LogCapture log;
    // 512 bytes fill two reads, so a third follows. The pipe is then empty but still has a writer,
    // which makes that read fail instead of reporting the end of the data.
    Writer writer(std::string(512, 'x'), true);
    Serve();
    const std::string text = log.Text();
    EXPECT_EQ(1, CountOccurrences(text, "CStorageControl::ReadNormalData: Read command failure\n"));
    EXPECT_EQ(0, CountOccurrences(text, kReceive));
    writer.Close();
    // This wait handles the hang-up alone, before the next writer proves that the channel still
    // works.
    Serve();
    Writer notice("mount\n");
    Serve();
    EXPECT_EQ(Calls({{5, 0}}), manager.calls);
}

TEST_F(StorageControlTest, WritersThatWriteNothingOnlyReopenTheReadEnd) {
    testsupport::LogCapture log;
    const int descriptors = testsupport::OpenDescriptorCount();
    const int rounds = 50;
    for (int round = 0; round < rounds; ++round) {
        Writer writer("");
        Serve();
    }
    // An equal count after 50 reopenings shows that the old read end is closed every time.
    EXPECT_EQ(descriptors, testsupport::OpenDescriptorCount());
    const std::string text = log.Text();
    EXPECT_EQ(rounds, CountOccurrences(text, kOpened));
    EXPECT_EQ(0, CountOccurrences(text, "CStorageControl::ReadNormalData"));
    EXPECT_TRUE(manager.calls.empty());
    Writer writer("umount\n");
    Serve();
    EXPECT_EQ(Calls({{6, 0}}), manager.calls);
}

TEST_F(StorageControlTest, PipeReplacedByALinkWhileRunningDropsTheChannel) {
    testsupport::LogCapture log;
    testsupport::TempDir elsewhere;
    const std::string target = elsewhere.File("fifo");
    ASSERT_EQ(0, ::mkfifo(target.c_str(), 0666));
    // Opened while the path still names the watched pipe; after the swap the same open would
    // follow the link to the other pipe.
    Writer writer("", true);
    ASSERT_EQ(0, ::unlink(kFifoPath));
    ASSERT_EQ(0, ::symlink(target.c_str(), kFifoPath));
    // Hanging up the old pipe is what makes the channel reopen by path and meet the link. The link
    // leads to a real pipe, yet it is refused.
    writer.Close();
    Serve();
    EXPECT_EQ(1, CountOccurrences(log.Text(), kNotOpened));
    EXPECT_EQ(classes::BADDISCRIPTOR, control->GetDescriptor());
    EXPECT_EQ(0u, select.GetSourceCount());
}

TEST(StorageControl, SomethingOtherThanAPipeAtThePathIsNotOpened) {
    testsupport::FifoGuard guard;
    testsupport::TempDir elsewhere;
    const std::string fifo = elsewhere.File("fifo");
    const std::string file = elsewhere.File("file");
    ASSERT_EQ(0, ::mkfifo(fifo.c_str(), 0666));
    testsupport::WriteFile(file, "mount\n");
    const struct {
        const char* what;
        std::string target; // of a symbolic link; empty: a regular file at the path
    } cases[] = {{"link to a pipe", fifo}, {"link to a file", file}, {"regular file", ""}};
    for (const auto& place : cases) {
        SCOPED_TRACE(place.what);
        if (place.target.empty()) {
            testsupport::WriteFile(kFifoPath, "mount\n");
        } else {
            ASSERT_EQ(0, ::symlink(place.target.c_str(), kFifoPath));
        }
        testsupport::LogCapture log;
        {
            CStorageControl control;
            classes::CSelectSource select(1);
            EXPECT_FALSE(select.AddSource(&control));
            EXPECT_EQ(classes::BADDISCRIPTOR, control.GetDescriptor());
        }
        EXPECT_EQ(1, CountOccurrences(log.Text(), kNotOpened));
        // The next case depends on this removal too, as symlink() fails on an existing path.
        EXPECT_FALSE(testsupport::FileExists(kFifoPath));
        // Removing the path takes away the link and leaves its target in place.
        EXPECT_TRUE(testsupport::FileExists(place.target.empty() ? file : place.target));
    }
}

TEST(StorageControl, ExistingPathFailsInitializeAndIsRemovedAtDestruction) {
    testsupport::FifoGuard guard;
    testsupport::LogCapture log;
    for (const bool stalePipe : {true, false}) {
        SCOPED_TRACE(stalePipe ? "stale pipe" : "regular file");
        if (stalePipe) {
            ASSERT_EQ(0, ::mkfifo(kFifoPath, 0600));
        } else {
            testsupport::WriteFile(kFifoPath, "");
        }
        {
            CStorageControl control;
            // Even a leftover pipe counts as a failure; it is not taken over.
            EXPECT_FALSE(control.Initialize());
        }
        EXPECT_FALSE(testsupport::FileExists(kFifoPath));
        // Created in the same pass to show that the path is free again; its own destruction clears
        // the path for the next pass.
        CStorageControl next;
        EXPECT_TRUE(next.Initialize());
    }
    // One line per pass, both from the second channel: the failed attempts do not report a
    // creation.
    EXPECT_EQ(
        2, CountOccurrences(log.Text(),
                            "CStorageControl::Initialize: The FIFO channel has been created.\n"));
}

TEST(StorageControl, PipeIsCreatedForEveryoneAndRemovedWithTheChannel) {
    testsupport::FifoGuard guard;
    testsupport::LogCapture log;
    const int descriptors = testsupport::OpenDescriptorCount();
    // A cleared mask lets the full mode through; a mask of 022 would reduce 0666 to 0644.
    const mode_t savedMask = ::umask(0);
    {
        CStorageControl control;
        EXPECT_TRUE(control.Initialize());
        ::umask(savedMask);
        struct stat status;
        // lstat() looks at the entry itself, so a link to a pipe would not pass.
        ASSERT_EQ(0, ::lstat(kFifoPath, &status));
        EXPECT_TRUE(S_ISFIFO(status.st_mode));
        EXPECT_EQ(0666u, status.st_mode & 0777u);
        // With no writer yet the open does not wait for one.
        EXPECT_NE(classes::BADDISCRIPTOR, control.OpenDescriptor());
        // The channel holds one descriptor, its read end.
        EXPECT_EQ(descriptors + 1, testsupport::OpenDescriptorCount());
    }
    ::umask(savedMask);
    EXPECT_FALSE(testsupport::FileExists(kFifoPath));
    EXPECT_EQ(descriptors, testsupport::OpenDescriptorCount());
    EXPECT_EQ(1, CountOccurrences(log.Text(), kOpened));
}

} // namespace
