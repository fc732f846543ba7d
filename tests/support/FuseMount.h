// A FUSE file system that this process serves from a thread, mounted on a
// scratch directory of its own: the mount, the serving thread and the unmount
// that the tests' file systems (a busy printer, a failing medium) share, each
// giving its own callbacks. Needs /dev/fuse and the right to mount (root);
// IsServing() tells whether it could be set up.
#ifndef QUORPEL_TESTS_FUSEMOUNT_H
#define QUORPEL_TESTS_FUSEMOUNT_H

#include "TestSupport.h"

#include <string>
#include <thread>

struct fuse_session;
struct fuse_lowlevel_ops;

namespace testsupport {

class FuseMount {
public:
    FuseMount();
    // Unmounts the file system and ends its thread; the callbacks are not
    // called after it. Destroy it before what the callbacks use.
    ~FuseMount();
    FuseMount(const FuseMount&) = delete;
    FuseMount& operator=(const FuseMount&) = delete;

    // Mounts a file system of operations, whose callbacks find userData with
    // fuse_req_userdata, and serves it; program names the session. False,
    // with the reason in Failure(), when it cannot be mounted.
    bool Serve(const char* program, const struct fuse_lowlevel_ops& operations, void* userData);

    bool IsServing() const { return pvSession != nullptr; }
    const std::string& Failure() const { return pvFailure; }
    // The mount point.
    const TempDir& Directory() const { return pvMount; }

private:
    TempDir pvMount;
    struct fuse_session* pvSession = nullptr;
    std::thread pvThread;
    std::string pvFailure;
};

} // namespace testsupport

#endif
