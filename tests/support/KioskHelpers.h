// Helpers for the soak and fault tests: a whole simulated kiosk (daemon,
// pseudo-terminal line, blank directory, printer), a printer that is a named
// pipe with a reader that can stall, and the notifier as a child process.
#ifndef QUORPEL_TESTS_KIOSKHELPERS_H
#define QUORPEL_TESTS_KIOSKHELPERS_H

#include "TestSupport.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kiosktest {

// The daemon on a pseudo-terminal with a blank directory and a printer path
// inside one scratch directory. Members are released in reverse order: the
// daemon is stopped before the line closes and the pipe guard runs last.
class Kiosk {
public:
    Kiosk();
    Kiosk(const Kiosk&) = delete;
    Kiosk& operator=(const Kiosk&) = delete;

    const std::string& Blanks() const { return pvBlanks; }
    const std::string& Printer() const { return pvPrinter; }
    std::string Blank(int number) const;
    testsupport::Daemon& Process() { return pvDaemon; }
    int Line() const { return pvPty.Master(); }
    const std::string& DaemonLine() const { return pvPty.SlaveName(); }

    // Starts the daemon and waits until it has opened its controller port.
    bool Start(std::chrono::milliseconds timeout = std::chrono::seconds(60));
    // One request on the line; the result byte or -1 (see testsupport::Ask).
    int Ask(unsigned char command, unsigned char argument,
            std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    testsupport::FifoGuard pvFifo;
    testsupport::TempDir pvDir;
    std::string pvBlanks;
    std::string pvPrinter;
    testsupport::PtyPair pvPty;
    testsupport::Daemon pvDaemon;
};

// A printer that is a named pipe, made by the constructor, with a reader
// thread that keeps each job: the bytes from a writer's open to its close.
// The pipe has a read end from the constructor on, and the reader opens the
// next one before it closes the last, so a writer never finds the pipe without
// a reader and nothing written is lost. Two writers that follow each other
// before the reader sees the first one's end make one job. While held, the
// reader reads nothing, like a printer out of paper.
class FifoPrinter {
public:
    explicit FifoPrinter(const std::string& path);
    ~FifoPrinter();
    FifoPrinter(const FifoPrinter&) = delete;
    FifoPrinter& operator=(const FifoPrinter&) = delete;

    void Hold(bool held);
    // Jobs that have ended, empty ones (a writer that only opened) left out.
    std::vector<std::string> Jobs();
    // Waits until the job in progress holds at least count bytes.
    bool WaitForBytes(size_t count, std::chrono::milliseconds timeout);
    // Waits until count non-empty jobs have ended.
    bool WaitForJobs(size_t count, std::chrono::milliseconds timeout);
    // Waits until the pipe holds as much as it can: a writer's copy now waits
    // for the printer. Meant for a held printer.
    bool WaitUntilFull(std::chrono::milliseconds timeout);
    // How many bytes the pipe holds when full.
    size_t Capacity();

private:
    void pvRead();
    void pvWake();

    std::string pvPath;
    int pvWakeFd = -1;
    std::atomic<bool> pvHeld{false};
    std::atomic<bool> pvStop{false};
    std::mutex pvMutex;
    std::condition_variable pvChanged;
    int pvFd = -1; // the read end; replaced only by the reader, under pvMutex
    std::string pvCurrent;
    std::vector<std::string> pvJobs;
    std::thread pvThread;
};

// Runs build/quorpeld-notify with the notice word; its exit status.
int Notify(const std::string& word);

// Waits until the daemon has read everything sent on the line, then until the
// line has been quiet for quiet; discards what the daemon answered meanwhile.
bool SettleLine(const Kiosk& kiosk, std::chrono::milliseconds timeout,
                std::chrono::milliseconds quiet = std::chrono::milliseconds(1000));

// Waits until the pipe that fd is an end of holds as much as it can: a
// writer to it now waits for its reader.
bool WaitUntilPipeFull(int fd, std::chrono::milliseconds timeout);

// The open descriptors of the daemon, or -1 when it does not run.
int Descriptors(testsupport::Daemon& daemon);

} // namespace kiosktest

#endif
