// The descriptor multiplexer over real pipes, socketpairs and FIFOs: dispatch
// order, recovery after hang-up, error and invalid descriptors, the rebuild of
// the poll list, the waiting indicator and an interrupted wait.
#include "classes/CSelectSource.h"
#include "BlankTestSupport.h"
#include "LogCapture.h"
#include "TestSupport.h"
#include "sys/CLog.h"
#include "sys/CSignalGuard.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using Calls = std::vector<std::string>;

// A command source that records every call the multiplexer makes, in order.
class RecordingSource : public classes::ICommandSource {
public:
    RecordingSource(std::string name, Calls& calls, int descriptor)
        : pvName(std::move(name)), pvCalls(calls), pvInitial(descriptor) {}
    ~RecordingSource() override {
        if (ptCommandDescriptor != classes::BADDISCRIPTOR) {
            ::close(ptCommandDescriptor);
        }
    }

    // What a recovery does; by default the source gives up (its descriptor
    // stays open until the source ends).
    std::function<int(RecordingSource&)> recover = [](RecordingSource&) { return -1; };

    int OpenDescriptor() override {
        pvCalls.push_back(pvName + ":open");
        ptCommandDescriptor = pvInitial;
        return pvInitial;
    }
    void ReadNormalData() override {
        char buffer[256];
        const ssize_t got = ::read(ptCommandDescriptor, buffer, sizeof buffer);
        pvCalls.push_back(
            pvName + ":read:" + (got > 0 ? std::string(buffer, static_cast<size_t>(got)) : ""));
    }
    void ReadPrioritData() override { pvCalls.push_back(pvName + ":readPriority"); }
    void ReadHightData() override { pvCalls.push_back(pvName + ":readHigh"); }
    void WriteNormalData() override { pvCalls.push_back(pvName + ":write"); }
    void WritePrioritData() override { pvCalls.push_back(pvName + ":writePriority"); }
    int ReopenOnError() override {
        pvCalls.push_back(pvName + ":error");
        return recover(*this);
    }
    int ReopenOnHangUp() override {
        pvCalls.push_back(pvName + ":hangup");
        return recover(*this);
    }
    int ReopenOnInvalid() override {
        pvCalls.push_back(pvName + ":invalid");
        return recover(*this);
    }

    // Closes the old descriptor and takes next as the new one.
    int Replace(int next) {
        if (ptCommandDescriptor != classes::BADDISCRIPTOR) {
            ::close(ptCommandDescriptor);
        }
        ptCommandDescriptor = next;
        return next;
    }
    // Forgets the descriptor without closing it (the test closed it already).
    void Forget() { ptCommandDescriptor = classes::BADDISCRIPTOR; }

private:
    std::string pvName;
    Calls& pvCalls;
    int pvInitial;
};

struct Pipe {
    int read = -1;
    int write = -1;
    Pipe() {
        int fds[2];
        if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
            read = fds[0];
            write = fds[1];
        }
    }
    void CloseWrite() {
        if (write >= 0) {
            ::close(write);
            write = -1;
        }
    }
};

void Put(int fd, const std::string& text) {
    ASSERT_EQ(static_cast<ssize_t>(text.size()), ::write(fd, text.data(), text.size()));
}

bool IsOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

// Every test leaves the descriptor count and the log as it found them.
class SelectSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(testsupport::LogIsFresh());
        pvDescriptors = testsupport::OpenDescriptorCount();
    }
    void TearDown() override {
        EXPECT_EQ(pvDescriptors, testsupport::OpenDescriptorCount()) << "descriptor leaked";
        EXPECT_TRUE(testsupport::LogIsFresh());
    }

private:
    int pvDescriptors = 0;
};

