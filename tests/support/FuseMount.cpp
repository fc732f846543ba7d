/*
 * Mounts a libfuse session on a scratch directory and runs its request loop in a thread. Once
 * Serve has returned, a non-null pvSession means a mounted session with a running thread; the
 * destructor goes by it, so a failed mount sets it back to null.
 */
#include "FuseMount.h"

#ifdef QUORPEL_HAVE_FUSE3

#define FUSE_USE_VERSION 31
#include <fuse_lowlevel.h>

#include <signal.h>

namespace testsupport {

FuseMount::FuseMount() {}

bool FuseMount::Serve(const char* program, const struct fuse_lowlevel_ops& operations,
                      void* userData) {
    std::string name = program;
    char* argv[] = {&name[0], nullptr};
    struct fuse_args args = FUSE_ARGS_INIT(1, argv);
    pvSession = fuse_session_new(&args, &operations, sizeof operations, userData);
    // The session may have copied the arguments.
    fuse_opt_free_args(&args);
    if (pvSession == nullptr) {
        pvFailure = "no FUSE session";
        return false;
    }
    if (fuse_session_mount(pvSession, pvMount.Path().c_str()) != 0) {
        fuse_session_destroy(pvSession);
        pvSession = nullptr;
        pvFailure = "cannot mount a FUSE file system (no /dev/fuse, or not root)";
        return false;
    }
    pvThread = std::thread([this] {
        // Signals are for the thread under test.
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        fuse_session_loop(pvSession);
    });
    return true;
}

FuseMount::~FuseMount() {
    if (pvSession == nullptr) {
        return;
    }
    // The exit flag comes first, so that the loop returns when the unmount wakes it. The session
    // is destroyed after the join because the loop uses it until then.
    fuse_session_exit(pvSession);
    // The unmount ends the session's wait for requests.
    fuse_session_unmount(pvSession);
    pvThread.join();
    fuse_session_destroy(pvSession);
}

} // namespace testsupport

#else

namespace testsupport {

FuseMount::FuseMount() : pvFailure("built without libfuse3") {}

bool FuseMount::Serve(const char*, const struct fuse_lowlevel_ops&, void*) {
    return false;
}

FuseMount::~FuseMount() {}

} // namespace testsupport

#endif
