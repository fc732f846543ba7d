/*
 * Formats log messages and delivers them to memory, console, file or syslog. CLogBuf::Write
 * expands the arguments into the sink's one buffer and hands the text to the virtual Output, where
 * each sink adds level name, time and origin or, in memory, stores the parts unformatted. Replay
 * calls a target's Output directly, so stored messages keep their first time stamp and are not
 * expanded twice. The buffer is reused by every Write, so a sink that keeps a message must copy
 * it.
 */
#include "sys/CLogBuf.h"

#include <sys/stat.h>
#include <syslog.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdlib>
#include <cstring>
#include <new>

namespace sys {

namespace {
// The formats add no line end, since the message brings its own. The level name is padded to seven
// characters, the length of "WARNING", so the columns line up.
const char* const kLineFormat = "%-7s: %s %s::%s: %s";
const char* const kPriorityLineFormat = "<%d>%-7s: %s %s::%s: %s";

bool EndsInCarriageReturn(const char* message) {
    const size_t length = std::strlen(message);
    return length > 0 && message[length - 1] == '\r';
}
} // namespace

// LevelName uses the level as the index, so the entries must stay in the order of the syslog
// values, LOG_EMERG (0) to LOG_DEBUG (7).
const CLogLevelName gLevelNames[8] = {
    {LOG_EMERG, "EMERG"},     {LOG_ALERT, "ALERT"},   {LOG_CRIT, "CRIT"}, {LOG_ERR, "ERR"},
    {LOG_WARNING, "WARNING"}, {LOG_NOTICE, "NOTICE"}, {LOG_INFO, "INFO"}, {LOG_DEBUG, "DEBUG"},
};

const CLogLevelName& LevelName(int level) {
    return (level >= 0 && level <= 7) ? gLevelNames[level] : gLevelNames[0];
}

// The size is raised to at least 2 because Write passes one less to vsnprintf, which needs room
// for the terminating null. With 1024, vsnprintf gets 1023 and keeps 1022 characters; with 0 the
// size becomes 2 and every message comes out empty.
CLogBuf::CLogBuf(int type, int bufferSize)
    : pvBuffer(new char[bufferSize > 1 ? bufferSize : 2]),
      pvBufferSize(bufferSize > 1 ? bufferSize : 2), pvType(type) {
    pvBuffer[0] = '\0';
}

CLogBuf::~CLogBuf() {}

void CLogBuf::Write(const time_t* when, int level, const char* className, const char* functionName,
                    const char* format, va_list args) {
    // One character less than the buffer: a message keeps bufferSize - 2 characters.
    std::vsnprintf(pvBuffer.get(), static_cast<size_t>(pvBufferSize - 1), format, args);
    Output(when, level, className, functionName, pvBuffer.get());
}

void CLogBuf::FormatTime(const time_t* when, char (&text)[64]) {
    struct tm local;
    text[0] = '\0';
    // If the time cannot be converted, text stays the empty string set above and the line is
    // written without a time.
    if (localtime_r(when, &local) != nullptr) {
        std::strftime(text, sizeof text, "%d %b %Y/%X", &local);
    }
}

void CLogBuf::FormatLine(std::FILE* stream, const time_t* when, int level, const char* className,
                         const char* functionName, const char* message, bool withPriority) {
    char timeText[64];
    FormatTime(when, timeText);
    if (withPriority) {
        std::fprintf(stream, kPriorityLineFormat, LevelName(level).priority, LevelName(level).name,
                     timeText, className, functionName, message);
    } else {
        std::fprintf(stream, kLineFormat, LevelName(level).name, timeText, className, functionName,
                     message);
    }
}

// The type numbers passed to CLogBuf match the LOG_TYPE_ values. CLog::pvReplace casts to
// CLogMemory on the strength of type 0, so no other sink may use it.
CLogMemory::CLogMemory(int maxRecords, int bufferSize)
    : CLogBuf(0, bufferSize), pvMaxRecords(maxRecords) {}

void CLogMemory::Output(const time_t* when, int level, const char* className,
                        const char* functionName, const char* message) {
    // The time and the text are copied, as both pointers refer to storage that the caller reuses
    // or drops. With a limit of 1024, the 1025th record pushes out the oldest.
    pvRecords.push_back(CLogRecord{*when, level, className, functionName, message});
    // A ring of no (or a negative number of) records keeps nothing; never pop
    // from an empty list.
    while (!pvRecords.empty() && static_cast<int>(pvRecords.size()) > pvMaxRecords) {
        pvRecords.pop_front();
    }
}

void CLogMemory::Replay(CLogBuf& target) const {
    for (const CLogRecord& record : pvRecords) {
        target.Output(&record.when, record.level, record.className, record.functionName,
                      record.message.c_str());
    }
}

bool IsJournalStream(int descriptor, const char* journalStream) {
    if (journalStream == nullptr) {
        return false;
    }
    uintmax_t device = 0;
    uintmax_t inode = 0;
    char rest = '\0';
    // The trailing %c detects extra text: "8:1234" converts two fields and is accepted, "8:1234x"
    // converts three and "8:" only one, and both are refused.
    if (std::sscanf(journalStream, "%" SCNuMAX ":%" SCNuMAX "%c", &device, &inode, &rest) != 2) {
        return false;
    }
    struct stat status;
    // The variable alone proves nothing, because it is still inherited when a stream has been
    // redirected elsewhere. Device and inode must both match, since an inode number is unique only
    // within its device.
    return ::fstat(descriptor, &status) == 0 && static_cast<uintmax_t>(status.st_dev) == device &&
           static_cast<uintmax_t>(status.st_ino) == inode;
}

CConsoleStream ConsoleStreamOf(int descriptor, const char* journalStream) {
    const bool journal = IsJournalStream(descriptor, journalStream);
    // Everywhere but in the journal a line ending in "\r" is written as it
    // always was: a terminal overwrites it, a file or pipe keeps it.
    return CConsoleStream{journal, !journal};
}

// Output and error are examined separately, as one may go to the journal while the other is
// redirected to a file.
CLogConsole::CLogConsole(int bufferSize)
    : CLogConsole(bufferSize, ConsoleStreamOf(STDOUT_FILENO, std::getenv("JOURNAL_STREAM")),
                  ConsoleStreamOf(STDERR_FILENO, std::getenv("JOURNAL_STREAM"))) {}

CLogConsole::CLogConsole(int bufferSize, const CConsoleStream& out, const CConsoleStream& err)
    : CLogBuf(1, bufferSize), pvOut(out), pvErr(err) {}

void CLogConsole::Output(const time_t* when, int level, const char* className,
                         const char* functionName, const char* message) {
    // Levels 0 to 4 are EMERG to WARNING. The stream settings must be picked by the same test as
    // the FILE, or priority prefixes would land on the wrong stream.
    const bool toError = level >= 0 && level <= 4;
    const CConsoleStream& stream = toError ? pvErr : pvOut;
    if (!stream.overwrites && EndsInCarriageReturn(message)) {
        return;
    }
    FormatLine(toError ? stderr : stdout, when, level, className, functionName, message,
               stream.journal);
}

// Mode "w+" empties an existing file, so each new sink starts its log afresh.
CLogFile::CLogFile(const char* path, int bufferSize)
    : CLogBuf(2, bufferSize), pvFile(std::fopen(path, "w+")) {
    if (pvFile == nullptr) {
        // The log's contract: a sink that cannot be made fails as an allocation does.
        throw std::bad_alloc();
    }
}

CLogFile::~CLogFile() {
    // pvFile is not null here: when the constructor throws, this destructor does not run.
    std::fclose(pvFile);
}

void CLogFile::Output(const time_t* when, int level, const char* className,
                      const char* functionName, const char* message) {
    FormatLine(pvFile, when, level, className, functionName, message);
}

CLogSys::CLogSys(const char* ident, int bufferSize) : CLogBuf(3, bufferSize) {
    // openlog keeps the ident pointer rather than a copy, hence the demand that ident stay valid
    // while this sink is current.
    openlog(ident, 0, LOG_USER);
}

CLogSys::~CLogSys() {
    closelog();
}

void CLogSys::Output(const time_t* when, int level, const char* className, const char* functionName,
                     const char* message) {
    char timeText[64];
    FormatTime(when, timeText);
    // The message goes in as an argument and not as the format, so a percent sign in it is printed
    // as it stands.
    syslog(LevelName(level).priority, kLineFormat, LevelName(level).name, timeText, className,
           functionName, message);
}

} // namespace sys
