// A printer device that stays busy the way the parallel port driver does: it
// always reports room (it has no readiness report of its own) and answers
// every write EAGAIN while held. It is one file of a FUSE file system that
// this process serves from a thread, so the kernel stands between the daemon's
// code and the device as with a real printer. Needs /dev/fuse and the right to
// mount (root); IsServing() tells whether it could be set up.
#ifndef QUORPEL_TESTS_BUSYDEVICE_H
#define QUORPEL_TESTS_BUSYDEVICE_H

#include "FuseMount.h"

#include <atomic>
#include <string>

namespace testsupport {

class BusyDevice {
public:
    BusyDevice();
    BusyDevice(const BusyDevice&) = delete;
    BusyDevice& operator=(const BusyDevice&) = delete;

    // False, with the reason in Failure(), when no device could be made.
    bool IsServing() const { return pvServer.IsServing(); }
    const std::string& Failure() const { return pvServer.Failure(); }
    // The device's path.
    std::string Path() const { return pvServer.Directory().File("lp0"); }
    // While held, every write is answered EAGAIN and nothing is kept.
    void Hold(bool held) { pvHeld = held; }
    // Writes answered EAGAIN so far, and bytes taken.
    long Refused() const { return pvRefused; }
    long Taken() const { return pvTaken; }

    // For the file system's callbacks.
    std::atomic<bool> pvHeld{false};
    std::atomic<long> pvRefused{0};
    std::atomic<long> pvTaken{0};

private:
    // Last: it stops serving before the counters go.
    FuseMount pvServer;
};

} // namespace testsupport

#endif
