#include "NotifySocket.h"

#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace testsupport {

NotifySocket::NotifySocket(std::chrono::microseconds watchdog) : pvPath(pvDir.File("notify")) {
    pvFd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, pvPath.c_str(), sizeof address.sun_path - 1);
    if (pvFd < 0 ||
        ::bind(pvFd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        throw std::runtime_error("cannot bind the notification socket");
    }
    ::setenv("NOTIFY_SOCKET", pvPath.c_str(), 1);
    if (watchdog.count() > 0) {
        ::setenv("WATCHDOG_USEC", std::to_string(watchdog.count()).c_str(), 1);
    }
}

NotifySocket::~NotifySocket() {
    ::unsetenv("NOTIFY_SOCKET");
    ::unsetenv("WATCHDOG_USEC");
    ::close(pvFd);
}

std::string NotifySocket::Next(std::chrono::milliseconds timeout) {
    pollfd entry{pvFd, POLLIN, 0};
    if (::poll(&entry, 1, static_cast<int>(timeout.count())) <= 0) {
        return "";
    }
    char buffer[4096];
    const ssize_t got = ::recv(pvFd, buffer, sizeof buffer, 0);
    return got > 0 ? std::string(buffer, static_cast<size_t>(got)) : "";
}

std::vector<std::chrono::steady_clock::time_point>
NotifySocket::Pings(std::chrono::milliseconds span, std::vector<std::string>* others) {
    std::vector<std::chrono::steady_clock::time_point> times;
    const auto end = std::chrono::steady_clock::now() + span;
    for (auto now = std::chrono::steady_clock::now(); now < end;
         now = std::chrono::steady_clock::now()) {
        const std::string message =
            Next(std::chrono::duration_cast<std::chrono::milliseconds>(end - now) +
                 std::chrono::milliseconds(1));
        if (message == "WATCHDOG=1") {
            times.push_back(std::chrono::steady_clock::now());
        } else if (!message.empty() && others != nullptr) {
            others->push_back(message);
        }
    }
    return times;
}

std::chrono::milliseconds
LongestGap(const std::vector<std::chrono::steady_clock::time_point>& times,
           std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point end) {
    std::chrono::steady_clock::duration longest{0};
    auto last = start;
    for (const auto& time : times) {
        longest = std::max(longest, time - last);
        last = time;
    }
    longest = std::max(longest, end - last);
    return std::chrono::duration_cast<std::chrono::milliseconds>(longest);
}

} // namespace testsupport
