// Helpers for the blank storage tests: capture of the log's lines and of the
// standard output, and small blank directories.
#ifndef QUORPEL_TESTS_BLANKSUPPORT_H
#define QUORPEL_TESTS_BLANKSUPPORT_H

#include "TestSupport.h"
#include "sys/CLog.h"

#include <sys/stat.h>

#include <string>

namespace testsupport {

// While alive, the log writes every line up to level into a file; Text() ends
// the capture and returns the lines. Afterwards the log is back on a memory
// sink with the threshold WARNING.
class LogCapture {
public:
    explicit LogCapture(int level = LOG_DEBUG);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;
    const std::string& Text();

private:
    sys::CLogPtr pvLog;
    TempDir pvDir;
    bool pvOpen = true;
    std::string pvText;
};

// While alive, standard output (descriptor 1) goes into a file; Text() ends
// the redirection and returns what was written.
class StdoutCapture {
public:
    StdoutCapture();
    ~StdoutCapture();
    StdoutCapture(const StdoutCapture&) = delete;
    StdoutCapture& operator=(const StdoutCapture&) = delete;
    const std::string& Text();

private:
    TempDir pvDir;
    int pvSaved = -1;
    std::string pvText;
};

// Bytes that are no PCL XL stream: the analyser refuses them, but they have a
// checksum and a name like any blank.
std::string NotABlank(char fill, size_t size = 64);

// A document of text and drawings without the image (Ghostscript 10 rejects
// the image procedure that PostScriptDocument writes).
BlankSpec TextBlank(int pages, bool duplex = false, const std::string& device = "pxlmono");

// Modification time in nanoseconds and inode number, to tell a rewritten file.
struct FileStamp {
    long long mtimeNs = -1;
    ino_t inode = 0;
    bool operator==(const FileStamp& other) const {
        return mtimeNs == other.mtimeNs && inode == other.inode;
    }
};
FileStamp Stamp(const std::string& path);

// Runs a command line with /bin/sh; its standard output and error go into
// out and err, the exit status is returned (-1 when it did not run).
int RunCommand(const std::string& command, std::string* out, std::string* err);

} // namespace testsupport

#endif
