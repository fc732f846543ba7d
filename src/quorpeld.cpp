// quorpeld: answers the kiosk controller's requests for blank page counts,
// sheet counts, prints and status over its serial line.
#include "classes/CBlankSources.h"
#include "classes/CManager.h"
#include "classes/CMetrics.h"
#include "classes/CPrintControl.h"
#include "classes/CPrintSpool.h"
#include "sys/CCommandLine.h"
#include "sys/CFunctionTrace.h"
#include "sys/CLog.h"
#include "sys/CSignalGuard.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <exception>

// Cleared by SIGINT, SIGQUIT or SIGTERM; the main loop reads it before every
// pass.
volatile bool gRunning = true;

namespace {

void StopRunning(int) {
    gRunning = false;
}

// Exit status when the controller's line was lost for good: the service
// manager restarts the daemon, which opens the line anew.
const int kLineLost = 2;

// A process started with descriptor 0, 1 or 2 closed would hand that number to
// the first file it opens (the pipe, the serial line), and log lines would go
// there. Each closed one is opened on /dev/null before anything else is opened.
void FillStandardDescriptors() {
    for (int descriptor = 0; descriptor <= 2; ++descriptor) {
        if (fcntl(descriptor, F_GETFD) == -1 && errno == EBADF) {
            const int opened = open("/dev/null", O_RDWR);
            if (opened > 2) {
                close(opened);
            }
        }
    }
}

int RunDaemon(int argc, char** argv) {
    sys::CSignalGuard<SIGINT> interruptGuard(&StopRunning, 0);
    sys::CSignalGuard<SIGQUIT> quitGuard(&StopRunning, 0);
    // Service managers and container runtimes stop with SIGTERM.
    sys::CSignalGuard<SIGTERM> terminateGuard(&StopRunning, 0);
    // A printer whose reader went away fails the print, not the process.
    sys::CSignalGuard<SIGPIPE> pipeGuard(SIG_IGN, 0);
    // The stop signals get through only in the daemon's waits.
    sys::CStopSignalBlock stopSignalBlock;

    int status = 0;
    {
        sys::CLogPtr log = sys::CLog::GetInstance();
        log->SetLevel(LOG_DEBUG);
        log->SetLogConsole(1024);
        sys::CFunctionTrace trace("quorpeld", "main");
        sys::CCommandLinePtr commandLine(new sys::CCommandLine());
        if (!commandLine->Parse(argc, argv, &gPrinterOption, &gControllerOption, &gSourcesOption,
                                &gStatusIntervalOption, &gMetricsOption,
                                static_cast<const sys::COption*>(nullptr))) {
            status = 1;
        } else {
            classes::CManager manager;
            if (manager.Inicialize(commandLine) &&
                !manager.Run(const_cast<const bool&>(gRunning))) {
                status = kLineLost;
            }
        }
        commandLine.reset();
    }
    return status;
}

} // namespace

int main(int argc, char** argv) {
    // Under a service manager standard output is a pipe: deliver every log line
    // as it is written rather than when a buffer fills.
    FillStandardDescriptors();
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
        return RunDaemon(argc, argv);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "quorpeld: %s\n", error.what());
        return 1;
    }
}
