// Captures what this process writes to its standard output and standard error
// (descriptors 1 and 2) while the object lives, so that tests can check the
// lines that the console sink of the log writes.
#ifndef QUORPEL_TESTS_LOGCAPTURE_H
#define QUORPEL_TESTS_LOGCAPTURE_H

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <stdexcept>
#include <string>
#include <vector>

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

// True when text holds at pos a time stamp of the log, "05 Mar 2009/14:03:07".
inline bool IsLogTime(const std::string& text, size_t pos) {
    const std::string shape = "00 Aaa 0000/00:00:00";
    if (pos + shape.size() > text.size()) {
        return false;
    }
    for (size_t i = 0; i < shape.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[pos + i]);
        const bool fits = shape[i] == '0'   ? std::isdigit(c) != 0
                          : shape[i] == 'A' ? std::isupper(c) != 0
                          : shape[i] == 'a' ? std::islower(c) != 0
                                            : c == static_cast<unsigned char>(shape[i]);
        if (!fits) {
            return false;
        }
    }
    return true;
}

// True when line is exactly "<level>: <time> <rest>", level being the padded
// seven-character field ("ERR    ") and rest "Class::Function: message".
inline bool IsLogLine(const std::string& line, const std::string& level, const std::string& rest) {
    const size_t time = level.size() + 2;
    return line.size() == time + 20 + 1 + rest.size() &&
           line.compare(0, level.size(), level) == 0 && line.compare(level.size(), 2, ": ") == 0 &&
           IsLogTime(line, time) && line[time + 20] == ' ' &&
           line.compare(time + 21, std::string::npos, rest) == 0;
}

// Splits text after every line end ("\n", or "\r" of an overwritten line).
inline std::vector<std::string> SplitLogLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end = text.find_first_of("\r\n"); end != std::string::npos;
         end = text.find_first_of("\r\n", start)) {
        lines.push_back(text.substr(start, end - start + 1));
        start = end + 1;
    }
    if (start < text.size()) {
        lines.push_back(text.substr(start));
    }
    return lines;
}

// How many lines of text are exactly the log line of level and rest.
inline int CountLogLines(const std::string& text, const std::string& level,
                         const std::string& rest) {
    int count = 0;
    for (const std::string& line : SplitLogLines(text)) {
        count += IsLogLine(line, level, rest) ? 1 : 0;
    }
    return count;
}

// True when no reference to the log is held anywhere, as seen from a fresh one:
// the log made by GetInstance then has its start-up settings.
inline bool LogIsFresh() {
    sys::CLogPtr log = sys::CLog::GetInstance();
    return log->GetLevel() == LOG_WARNING && log->GetLogType() == sys::LOG_TYPE_MEMORY;
}

} // namespace testsupport

#endif