TEST_F(SelectSourceTest, ReadyDescriptorsAreReadInAscendingOrderAndNotClosedByTheMultiplexer) {
    Calls calls;
    Pipe low;
    Pipe high;
    ASSERT_LT(low.read, high.read);
    RecordingSource lowSource("low", calls, low.read);
    RecordingSource highSource("high", calls, high.read);
    RecordingSource closedSource("none", calls, -1);
    {
        classes::CSelectSource multiplexer(0);
        // Registered in the other order: the walk follows descriptor numbers.
        ASSERT_TRUE(multiplexer.AddSource(&highSource));
        ASSERT_TRUE(multiplexer.AddSource(&lowSource));
        EXPECT_FALSE(multiplexer.AddSource(&closedSource));
        EXPECT_EQ(2u, multiplexer.GetSourceCount());
        Put(high.write, "H");
        Put(low.write, "L");
        EXPECT_TRUE(multiplexer.WaitCommand());
        EXPECT_EQ((Calls{"high:open", "low:open", "none:open", "low:read:L", "high:read:H"}),
                  calls);

        // Everything was consumed: nothing more to dispatch.
        calls.clear();
        EXPECT_TRUE(multiplexer.WaitCommand());
        EXPECT_EQ(Calls{}, calls);
    }
    // The multiplexer is gone; descriptors and sources are still the sources'.
    EXPECT_TRUE(IsOpen(low.read));
    EXPECT_TRUE(IsOpen(high.read));
    low.CloseWrite();
    high.CloseWrite();
}

TEST_F(SelectSourceTest, DataAndHangUpTogetherAreReadFirstAndThenTheSourceReopens) {
    Calls calls;
    Pipe first;
    Pipe second;
    RecordingSource source("src", calls, first.read);
    source.recover = [&second](RecordingSource& self) { return self.Replace(second.read); };
    classes::CSelectSource multiplexer(0);
    ASSERT_TRUE(multiplexer.AddSource(&source));

    Put(first.write, "tail");
    first.CloseWrite();
    EXPECT_TRUE(multiplexer.WaitCommand());
    EXPECT_EQ((Calls{"src:open", "src:read:tail", "src:hangup"}), calls);
    EXPECT_FALSE(IsOpen(first.read));
    EXPECT_EQ(1u, multiplexer.GetSourceCount());

    // The new descriptor is watched in place of the old one.
    calls.clear();
    Put(second.write, "more");
    EXPECT_TRUE(multiplexer.WaitCommand());
    EXPECT_EQ((Calls{"src:read:more"}), calls);
    second.CloseWrite();
}

TEST_F(SelectSourceTest, EachFailureKindCallsOneRecoveryAndAGivingUpSourceIsDropped) {
    testsupport::TempDir dir;
    // An idle wait shows on the console: that tells a wait that watched nothing
    // from one that returned at once for a forgotten descriptor.
    sys::CLogPtr log = sys::CLog::GetInstance();
    log->SetLevel(LOG_DEBUG);
    testsupport::StdCapture capture;
    log->SetLogConsole(1024);
    const std::string idle = "CSelectSource::WaitCommand: Wait command ";
    struct Case {
        const char* name;
        // Makes the descriptor for the source and the condition it will report;
        // returns what must be closed afterwards (besides the source's own).
        std::function<std::vector<int>(int& sourceFd)> prepare;
        bool closedBehindItsBack;
        Calls expected;
    };
    const std::string fifoPath = dir.File("fifo");
    const Case cases[] = {
        {"pipe writer gone",
         [](int& fd) {
             Pipe p;
             p.CloseWrite();
             fd = p.read;
             return std::vector<int>{};
         },
         false,
         {"src:hangup"}},
        {"socket peer gone",
         [](int& fd) {
             int fds[2];
             ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
             ::close(fds[1]);
             fd = fds[0];
             return std::vector<int>{};
         },
         false,
         {"src:read:", "src:hangup"}},
        {"FIFO writer gone",
         [&fifoPath](int& fd) {
             ::mkfifo(fifoPath.c_str(), 0600);
             fd = ::open(fifoPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
             ::close(::open(fifoPath.c_str(), O_WRONLY | O_CLOEXEC));
             ::unlink(fifoPath.c_str());
             return std::vector<int>{};
         },
         false,
         {"src:hangup"}},
        {"pipe reader gone",
         [](int& fd) {
             Pipe p;
             ::close(p.read);
             fd = p.write;
             return std::vector<int>{};
         },
         false,
         {"src:error"}},
        {"descriptor closed",
         [](int& fd) {
             Pipe p;
             fd = p.read;
             return std::vector<int>{p.write};
         },
         true,
         {"src:invalid"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Calls calls;
        int fd = -1;
        const std::vector<int> others = c.prepare(fd);
        ASSERT_GE(fd, 0);
        RecordingSource source("src", calls, fd);
        classes::CSelectSource multiplexer(0);
        ASSERT_TRUE(multiplexer.AddSource(&source));
        if (c.closedBehindItsBack) {
            // The descriptor goes away while the multiplexer still watches it.
            ::close(fd);
            source.Forget();
        }
        calls.clear();
        EXPECT_TRUE(multiplexer.WaitCommand());
        EXPECT_EQ(c.expected, calls);
        EXPECT_EQ(0u, multiplexer.GetSourceCount());

        // The condition persists, but the old descriptor is no longer watched:
        // the next wait has nothing to poll and simply times out.
        calls.clear();
        const int idleBefore = testsupport::CountOccurrences(capture.Out(), idle);
        EXPECT_TRUE(multiplexer.WaitCommand());
        EXPECT_EQ(Calls{}, calls);
        EXPECT_EQ(idleBefore + 1, testsupport::CountOccurrences(capture.Out(), idle));
        for (int other : others) {
            ::close(other);
        }
    }
}

TEST_F(SelectSourceTest, ARecoveryReturningTheSameNumberIsReEntered) {
    Calls calls;
    int first[2];
    int second[2];
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, first));
    ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, second));
    const int number = first[0];
    RecordingSource source("src", calls, number);
    source.recover = [&second, number](RecordingSource&) {
        // Reopen onto the very same descriptor number.
        ::dup2(second[0], number);
        ::close(second[0]);
        return number;
    };
    classes::CSelectSource multiplexer(0);
    ASSERT_TRUE(multiplexer.AddSource(&source));
    ::close(first[1]);
    EXPECT_TRUE(multiplexer.WaitCommand());
    EXPECT_EQ((Calls{"src:open", "src:read:", "src:hangup"}), calls);
    EXPECT_EQ(1u, multiplexer.GetSourceCount());

    calls.clear();
    Put(second[1], "again");
    EXPECT_TRUE(multiplexer.WaitCommand());
    EXPECT_EQ((Calls{"src:read:again"}), calls);
    ::close(second[1]);
}

