// Writes "Enter to function." when a scope starts and "Leave from function."
// when it ends, with the source file in the class field of the log line.
#ifndef QUORPEL_SYS_CFUNCTIONTRACE_H
#define QUORPEL_SYS_CFUNCTIONTRACE_H

#include "sys/CLog.h"

namespace sys {

class CFunctionTrace : private boost::noncopyable {
public:
    CFunctionTrace(const char* fileName, const char* functionName)
        : pvLog(CLog::GetInstance()), pvFileName(fileName), pvFunctionName(functionName) {
        pvLog->Write(LOG_DEBUG, pvFileName, pvFunctionName, "Enter to function.\n");
    }
    ~CFunctionTrace() {
        pvLog->Write(LOG_DEBUG, pvFileName, pvFunctionName, "Leave from function.\n");
    }

private:
    CLogPtr pvLog;
    const char* pvFileName;
    const char* pvFunctionName;
};

} // namespace sys

#endif
