// The log's sinks: memory ring, console, file and syslog.
#ifndef QUORPEL_SYS_CLOGBUF_H
#define QUORPEL_SYS_CLOGBUF_H

#include <boost/scoped_array.hpp>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <list>
#include <string>

namespace sys {

struct CLogLevelName {
    int priority;
    const char* name;
};
// Indexed by level 0..7; a level outside that range uses entry 0.
extern const CLogLevelName gLevelNames[8];
const CLogLevelName& LevelName(int level);

class CLogBuf {
public:
    CLogBuf(int type, int bufferSize);
    virtual ~CLogBuf();
    CLogBuf(const CLogBuf&) = delete;
    CLogBuf& operator=(const CLogBuf&) = delete;

    // Formats into the sink's buffer (at most bufferSize - 2 characters are
    // kept) and hands the text to Output.
    void Write(const time_t* when, int level, const char* className, const char* functionName,
               const char* format, va_list args);
    virtual void Output(const time_t* when, int level, const char* className,
                        const char* functionName, const char* message) = 0;
    const int& GetType() const { return pvType; }

protected:
    // The written line: level name, time, class::function and the message.
    static void FormatLine(std::FILE* stream, const time_t* when, int level, const char* className,
                           const char* functionName, const char* message,
                           bool withPriority = false);
    static void FormatTime(const time_t* when, char (&text)[64]);

private:
    boost::scoped_array<char> pvBuffer;
    int pvBufferSize;
    int pvType;
};

struct CLogRecord {
    time_t when;
    int level;
    const char* className;    // a literal, not copied
    const char* functionName; // a literal, not copied
    std::string message;
};

class CLogMemory : public CLogBuf {
public:
    CLogMemory(int maxRecords, int bufferSize);
    void Output(const time_t* when, int level, const char* className, const char* functionName,
                const char* message) override;
    // Hands every record, oldest first, to target's Output.
    void Replay(CLogBuf& target) const;
    const std::list<CLogRecord>& Records() const { return pvRecords; }

private:
    int pvMaxRecords;
    std::list<CLogRecord> pvRecords;
};

// How the console sink writes to one of its two streams, decided once when
// the sink is made.
struct CConsoleStream {
    // The stream is the systemd journal: every line starts with its syslog
    // priority, "<3>", which the journal takes as the entry's priority.
    bool journal;
    // A line that the next one overwrites (it ends in "\r") is written; the
    // journal keeps only whole lines, so there such lines are left out.
    bool overwrites;
};

// The stream descriptor is the one that JOURNAL_STREAM ("DEV:INODE") names.
bool IsJournalStream(int descriptor, const char* journalStream);
// What the console does with descriptor under the given JOURNAL_STREAM value
// (null when the variable is not set).
CConsoleStream ConsoleStreamOf(int descriptor, const char* journalStream);

class CLogConsole : public CLogBuf {
public:
    // Looks at standard output and error and at JOURNAL_STREAM.
    explicit CLogConsole(int bufferSize);
    CLogConsole(int bufferSize, const CConsoleStream& out, const CConsoleStream& err);
    // EMERG..WARNING to standard error, NOTICE..DEBUG to standard output.
    void Output(const time_t* when, int level, const char* className, const char* functionName,
                const char* message) override;

private:
    CConsoleStream pvOut;
    CConsoleStream pvErr;
};

class CLogFile : public CLogBuf {
public:
    // Throws std::bad_alloc when path cannot be opened.
    CLogFile(const char* path, int bufferSize);
    ~CLogFile() override;
    void Output(const time_t* when, int level, const char* className, const char* functionName,
                const char* message) override;

private:
    std::FILE* pvFile;
};

class CLogSys : public CLogBuf {
public:
    CLogSys(const char* ident, int bufferSize);
    ~CLogSys() override;
    void Output(const time_t* when, int level, const char* className, const char* functionName,
                const char* message) override;
};

} // namespace sys

#endif