TEST_F(SelectSourceTest, TheWalkEndsAfterARebuildAndTheNextWaitServesTheRest) {
    Calls calls;
    Pipe low;
    Pipe high;
    Pipe replacement;
    ASSERT_LT(low.read, high.read);
    RecordingSource lowSource("low", calls, low.read);
    RecordingSource highSource("high", calls, high.read);
    lowSource.recover = [&replacement](RecordingSource& self) {
        return self.Replace(replacement.read);
    };
    classes::CSelectSource multiplexer(0);
    ASSERT_TRUE(multiplexer.AddSource(&lowSource));
    ASSERT_TRUE(multiplexer.AddSource(&highSource));
    calls.clear();

    low.CloseWrite();
    Put(high.write, "waiting");
    EXPECT_TRUE(multiplexer.WaitCommand());
    EXPECT_EQ((Calls{"low:hangup"}), calls);

    // Readiness is level-triggered: the next wait reports the pending data.
    calls.clear();
    EXPECT_TRUE(multiplexer.WaitCommand());
    EXPECT_EQ((Calls{"high:read:waiting"}), calls);

    // A rebuild at the last entry ends nothing early: entries before it were
    // served in the same pass. This time the source gives up.
    ASSERT_LT(high.read, replacement.read);
    lowSource.recover = [](RecordingSource&) { return -1; };
    calls.clear();
    Put(high.write, "h");
    replacement.CloseWrite();
    EXPECT_TRUE(multiplexer.WaitCommand());
    EXPECT_EQ((Calls{"high:read:h", "low:hangup"}), calls);
    EXPECT_EQ(1u, multiplexer.GetSourceCount());
    high.CloseWrite();
}

