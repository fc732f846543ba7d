#include "KioskHelpers.h"

#include "ControllerHelpers.h"

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <stdexcept>

extern char** environ;

namespace kiosktest {

using namespace std::chrono_literals;

Kiosk::Kiosk() : pvBlanks(pvDir.File("blanks")), pvPrinter(pvDir.File("printer")) {
    if (::mkdir(pvBlanks.c_str(), 0755) != 0) {
        throw std::runtime_error("cannot make " + pvBlanks);
    }
}

std::string Kiosk::Blank(int number) const {
    char name[32];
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

FifoPrinter::FifoPrinter(const std::string& path) : pvPath(path) {
    if (::mkfifo(path.c_str(), 0600) != 0) {
        throw std::runtime_error("cannot make the printer pipe " + path);
    }
    pvThread = std::thread(&FifoPrinter::pvRead, this);
}

FifoPrinter::~FifoPrinter() {
    pvStop = true;
    pvHeld = false;
    // Wakes the reader if it waits in open() for a writer.
    const int wake = ::open(pvPath.c_str(), O_WRONLY | O_NONBLOCK);
    if (wake >= 0) {
        ::close(wake);
    }
    pvThread.join();
}

void FifoPrinter::pvRead() {
    while (!pvStop) {
        const int fd = ::open(pvPath.c_str(), O_RDONLY);
        if (fd < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        for (;;) {
            if (pvHeld && !pvStop) {
                std::this_thread::sleep_for(5ms);
                continue;
            }
            char buffer[4096];
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
            if (got < 0 && errno == EINTR) {
                continue;
            }
            if (got <= 0) {
                break;
            }
            std::lock_guard<std::mutex> lock(pvMutex);
            pvCurrent.append(buffer, static_cast<size_t>(got));
        }
        ::close(fd);
        std::lock_guard<std::mutex> lock(pvMutex);
        if (!pvCurrent.empty()) {
            pvJobs.push_back(pvCurrent);
            pvCurrent.clear();
        }
    }
}

std::vector<std::string> FifoPrinter::Jobs() {
    std::lock_guard<std::mutex> lock(pvMutex);
    return pvJobs;
}

bool FifoPrinter::WaitForBytes(size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(pvMutex);
            if (pvCurrent.size() >= count) {
                return true;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(2ms);
    }
}

bool FifoPrinter::WaitForJobs(size_t count, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(pvMutex);
            if (pvJobs.size() >= count) {
                return true;
            }
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
}

int Notify(const std::string& word) {
    const std::string program = std::string(QUORPEL_BUILD_DIR) + "/quorpeld-notify";
    std::vector<char*> argv = {const_cast<char*>(program.c_str()), const_cast<char*>(word.c_str()),
                               nullptr};
    pid_t pid = -1;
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
    while (testsupport::PendingInput(kiosk.DaemonLine()) != 0) {
        if (std::chrono::steady_clock::now() >= deadline) {
            return false;
        }
        testsupport::Drain(kiosk.Line());
        std::this_thread::sleep_for(10ms);
    }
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

int Descriptors(testsupport::Daemon& daemon) {
    return daemon.Running() ? daemon.OpenDescriptors() : -1;
}

} // namespace kiosktest
