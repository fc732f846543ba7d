// A medium that fails while it is read, as a stick pulled out does: a FUSE
// file system that this process serves from a thread, holding one file whose
// reads can be made to fail with EIO from a chosen offset on. Needs /dev/fuse
// and the right to mount (root); IsServing() tells whether it could be set up.
#ifndef QUORPEL_TESTS_FAILINGMEDIUM_H
#define QUORPEL_TESTS_FAILINGMEDIUM_H

#include "FuseMount.h"

#include <atomic>
#include <string>

namespace testsupport {

class FailingMedium {
public:
    // The file name in the medium's root, and its contents.
    FailingMedium(const std::string& name, const std::string& contents);
    FailingMedium(const FailingMedium&) = delete;
    FailingMedium& operator=(const FailingMedium&) = delete;

    // False, with the reason in Failure(), when no medium could be made.
    bool IsServing() const { return pvServer.IsServing(); }
    const std::string& Failure() const { return pvServer.Failure(); }
    // The medium's root directory.
    const std::string& Path() const { return pvServer.Directory().Path(); }

    // The reads of the file's open number open (1 for the next open) fail
    // with EIO from byte offset on; the other opens read it whole.
    void FailReads(int open, long offset) {
        pvOpens = 0;
        pvFailingOpen = open;
        pvFailFrom = offset;
    }
    // Reads that failed so far.
    long Failed() const { return pvFailed; }

    // For the file system's callbacks.
    const std::string pvName;
    const std::string pvContents;
    std::atomic<int> pvOpens{0};
    std::atomic<int> pvFailingOpen{0};
    std::atomic<long> pvFailFrom{0};
    std::atomic<long> pvFailed{0};

private:
    // Last: it stops serving before the file and the counters go.
    FuseMount pvServer;
};

} // namespace testsupport

#endif