TEST_F(SelectSourceTest, AnIdleWaitTurnsTheIndicatorOnlyWithTheConsoleSink) {
    sys::CLogPtr log = sys::CLog::GetInstance();
    log->SetLevel(LOG_DEBUG);
    classes::CSelectSource multiplexer(0); // an empty list: poll() only times out
    EXPECT_TRUE(multiplexer.WaitCommand());
    testsupport::StdCapture capture;
    log->SetLogConsole(1024);
    EXPECT_EQ("", capture.Out()); // nothing was held for the console

    const int turns = 6;
    for (int i = 0; i < turns; ++i) {
        EXPECT_TRUE(multiplexer.WaitCommand());
    }
    const std::string out = capture.Out();
    EXPECT_EQ("", capture.Err());
    const std::string marker = " CSelectSource::WaitCommand: Wait command ";
    EXPECT_EQ(turns, testsupport::CountOccurrences(out, marker));
    EXPECT_EQ(turns, testsupport::CountOccurrences(out, "NOTICE : "));
    EXPECT_EQ(std::string::npos, out.find('\n'));
    std::string symbols;
    for (size_t at = out.find(marker); at != std::string::npos; at = out.find(marker, at + 1)) {
        const size_t symbol = at + marker.size();
        ASSERT_LT(symbol + 1, out.size());
        EXPECT_EQ('\r', out[symbol + 1]);
        symbols += out[symbol];
    }
    const std::string cycle = "\\|/-\\|/-\\|";
    const size_t start = cycle.find(symbols[0]);
    ASSERT_NE(std::string::npos, start) << symbols;
    EXPECT_EQ(cycle.substr(start, turns), symbols);
}

void Ignore(int) {}

TEST_F(SelectSourceTest, ASignalDuringTheWaitGivesFalseAndOneErrorLine) {
    sys::CLogPtr log = sys::CLog::GetInstance();
    log->SetLevel(LOG_DEBUG);
    Calls calls;
    Pipe quiet;
    RecordingSource source("src", calls, quiet.read);
    sys::CSignalGuard<SIGUSR1> guard(&Ignore, 0);
    classes::CSelectSource multiplexer(60);
    ASSERT_TRUE(multiplexer.AddSource(&source));
    calls.clear();

    testsupport::StdCapture capture;
    log->SetLogConsole(1024);
    // Keep knocking until the wait has been interrupted; knocks that land
    // before poll() starts are simply absorbed by the handler.
    std::atomic<bool> done(false);
    const pthread_t waiter = ::pthread_self();
    std::thread knocker([&done, waiter] {
        while (!done) {
            ::pthread_kill(waiter, SIGUSR1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
    });
    const bool result = multiplexer.WaitCommand();
    done = true;
    knocker.join();

    EXPECT_FALSE(result);
    EXPECT_EQ(Calls{}, calls);
    EXPECT_EQ(1u, multiplexer.GetSourceCount());
    const std::string err = capture.Err();
    EXPECT_EQ(1, testsupport::CountOccurrences(
                     err, " CSelectSource::WaitCommand: Error wait descriptor of file\n"));
    EXPECT_EQ(0u, err.find("ERR    : ")) << err;
    quiet.CloseWrite();
}

volatile bool gStopped = false;
void Stop(int) {
    gStopped = true;
}

// A stop signal that comes just before the wait (here: while it is held back,
// as the daemon holds it outside its waits) ends the wait at once instead of
// after its time-out.
TEST_F(SelectSourceTest, AStopSignalPendingBeforeTheWaitEndsItAtOnce) {
    for (const int signal : {SIGINT, SIGQUIT, SIGTERM}) {
        SCOPED_TRACE(signal);
        Calls calls;
        Pipe quiet;
        RecordingSource source("src", calls, quiet.read);
        struct sigaction action = {};
        action.sa_handler = &Stop;
        struct sigaction previous = {};
        ASSERT_EQ(0, ::sigaction(signal, &action, &previous));
        classes::CSelectSource multiplexer(30);
        ASSERT_TRUE(multiplexer.AddSource(&source));
        gStopped = false;
        bool result = true;
        std::chrono::steady_clock::duration took{};
        {
            sys::CStopSignalBlock block;
            ASSERT_EQ(0, ::raise(signal));
            EXPECT_FALSE(gStopped); // pending, not yet handled
            testsupport::LogCapture log;
            const auto start = std::chrono::steady_clock::now();
            result = multiplexer.WaitCommand();
            took = std::chrono::steady_clock::now() - start;
            EXPECT_EQ(1,
                      testsupport::CountOccurrences(log.Text(), "Error wait descriptor of file\n"));
        }
        ::sigaction(signal, &previous, nullptr);
        EXPECT_TRUE(gStopped);
        EXPECT_FALSE(result);
        EXPECT_LT(took, std::chrono::seconds(1));
        quiet.CloseWrite();
    }
}

} // namespace
