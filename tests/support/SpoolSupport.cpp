#include "SpoolSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <thread>

namespace testsupport {

namespace {

enum class Delivery { Taken, Lost, TimedOut };

// Waits until a reader has emptied the pipe. Between two read ends the pipe has
// no reader for a moment (POLLERR on this end); the notice stays in the pipe as
// long as this end is open and the daemon's next read end takes it, so only a
// reader that stays away for long counts as gone.
Delivery AwaitReader(int fd, std::chrono::steady_clock::time_point deadline) {
    const auto readerGoneFor = std::chrono::seconds(2);
    auto noReaderSince = std::chrono::steady_clock::time_point::max();
    for (;;) {
        int pending = 0;
        if (::ioctl(fd, FIONREAD, &pending) == 0 && pending == 0) {
            return Delivery::Taken;
        }
        const auto now = std::chrono::steady_clock::now();
        struct pollfd p = {fd, 0, 0};
        if (::poll(&p, 1, 0) > 0 && (p.revents & POLLERR) != 0) {
            noReaderSince = std::min(noReaderSince, now);
            if (now - noReaderSince >= readerGoneFor) {
                return Delivery::Lost;
            }
        } else {
            noReaderSince = std::chrono::steady_clock::time_point::max();
        }
        if (now >= deadline) {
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
