// Helpers for the tests of the controller line: the daemon's usual options, a
// null-modem cable made of two pseudo-terminals, and a runner for the tools.
#ifndef QUORPEL_TESTS_CONTROLLERHELPERS_H
#define QUORPEL_TESTS_CONTROLLERHELPERS_H

#include "TestSupport.h"

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace testsupport {

// Options that start the daemon on port with a regular file as printer and an
// empty blank directory, both inside dir (made here).
std::vector<std::string> KioskArgs(const TempDir& dir, const std::string& port);
// Starts the daemon with args (the port given as "-c", PORT) and waits until
// it has opened and set up its controller port.
bool StartKiosk(Daemon& daemon, const std::vector<std::string>& args);

// Bytes waiting in the input queue of the terminal at path (-1 on error).
int PendingInput(const std::string& path);

// Two pseudo-terminals whose master sides are joined by a relay thread, so
// that what is written on one slave arrives on the other: a serial cable
// between the daemon's port and a controller's port.
class NullModem {
public:
    NullModem();
    ~NullModem();
    NullModem(const NullModem&) = delete;
    NullModem& operator=(const NullModem&) = delete;
    const std::string& DaemonSide() const { return pvDaemon.SlaveName(); }
    const std::string& ControllerSide() const { return pvController.SlaveName(); }

private:
    void pvRelay();

    PtyPair pvDaemon;
    PtyPair pvController;
    int pvStop[2] = {-1, -1};
    std::thread pvThread;
};

struct ToolResult {
    int status = -1; // exit status, 128+N when killed by signal N
    std::string out;
    std::string err;
};
// Runs the program at path with args and waits for it.
ToolResult RunProgram(const std::string& path, const std::vector<std::string>& args);
// Runs build/<tool> with args and waits for it.
ToolResult RunTool(const std::string& tool, const std::vector<std::string>& args);

} // namespace testsupport

#endif
