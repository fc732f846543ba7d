// Helpers shared by the test programs: scratch directories, blanks made with
// Ghostscript, pseudo-terminals standing in for the controller's serial line,
// and a runner for the daemon process.
#ifndef QUORPEL_TESTS_SUPPORT_H
#define QUORPEL_TESTS_SUPPORT_H

#include "sys/CCommandLine.h"

#include <sys/types.h>

#include <chrono>
#include <string>
#include <vector>

namespace testsupport {

// A directory under /tmp removed with everything in it when the object dies.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::string& Path() const { return pvPath; }
    std::string File(const std::string& name) const { return pvPath + "/" + name; }

private:
    std::string pvPath;
};

std::string ReadFile(const std::string& path);
void WriteFile(const std::string& path, const std::string& contents);
bool FileExists(const std::string& path);
// Whether path itself (not what a link names) is a named pipe.
bool IsFifo(const std::string& path);

// What a generated test document holds.
struct BlankSpec {
    int pages = 1;
    std::string device = "pxlmono"; // or "pxlcolor"
    bool duplex = false;            // add "@PJL SET DUPLEX=ON" after the first line
    bool image = true;              // an image on every page
    int textLines = 6;              // lines of text in several fonts per page
};

// Writes a PostScript document after spec and turns it into a PCL XL blank at
// path with Ghostscript. Fails the calling test (ADD_FAILURE) and returns false
// when Ghostscript does not produce the file.
bool MakeBlank(const std::string& path, const BlankSpec& spec);
std::string PostScriptDocument(const BlankSpec& spec);

// The controller's end of a pseudo-terminal pair; the daemon opens SlaveName().
class PtyPair {
public:
    PtyPair();
    ~PtyPair();
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;
    int Master() const { return pvMaster; }
    const std::string& SlaveName() const { return pvSlaveName; }
    // The pair keeps its own slave descriptor open so that the line does not
    // hang up while the daemon reopens it; CloseSlave drops it.
    void CloseSlave();

private:
    int pvMaster = -1;
    int pvSlave = -1;
    std::string pvSlaveName;
};

// Controller side of the serial protocol.
std::vector<unsigned char> RequestFrame(unsigned char command, unsigned char argument);
bool WriteAll(int fd, const std::vector<unsigned char>& bytes);
// Reads exactly count bytes within timeout; returns what arrived.
std::vector<unsigned char> ReadBytes(int fd, size_t count, std::chrono::milliseconds timeout);
// Sends one request and waits for the 3-byte answer; returns the result byte, or
// -1 when no complete, well-formed answer came within timeout.
int Ask(int fd, unsigned char command, unsigned char argument,
        std::chrono::milliseconds timeout = std::chrono::milliseconds(3000));
// Discards whatever is waiting on fd.
void Drain(int fd);

// Removes a stale /tmp/quorpeld before and after a test that starts the daemon.
struct FifoGuard {
    FifoGuard();
    ~FifoGuard();
};
constexpr const char* kFifoPath = "/tmp/quorpeld";

// The daemon as a child process with its standard output and error in files.
class Daemon {
public:
    Daemon() = default;
    ~Daemon();
    Daemon(const Daemon&) = delete;
    Daemon& operator=(const Daemon&) = delete;

    // Starts QUORPELD_BINARY with args (without argv[0]).
    void Start(const std::vector<std::string>& args);
    pid_t Pid() const { return pvPid; }
    bool Running();
    // Sends sig and waits; returns the exit status, or -1 (after SIGKILL) when the
    // process did not end within timeout, or 128+N when killed by signal N.
    int Stop(int sig = 2, std::chrono::milliseconds timeout = std::chrono::seconds(20));
    // Waits for the process to end on its own; same results as Stop.
    int Wait(std::chrono::milliseconds timeout);
    std::string Stdout() const;
    std::string Stderr() const;
    std::string Output() const { return Stdout() + Stderr(); }
    // Waits until text appears count times in standard output or error.
    bool WaitFor(const std::string& text, std::chrono::milliseconds timeout, int count = 1);
    int OpenDescriptors() const;

private:
    TempDir pvDir;
    pid_t pvPid = -1;
    int pvStatus = -1;
};

// A controller line, a printer file and a blank directory for one daemon
// started by a test.
struct KioskFiles {
    TempDir dir;
    PtyPair pty;
    KioskFiles();
    std::string Printer() const { return dir.File("printer"); }
    std::string Blanks() const { return dir.File("blanks"); }
    // Makes blank_NNN.prn in the blank directory.
    void AddBlank(int number, const BlankSpec& spec) const;
    // The daemon's -c, -p and -s for this kiosk.
    std::vector<std::string> Args() const;
};

int CountOccurrences(const std::string& haystack, const std::string& needle);

// An argument vector over words, ended by a null pointer, for exec and getopt.
// The words must outlive it.
std::vector<char*> Argv(std::vector<std::string>& words);

// The command line "quorpeld args..." parsed as the program entry parses it,
// with all its options; empty when it is rejected.
sys::CCommandLinePtr DaemonCommandLine(const std::vector<std::string>& args);

// Number of descriptors that process pid (this process when 0) has open.
int OpenDescriptorCount(pid_t pid = 0);

} // namespace testsupport

#endif
