// The process-wide log: one object, one sink at a time, levels of syslog.
#ifndef QUORPEL_SYS_CLOG_H
#define QUORPEL_SYS_CLOG_H

#include <boost/noncopyable.hpp>
#include <boost/scoped_ptr.hpp>
#include <boost/shared_ptr.hpp>

#include <syslog.h>

#define QUORPEL_PRINTF(fmt, first) __attribute__((format(printf, fmt, first)))

namespace sys {

// Kinds of sink, as GetLogType reports them.
enum { LOG_TYPE_MEMORY = 0, LOG_TYPE_CONSOLE = 1, LOG_TYPE_FILE = 2, LOG_TYPE_SYS = 3 };

class CLogBuf;

class CLogBase {
public:
    // Writes one message when level passes the threshold; the message carries
    // its own line end.
    virtual void Write(int level, const char* className, const char* functionName,
                       const char* format, ...) QUORPEL_PRINTF(5, 6) = 0;
    virtual ~CLogBase() {}
};

class CLogSinglton : public CLogBase, private boost::noncopyable {
public:
    virtual void Release() = 0;
    virtual void SetLevel(const int& level) = 0;
    virtual const int& GetLevel() const = 0;
    virtual const int& GetLogType() const = 0;
    virtual void SetLogMemory(const int& maxRecords, const int& bufferSize) = 0;
    virtual void SetLogConsole(const int& bufferSize) = 0;
    virtual void SetLogFile(const char* path, const int& bufferSize) = 0;
    // ident must stay valid while the syslog sink is current.
    virtual void SetLogSys(const char* ident, const int& bufferSize) = 0;
};

typedef boost::shared_ptr<CLogSinglton> CLogPtr;

class CLog : public CLogSinglton {
public:
    // Creates the log on first use (memory sink, threshold WARNING); every
    // pointer handed out, with its copies, holds one reference.
    static CLogPtr GetInstance();

    void Write(int level, const char* className, const char* functionName, const char* format,
               ...) override QUORPEL_PRINTF(5, 6);
    void Release() override;
    void SetLevel(const int& level) override;
    const int& GetLevel() const override;
    const int& GetLogType() const override;
    void SetLogMemory(const int& maxRecords, const int& bufferSize) override;
    void SetLogConsole(const int& bufferSize) override;
    void SetLogFile(const char* path, const int& bufferSize) override;
    void SetLogSys(const char* ident, const int& bufferSize) override;

private:
    CLog();
    ~CLog() override;
    // Makes newSink current, replaying the records of a memory sink into it.
    void pvReplace(CLogBuf* newSink);

    boost::scoped_ptr<CLogBuf> pvSink;
    int pvLevel;

    static CLog* pvInstance;
    static int pvReferences;
};

} // namespace sys

#endif
