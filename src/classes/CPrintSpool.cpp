#include "classes/CPrintSpool.h"

#include "classes/CBlankFile.h"
#include "sys/CSignalGuard.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <ctime>

namespace classes {

namespace {

// The blank is read in pieces of the size cat uses.
const size_t kReadBufferSize = 128 * 1024;

// A printer is opened for writing, created and emptied when the path names a
// regular file, and without blocking: a named pipe without a reader or a
// device that is busy must not hold the daemon.
const int kDeviceFlags = O_WRONLY | O_CREAT | O_TRUNC | O_NONBLOCK | O_NOCTTY | O_CLOEXEC;
const mode_t kDeviceMode = 0666;

// How long a named pipe as printer may go without a reader at the open (its
// reader may be between two jobs), in steps of kReaderStep milliseconds.
const int kReaderWait = 1000;
const int kReaderStep = 20;

// Longest single wait for the device to take data; the running flag is read
// between two waits.
const time_t kWriteSlice = 1;
// Pause after a device that reported room but then took nothing.
const long kBusyPause = 10 * 1000 * 1000;

const bool kAlwaysRunning = true;

// Waits for events on descriptor (or only for timeout when descriptor is -1);
// a stop signal ends the wait at once.
int WaitFor(int descriptor, short events, const struct timespec& timeout) {
    struct pollfd item = {};
    item.fd = descriptor;
    item.events = events;
    const sigset_t mask = sys::WaitMask();
    return ppoll(descriptor < 0 ? nullptr : &item, descriptor < 0 ? 0 : 1, &timeout, &mask);
}

} // namespace

CPrintSpool::CPrintSpool()
    : sys::CClassName<CPrintSpool>("CPrintSpool"), pvStatus(2),
      pvReadBuffer(new char[kReadBufferSize]), pvRunning(&kAlwaysRunning) {}

int CPrintSpool::pvOpenDevice() const {
    for (int waited = 0;; waited += kReaderStep) {
        const int device = open(pvPrinterPath.c_str(), kDeviceFlags, kDeviceMode);
        if (device >= 0 || errno != ENXIO || waited >= kReaderWait || !pvIsRunning()) {
            return device;
        }
        const struct timespec step = {0, kReaderStep * 1000L * 1000L};
        WaitFor(-1, 0, step);
    }
}

bool CPrintSpool::Initialize(const sys::CCommandLinePtr& commandLine) {
    pvPrinterPath = commandLine->Lookup('p', gPrinterOption);
    GetLog()->Write(LOG_INFO, GetClassName(), "Initialize", "Using printer on the %s file.\n",
                    pvPrinterPath.c_str());
    const int device = pvOpenDevice();
    if (device < 0) {
        pvStatus = 2;
        GetLog()->Write(LOG_ERR, GetClassName(), "Initialize", "The printer did not initialize.\n");
        return false;
    }
    close(device);
    pvStatus = 0;
    GetLog()->Write(LOG_INFO, GetClassName(), "Initialize",
                    "The Printer %s of controller has been opened.\n", pvPrinterPath.c_str());
    return true;
}

bool CPrintSpool::pvWriteAll(int device, const char* data, size_t size) const {
    bool busy = false;
    while (size > 0) {
        if (!pvIsRunning()) {
            return false;
        }
        const ssize_t written = write(device, data, size);
        if (written > 0) {
            data += written;
            size -= static_cast<size_t>(written);
            busy = false;
            continue;
        }
        if (written < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
            return false;
        }
        if (written == 0 || busy) {
            // A device that reports room and takes nothing (some drivers
            // always report room) is asked again after a pause, not at once.
            const struct timespec pause = {0, kBusyPause};
            WaitFor(-1, 0, pause);
        }
        const struct timespec slice = {kWriteSlice, 0};
        const int ready = WaitFor(device, POLLOUT, slice);
        if (ready < 0 && errno != EINTR) {
            return false;
        }
        busy = ready > 0;
    }
    return true;
}

bool CPrintSpool::Print(const std::string& directory, const CBlank& blank) {
    const int device = pvOpenDevice();
    if (device < 0) {
        GetLog()->Write(LOG_ERR, GetClassName(), "Print", "The printer %s has not been opened.\n",
                        pvPrinterPath.c_str());
        pvStatus = 2;
        return false;
    }
    pvStatus = 0;

    const std::string path = directory + "/" + blank.GetName();
    int source = -1;
    if (OpenBlank(directory, blank.GetName(), source) != BLANK_OPENED) {
        GetLog()->Write(LOG_ERR, GetClassName(), "Print", "The blank %s has not been opened.\n",
                        path.c_str());
        close(device);
        return false;
    }
    GetLog()->Write(LOG_DEBUG, GetClassName(), "Print", "The blank %s has been opened.\n",
                    path.c_str());

    // A read error of the blank (a medium pulled during the print), a printer
    // that fails the write or vanishes (a pipe whose reader went away), and a
    // stop while the printer takes nothing all end the copy as a failure.
    bool copied = true;
    for (;;) {
        const ssize_t got = read(source, pvReadBuffer.get(), kReadBufferSize);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            copied = got == 0;
            break;
        }
        if (!pvWriteAll(device, pvReadBuffer.get(), static_cast<size_t>(got))) {
            copied = false;
            break;
        }
    }
    close(source);
    // A printer may report a failed write only when the device is closed.
    copied = close(device) == 0 && copied;
    if (!copied) {
        GetLog()->Write(LOG_ERR, GetClassName(), "Print",
                        "The printer %s has not printed the blank %s.\n", pvPrinterPath.c_str(),
                        path.c_str());
        return false;
    }
    return true;
}

} // namespace classes
