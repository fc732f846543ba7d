// Captures what this process writes to its standard output and standard error
// (descriptors 1 and 2) while the object lives, so that tests can check the
// lines that the console sink of the log writes.
#ifndef QUORPEL_TESTS_LOGCAPTURE_H
#define QUORPEL_TESTS_LOGCAPTURE_H

#include <dirent.h>
#include <unistd.h>

#include <cstdio>
#include <stdexcept>
#include <string>

#include "sys/CLog.h"

namespace testsupport {

class StdCapture {
public:
    StdCapture() {
        std::fflush(stdout);
        std::fflush(stderr);
        pvRedirect(1, pvOutFile, pvSavedOut);
        pvRedirect(2, pvErrFile, pvSavedErr);
    }
    ~StdCapture() {
        std::fflush(stdout);
        std::fflush(stderr);
        ::dup2(pvSavedOut, 1);
        ::dup2(pvSavedErr, 2);
        ::close(pvSavedOut);
        ::close(pvSavedErr);
        std::fclose(pvOutFile);
        std::fclose(pvErrFile);
    }
    StdCapture(const StdCapture&) = delete;
    StdCapture& operator=(const StdCapture&) = delete;

    // Everything written to standard output so far.
    std::string Out() {
        std::fflush(stdout);
        return pvRead(pvOutFile);
    }
    // Everything written to standard error so far.
    std::string Err() {
        std::fflush(stderr);
        return pvRead(pvErrFile);
    }

private:
    static void pvRedirect(int target, std::FILE*& file, int& saved) {
        file = std::tmpfile();
        saved = ::dup(target);
        if (file == nullptr || saved < 0 || ::dup2(::fileno(file), target) < 0) {
            throw std::runtime_error("cannot capture a standard stream");
        }
    }
    static std::string pvRead(std::FILE* file) {
        std::string text;
        char buffer[4096];
        off_t offset = 0;
        for (;;) {
            const ssize_t got = ::pread(::fileno(file), buffer, sizeof buffer, offset);
            if (got <= 0) {
                return text;
            }
            text.append(buffer, static_cast<size_t>(got));
            offset += got;
        }
    }

    std::FILE* pvOutFile = nullptr;
    std::FILE* pvErrFile = nullptr;
    int pvSavedOut = -1;
    int pvSavedErr = -1;
};

// Number of descriptors that this process has open.
inline int OpenDescriptorCount() {
    int count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr) {
        return -1;
    }
    while (::readdir(dir) != nullptr) {
        ++count;
    }
    ::closedir(dir);
    return count; // includes ".", ".." and the descriptor of dir itself
}

// True when no reference to the log is held anywhere, as seen from a fresh one:
// the log made by GetInstance then has its start-up settings.
inline bool LogIsFresh() {
    sys::CLogPtr log = sys::CLog::GetInstance();
    return log->GetLevel() == LOG_WARNING && log->GetLogType() == sys::LOG_TYPE_MEMORY;
}

} // namespace testsupport

#endif
