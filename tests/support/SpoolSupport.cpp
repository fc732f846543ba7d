#include "SpoolSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <thread>

namespace testsupport {

namespace {

enum class Delivery { Taken, Lost, TimedOut };

// Waits until the reader has emptied the pipe or has gone away.
Delivery AwaitReader(int fd, std::chrono::steady_clock::time_point deadline) {
    for (;;) {
        int pending = 0;
        if (::ioctl(fd, FIONREAD, &pending) == 0 && pending == 0) {
            return Delivery::Taken;
        }
        struct pollfd p = {fd, 0, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & POLLERR) != 0) {
            return Delivery::Lost;
        }
        if (std::chrono::steady_clock::now() >= deadline) {
            return Delivery::TimedOut;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
}

} // namespace

bool SendNotice(const std::string& text, std::chrono::milliseconds timeout) {
    std::signal(SIGPIPE, SIG_IGN);
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        // Non-blocking: with no reader the open fails with ENXIO instead of hanging.
        const int fd = ::open(kFifoPath, O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
            continue;
        }
        Delivery delivery = Delivery::Lost;
        if (::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size())) {
            delivery = AwaitReader(fd, deadline);
        }
        ::close(fd);
        if (delivery == Delivery::Taken) {
            return true;
        }
    }
    return false;
}

} // namespace testsupport
