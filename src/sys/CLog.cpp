/*
 * Keeps one log object for the process and passes each message within the level threshold to its
 * current sink. Messages first collect in a memory sink, and switching to console, file or syslog
 * replays them there. GetInstance counts the pointers it hands out, and the log is deleted when
 * the last one is released.
 */
#include "sys/CLog.h"

#include "sys/CLogBuf.h"

#include <cstdarg>
#include <ctime>
#include <new>

namespace sys {

namespace {
const int kMemoryRecords = 1024;
const int kMemoryBufferSize = 1024;
const int kDefaultLevel = LOG_WARNING;

void ReleaseLog(CLogSinglton* log) {
    if (log != nullptr) {
        log->Release();
    }
}
} // namespace

CLog* CLog::pvInstance = nullptr;
int CLog::pvReferences = 0;

CLog::CLog() : pvSink(new CLogMemory(kMemoryRecords, kMemoryBufferSize)), pvLevel(kDefaultLevel) {}

CLog::~CLog() {}

CLogPtr CLog::GetInstance() {
    if (pvInstance == nullptr) {
        pvInstance = new CLog();
    }
    // Each call builds a separate shared_ptr, so the count rises once per call; copies of that
    // pointer share its single ReleaseLog.
    ++pvReferences;
    return CLogPtr(pvInstance, &ReleaseLog);
}

void CLog::Release() {
    if (--pvReferences <= 0) {
        pvReferences = 0;
        delete pvInstance;
        pvInstance = nullptr;
    }
}

// Larger levels are less urgent: at threshold LOG_WARNING (4), LOG_ERR (3) passes and LOG_INFO (6)
// is dropped.
void CLog::Write(int level, const char* className, const char* functionName, const char* format,
                 ...) {
    // Filter first: a dropped message costs neither formatting nor a clock read.
    if (level > pvLevel) {
        return;
    }
    const time_t now = std::time(nullptr);
    va_list args;
    va_start(args, format);
    pvSink->Write(&now, level, className, functionName, format, args);
    va_end(args);
}

void CLog::SetLevel(const int& level) {
    pvLevel = level;
}

const int& CLog::GetLevel() const {
    return pvLevel;
}

const int& CLog::GetLogType() const {
    return pvSink->GetType();
}

void CLog::SetLogMemory(const int& maxRecords, const int& bufferSize) {
    try {
        // Unlike pvReplace, this does not carry over the records of the old sink.
        pvSink.reset(new CLogMemory(maxRecords, bufferSize));
    } catch (const std::bad_alloc&) {
        // The current sink stays.
    }
}

void CLog::SetLogConsole(const int& bufferSize) {
    try {
        pvReplace(new CLogConsole(bufferSize));
    } catch (const std::bad_alloc&) {
    }
}

void CLog::SetLogFile(const char* path, const int& bufferSize) {
    try {
        // CLogFile reports a path it cannot open as bad_alloc too, so the current sink then stays
        // in use.
        pvReplace(new CLogFile(path, bufferSize));
    } catch (const std::bad_alloc&) {
    }
}

void CLog::SetLogSys(const char* ident, const int& bufferSize) {
    try {
        pvReplace(new CLogSys(ident, bufferSize));
    } catch (const std::bad_alloc&) {
    }
}

void CLog::pvReplace(CLogBuf* newSink) {
    boost::scoped_ptr<CLogBuf> next(newSink);
    // The records passed the threshold when they were written, so Replay does not test the level
    // again. next already owns the new sink and frees it if Replay throws.
    if (pvSink->GetType() == LOG_TYPE_MEMORY && next->GetType() != LOG_TYPE_MEMORY) {
        static_cast<const CLogMemory&>(*pvSink).Replay(*next);
    }
    pvSink.swap(next);
}

} // namespace sys
