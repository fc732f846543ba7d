// A service manager's end of sd_notify: a bound Unix datagram socket whose
// path the daemon finds in NOTIFY_SOCKET while the object lives, and, when a
// watchdog period is given, WATCHDOG_USEC as systemd sets it.
#ifndef QUORPEL_TESTS_NOTIFYSOCKET_H
#define QUORPEL_TESTS_NOTIFYSOCKET_H

#include "TestSupport.h"

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

class NotifySocket {
public:
    // watchdog: the period given in WATCHDOG_USEC, none when zero.
    explicit NotifySocket(std::chrono::microseconds watchdog = std::chrono::microseconds(0));
    ~NotifySocket();
    NotifySocket(const NotifySocket&) = delete;
    NotifySocket& operator=(const NotifySocket&) = delete;

    // The next message, or "" when none came within timeout.
    std::string Next(std::chrono::milliseconds timeout);

    // When each WATCHDOG=1 arrived during the next span; other messages
    // go to others when given.
    std::vector<std::chrono::steady_clock::time_point>
    Pings(std::chrono::milliseconds span, std::vector<std::string>* others = nullptr);

private:
    TempDir pvDir;
    std::string pvPath;
    int pvFd = -1;
};

// The longest time between two of times, and between start and the first
// and the last and end.
std::chrono::milliseconds
LongestGap(const std::vector<std::chrono::steady_clock::time_point>& times,
           std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point end);

} // namespace testsupport

#endif
