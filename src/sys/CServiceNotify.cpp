#include "sys/CServiceNotify.h"

#include <systemd/sd-daemon.h>

#include <cstdint>
#include <cstdio>
#include <ctime>

namespace sys {

namespace {

// The watchdog's period in microseconds, 0 when there is none; -1 until the
// environment has been read.
std::int64_t gWatchdogPeriod = -1;
// When the last keep-alive went out (monotonic microseconds).
std::int64_t gLastAlive = 0;

std::int64_t MonotonicMicroseconds() {
    struct timespec now = {};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000 + now.tv_nsec / 1000;
}

std::int64_t WatchdogPeriod() {
    if (gWatchdogPeriod < 0) {
        std::uint64_t period = 0;
        gWatchdogPeriod =
            sd_watchdog_enabled(0, &period) > 0 ? static_cast<std::int64_t>(period) : 0;
    }
    return gWatchdogPeriod;
}

} // namespace

bool CServiceNotify::Ready(int blanks) {
    char message[64];
    std::snprintf(message, sizeof message, "READY=1\nSTATUS=serving %d blanks", blanks);
    return pvSend(message);
}

bool CServiceNotify::Serving(int blanks) {
    char message[64];
    std::snprintf(message, sizeof message, "STATUS=serving %d blanks", blanks);
    return pvSend(message);
}

bool CServiceNotify::Unmounted() {
    return pvSend("STATUS=medium unmounted");
}

bool CServiceNotify::Stopping() {
    return pvSend("STOPPING=1");
}

bool CServiceNotify::IsWatched() {
    return WatchdogPeriod() > 0;
}

bool CServiceNotify::Alive() {
    const std::int64_t period = WatchdogPeriod();
    if (period == 0) {
        return false;
    }
    const std::int64_t now = MonotonicMicroseconds();
    if (gLastAlive != 0 && now - gLastAlive < period / 4) {
        return false;
    }
    gLastAlive = now;
    return pvSend("WATCHDOG=1");
}

bool CServiceNotify::pvSend(const char* state) {
    // The variable stays set: the daemon starts no other process that could
    // take it for its own.
    return sd_notify(0, state) > 0;
}

} // namespace sys
