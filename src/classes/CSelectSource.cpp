#include "classes/CSelectSource.h"

#include "sys/CSignalGuard.h"

#include <signal.h>

#include <cstdio>

namespace classes {

namespace {
const char gWaitSymbols[] = {'\\', '|', '/', '-'};
int gWaitCounter = 0;
} // namespace

CSelectSource::CSelectSource(const int& timeoutSeconds)
    : sys::CClassName<CSelectSource>("CSelectSource"), pvTimeout(timeoutSeconds) {}

bool CSelectSource::AddSource(ICommandSource* source) {
    const int descriptor = source->OpenDescriptor();
    if (descriptor == -1) {
        return false;
    }
    // Keyed by descriptor: a source that brings a number already in the map takes over that entry.
    pvSources[descriptor] = source;
    pvRebuild();
    return true;
}

bool CSelectSource::IsWatched(const ICommandSource* source) const {
    for (const auto& entry : pvSources) {
        if (entry.second == source) {
            return true;
        }
    }
    return false;
}

void CSelectSource::pvRebuild() {
    pvPollList.clear();
    for (const auto& entry : pvSources) {
        struct pollfd item = {};
        item.fd = entry.first;
        // Only normal data is requested; poll reports POLLERR, POLLHUP and POLLNVAL unasked.
        item.events = POLLRDNORM;
        item.revents = 0;
        pvPollList.push_back(item);
    }
}

bool CSelectSource::WaitCommand() {
    // The stop signals are held back outside this wait and let through inside
    // it, so one that came since the last pass ends the wait at once.
    const struct timespec timeout = {pvTimeout, 0};
    const sigset_t mask = sys::WaitMask();
    const int ready = ppoll(pvPollList.data(), pvPollList.size(), &timeout, &mask);
    pvIdle = ready == 0;
    if (ready < 0) {
        GetLog()->Write(LOG_ERR, GetClassName(), "WaitCommand", "Error wait descriptor of file\n");
        return false;
    }
    if (ready == 0) {
        if (GetLog()->GetLogType() == sys::LOG_TYPE_CONSOLE) {
            GetLog()->Write(LOG_NOTICE, GetClassName(), "WaitCommand", "Wait command %c\r",
                            gWaitSymbols[gWaitCounter % 4]);
            ++gWaitCounter;
            std::fflush(stdout);
        }
        return true;
    }

    bool rebuilt = false;
    for (size_t index = 0; index < pvPollList.size() && !rebuilt; ++index) {
        const struct pollfd item = pvPollList[index];
        if (item.revents == 0) {
            continue;
        }
        const auto found = pvSources.find(item.fd);
        if (found == pvSources.end()) {
            pvPollList[index].revents = 0;
            continue;
        }
        ICommandSource* source = found->second;
        const short events = item.revents;
        if (events & (POLLRDNORM | POLLIN)) {
            source->ReadNormalData();
        }
        if (events & POLLRDBAND) {
            source->ReadPrioritData();
        }
        if (events & POLLPRI) {
            source->ReadHightData();
        }
        if (events & (POLLOUT | POLLWRNORM)) {
            source->WriteNormalData();
        }
        if (events & POLLWRBAND) {
            source->WritePrioritData();
        }
        if (events & (POLLERR | POLLHUP | POLLNVAL)) {
            pvSources.erase(item.fd);
            int descriptor = -1;
            if (events & POLLERR) {
                descriptor = source->ReopenOnError();
            } else if (events & POLLHUP) {
                descriptor = source->ReopenOnHangUp();
            } else {
                descriptor = source->ReopenOnInvalid();
            }
            if (descriptor != -1) {
                pvSources[descriptor] = source;
            }
            pvRebuild();
            rebuilt = true;
        } else {
            pvPollList[index].revents = 0;
        }
    }
    return true;
}

} // namespace classes
