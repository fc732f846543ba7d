// Notices written into the daemon's named pipe, as the medium watcher writes them.
#ifndef QUORPEL_TESTS_SPOOL_SUPPORT_H
#define QUORPEL_TESTS_SPOOL_SUPPORT_H

#include "TestSupport.h"

#include <chrono>
#include <string>

namespace testsupport {

// Writes text into /tmp/quorpeld the way the medium watcher does: a fresh
// writer, one write, close. Waits until a reader has taken the bytes out of the
// pipe; a notice lost because the reader end was replaced meanwhile is written
// again. False when no reader took it within timeout. SIGPIPE is ignored in
// the calling process from the first call on.
bool SendNotice(const std::string& text,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

} // namespace testsupport

#endif
