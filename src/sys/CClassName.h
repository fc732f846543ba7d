// Base of every logging class: the class's name for its log lines and its
// reference to the log.
#ifndef QUORPEL_SYS_CCLASSNAME_H
#define QUORPEL_SYS_CCLASSNAME_H

#include "sys/CLog.h"

namespace sys {

template <class T>
class CClassName {
public:
    explicit CClassName(const char* name) : pvLog(CLog::GetInstance()) { pvClassName = name; }

    static const char* GetClassName() { return pvClassName; }
    CLogSinglton* GetLog() const { return pvLog.operator->(); }

private:
    CLogPtr pvLog;
    static const char* pvClassName;
};

template <class T>
const char* CClassName<T>::pvClassName = "";

} // namespace sys

#endif
