// Helpers for the tests of printing and of the storage pipe: the log captured
// into a file, and notices written into the daemon's named pipe.
#ifndef QUORPEL_TESTS_SPOOL_SUPPORT_H
#define QUORPEL_TESTS_SPOOL_SUPPORT_H

#include "TestSupport.h"
#include "sys/CLog.h"

#include <chrono>
#include <string>

namespace testsupport {

// While alive, every log line of this process (threshold DEBUG) goes to a file;
// Text() returns all lines written since construction.
class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    std::string Text();
    int Count(const std::string& text) { return CountOccurrences(Text(), text); }

private:
    void pvOpenSink();

    sys::CLogPtr pvLog;
    int pvSavedLevel;
    TempDir pvDir;
    int pvFiles = 0;
    std::string pvText;
};

// Writes text into /tmp/quorpeld the way the medium watcher does: a fresh
// writer, one write, close. Waits until a reader has taken the bytes out of the
// pipe; a notice lost because the reader end was replaced meanwhile is written
// again. False when no reader took it within timeout. SIGPIPE is ignored in
// the calling process from the first call on.
bool SendNotice(const std::string& text,
                std::chrono::milliseconds timeout = std::chrono::milliseconds(5000));

// A blank of text and line art on each page (Ghostscript's image operator is
// not used: the image procedure of the default document does not run).
BlankSpec TextBlank(int pages, bool duplex = false);

} // namespace testsupport

#endif
