// One run of Ghostscript on a document, which is outside input: the program is
// started from an argument vector (no shell), in a directory of the caller's,
// with nothing on its standard input, and killed when it outlives its time.
#ifndef QUORPEL_TOOLS_BLANKSET_GHOSTSCRIPTRUN_H
#define QUORPEL_TOOLS_BLANKSET_GHOSTSCRIPTRUN_H

#include <chrono>
#include <string>
#include <vector>

namespace blankset {

struct CGhostscriptRun {
    bool started = false;  // the program could be started
    bool finished = false; // it ended by itself before the deadline
    int status = -1;       // its exit status when it exited, else -1
    int signal = 0;        // the signal that ended it, when one did
    std::string output;    // its standard output and error, up to 64 KiB
    std::string startError;
};

// A run of "gs" (found in PATH) with arguments, in directory, whose files
// the arguments name relative to it; started by the constructor. GS_OPTIONS
// is left out of its environment, so that every run has exactly the options
// given, and TMPDIR is temporary: -dSAFER lets a document write and read in
// Ghostscript's temporary directory, which must then hold nothing else (not
// the shared /tmp). Runs may overlap. A run not finished is killed with the
// object.
class CGhostscript {
public:
    CGhostscript(const std::vector<std::string>& arguments, const std::string& directory,
                 const std::string& temporary);
    ~CGhostscript();
    CGhostscript(const CGhostscript&) = delete;
    CGhostscript& operator=(const CGhostscript&) = delete;

    // Waits for the run to end and takes its output; when it lasts past
    // deadline, its process group is killed. Once only.
    CGhostscriptRun Finish(std::chrono::steady_clock::time_point deadline);

private:
    void pvKill();

    CGhostscriptRun pvRun;
    int pvOutput = -1;
    int pvPid = -1;
};

// A run of "gs" from start to end, as CGhostscript.
CGhostscriptRun RunGhostscript(const std::vector<std::string>& arguments,
                               const std::string& directory, const std::string& temporary,
                               std::chrono::steady_clock::time_point deadline);

// Ghostscript's own words for a run that failed, on one line: its messages
// before the dump of its stacks, without its banner words, joined by "; "
// and with control characters (a document's own printing among them) made
// harmless; or what ended it when it said nothing.
std::string GhostscriptReason(const CGhostscriptRun& run);

// The value that the line of output beginning with marker carries ("3" of
// "MARK 3"), the last such line; false when there is none or it holds no
// number.
bool MarkedNumber(const std::string& output, const std::string& marker, unsigned long& number);

} // namespace blankset

#endif
