#include "KioskHelpers.h"

#include "ControllerHelpers.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <stdexcept>

extern char** environ;

namespace kiosktest {

using namespace std::chrono_literals;

// Just the blank directory is made. The printer path is only a name, so a pipe or a file can be
// put there before Start.
Kiosk::Kiosk() : pvBlanks(pvDir.File("blanks")), pvPrinter(pvDir.File("printer")) {
    if (::mkdir(pvBlanks.c_str(), 0755) != 0) {
        throw std::runtime_error("cannot make " + pvBlanks);
    }
}

std::string Kiosk::Blank(int number) const {
    char name[32];
    // Three digits are the least width: 7 gives /blank_007.prn and 1000 gives /blank_1000.prn. Any
    // int fits the buffer.
    std::snprintf(name, sizeof name, "/blank_%03d.prn", number);
    return pvBlanks + name;
}

bool Kiosk::Start(std::chrono::milliseconds timeout) {
    // The daemon opens its printer, never creates it: a test that has not made
    // one (a named pipe, say) prints into an empty file.
    if (!testsupport::FileExists(pvPrinter)) {
        testsupport::WriteFile(pvPrinter, "");
    }
    pvDaemon.Start({"-c", pvPty.SlaveName(), "-p", pvPrinter, "-s", pvBlanks});
    return pvDaemon.WaitFor("The port " + pvPty.SlaveName() + " of controller has been opened.\n",
                            timeout);
}

int Kiosk::Ask(unsigned char command, unsigned char argument, std::chrono::milliseconds timeout) {
    return testsupport::Ask(pvPty.Master(), command, argument, timeout);
}

namespace {

// The printer's read ends: opened at once, with or without a writer.
const int kReadEndFlags = O_RDONLY | O_NONBLOCK | O_CLOEXEC;

} // namespace

FifoPrinter::FifoPrinter(const std::string& path) : pvPath(path) {
    if (::mkfifo(path.c_str(), 0600) != 0) {
        throw std::runtime_error("cannot make the printer pipe " + path);
    }
    pvFd = ::open(path.c_str(), kReadEndFlags);
    pvWakeFd = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (pvFd < 0 || pvWakeFd < 0) {
        ::close(pvFd);
        ::close(pvWakeFd);
        throw std::runtime_error("cannot open the printer pipe " + path);
    }
    pvThread = std::thread(&FifoPrinter::pvRead, this);
}

FifoPrinter::~FifoPrinter() {
    pvStop = true;
    pvWake();
    pvThread.join();
    ::close(pvFd);
    ::close(pvWakeFd);
}

void FifoPrinter::Hold(bool held) {
    pvHeld = held;
    pvWake();
}

void FifoPrinter::pvWake() {
    const uint64_t one = 1;
    // Fails only when the counter is full, and then the reader wakes anyway.
    const ssize_t written = ::write(pvWakeFd, &one, sizeof one);
    static_cast<void>(written);
}

// The reader waits for bytes or a writer's close on the read end, and for
// Hold, Stop or the destructor on the wake descriptor; while held, only for
// the latter. A read of nothing (no writer and the pipe empty) ends the job.
// A read end whose writers have gone reports a hang-up until the next writer
// comes, so it is replaced then, the next one opened before the last closes.
void FifoPrinter::pvRead() {
    char buffer[4096];
    while (!pvStop) {
        const bool held = pvHeld;
        struct pollfd items[2] = {{pvWakeFd, POLLIN, 0}, {pvFd, POLLIN, 0}};
        if (::poll(items, held ? 1 : 2, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        if ((items[0].revents & POLLIN) != 0) {
            uint64_t count = 0;
            const ssize_t got = ::read(pvWakeFd, &count, sizeof count);
            static_cast<void>(got);
            continue;
        }
        if (held || items[1].revents == 0) {
            continue;
        }
        for (;;) {
            if (pvHeld || pvStop) {
                break;
            }
            const ssize_t got = ::read(pvFd, buffer, sizeof buffer);
            if (got > 0) {
                std::lock_guard<std::mutex> lock(pvMutex);
                pvCurrent.append(buffer, static_cast<size_t>(got));
                pvChanged.notify_all();
                continue;
            }
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got < 0 && errno == EAGAIN) {
                break; // a writer is open and has sent nothing more yet
            }
            if (got < 0) {
                return;
            }
            const int next = ::open(pvPath.c_str(), kReadEndFlags);
            if (next < 0) {
                return;
            }
            std::lock_guard<std::mutex> lock(pvMutex);
            ::close(pvFd);
            pvFd = next;
            if (!pvCurrent.empty()) {
                pvJobs.push_back(pvCurrent);
                pvCurrent.clear();
            }
            pvChanged.notify_all();
            break;
        }
    }
}

std::vector<std::string> FifoPrinter::Jobs() {
    std::lock_guard<std::mutex> lock(pvMutex);
    return pvJobs;
}

bool FifoPrinter::WaitForBytes(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(pvMutex);
    return pvChanged.wait_for(lock, timeout, [&] { return pvCurrent.size() >= count; });
}

bool FifoPrinter::WaitForJobs(size_t count, std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> lock(pvMutex);
    return pvChanged.wait_for(lock, timeout, [&] { return pvJobs.size() >= count; });
}

size_t FifoPrinter::Capacity() {
    std::lock_guard<std::mutex> lock(pvMutex);
    const int capacity = ::fcntl(pvFd, F_GETPIPE_SZ);
    return capacity > 0 ? static_cast<size_t>(capacity) : 0;
}

bool FifoPrinter::WaitUntilFull(std::chrono::milliseconds timeout) {
    // A read end of its own that never reads: the reader's may be replaced.
    const int fd = ::open(pvPath.c_str(), kReadEndFlags);
    const bool full = fd >= 0 && WaitUntilPipeFull(fd, timeout);
    ::close(fd);
    return full;
}

int Notify(const std::string& word) {
    const std::string program = std::string(QUORPEL_BUILD_DIR) + "/quorpeld-notify";
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(word.c_str()),
                               nullptr};
    pid_t pid = -1;
    // With no file actions, the child shares this process's standard streams.
    if (::posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) {
        return -1;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR) {
            return -1;
        }
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool SettleLine(const Kiosk& kiosk, std::chrono::milliseconds timeout,
                std::chrono::milliseconds quiet) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // An error (-1) counts as input still unread, so a line that cannot be opened ends in false at
    // the deadline. Draining in the loop keeps a full line from blocking the daemon's answers and,
    // with them, its reading.
    while (testsupport::PendingInput(kiosk.DaemonLine()) != 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        testsupport::Drain(kiosk.Line());
        std::this_thread::sleep_for(10ms);
    }
    // Each answer starts the quiet period anew. The deadline is checked after input only, so the
    // last quiet period may run past it.
    for (;;) {
        struct pollfd item = {kiosk.Line(), POLLIN, 0};
        const int ready = ::poll(&item, 1, static_cast<int>(quiet.count()));
        if (ready == 0) {
            return true;
        }
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        testsupport::Drain(kiosk.Line());
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
    }
}

bool WaitUntilPipeFull(int fd, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        const int capacity = ::fcntl(fd, F_GETPIPE_SZ);
        int pending = 0;
        if (capacity > 0 && ::ioctl(fd, FIONREAD, &pending) == 0 && pending >= capacity) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        // Nothing tells when a pipe has become full: its level is looked at.
        std::this_thread::sleep_for(2ms);
    }
}

int Descriptors(testsupport::Daemon& daemon) {
    return daemon.Running() ? daemon.OpenDescriptors() : -1;
}

} // namespace kiosktest
