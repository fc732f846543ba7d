#include "sys/CServiceNotify.h"

#include <systemd/sd-daemon.h>

#include <cstdio>

namespace sys {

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

bool CServiceNotify::pvSend(const char* state) {
    // The variable stays set: the daemon starts no other process that could
    // take it for its own.
    return sd_notify(0, state) > 0;
}

} // namespace sys
